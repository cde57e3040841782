// Read-only access to files by name; nothing is ever created or written.
#pragma once

#include <string>

/// Opens an existing file for reading and returns its descriptor; returns -1
/// when it cannot be opened for reading (a directory counts as such).
int OpenFileForReading(const std::string& name);

/// Reads up to size bytes into buffer; returns how many, 0 at the end of the
/// file. A failing read ends the program with the fault report.
long ReadFromFile(int file, char* buffer, long size);

/// Closes a file opened by OpenFileForReading.
void CloseFile(int file);
