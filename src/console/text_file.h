// Showing a text file on the console, line by line.
#pragma once

#include <string>

/// Returns true when the file exists and can be opened for reading; false for
/// an empty name, a missing or unreadable file and a directory. Reports nothing.
bool CanOpenFile(const std::string& name);

/// Copies the file to standard output, each line console-converted and ended
/// by CR LF, then one empty line; writes nothing when it cannot be opened.
/// The text ends with the data or at a Ctrl+Z (26) that starts a line.
void ShowTextFile(const std::string& name);
