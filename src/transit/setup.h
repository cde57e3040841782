// The start-up step of the program.
#pragma once

/// Fills the text table, selects English, sets the start answers of the sites
/// and the measurement, and shows the start text "travolen.txt" or the
/// message that it is missing; fails only as every read and write does, with
/// the fault report.
///
/// Returned: TextTable, LanguageIndex 1, and the eleven site and measurement
///           texts of TransitState from StartAnswers; on the console an empty
///           line, the start text (with the empty line that ends it) or
///           " Die Datei travolen.txt nicht gefunden!", and an empty line.
/// Notes:    the Sun's six texts are set by EnterSunAndSites before it asks;
///           nothing reads them earlier.
void SetupProgram();
