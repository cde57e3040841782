// The dialogue that opens every measurement.
#pragma once

/// Asks for the time and the planet's two disc positions, each question
/// offering the last answer; returns false, with the prompt's line ended,
/// when the time question finds the input at its end after a reported
/// measurement (the session is over), otherwise true. An input that ends on
/// a refused answer ends the program with the report of a read beyond the end.
///
/// Returned: in TransitState, each field beside the text of its answer:
///   ObservationTime  UT as an angle, radians (hh:mm:ss typed, hours x 15 x DegToRad)
///   X1, Y1           the planet on the Sun's disc seen from site 1, solar radii
///   X2, Y2           the same seen from site 2, in the same frame
/// Notes:    before the first report, an input at its end takes the
///           remembered time, so that even an empty input gives one result.
bool EnterMeasurement();
