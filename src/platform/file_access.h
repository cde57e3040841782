// Read-only access to files by name; nothing is ever created or written.
#pragma once

#include <cstdint>
#include <string>

/// An open file; NoFile when there is none.
using FileHandle = std::intptr_t;
inline constexpr FileHandle NoFile = -1;

/// Opens an existing file for reading; returns NoFile when it cannot be
/// opened for reading (a directory counts as such).
FileHandle OpenFileForReading(const std::string& name);

/// Reads up to size bytes into buffer; returns how many, 0 at the end of the
/// file. A failing read ends the program with the fault report.
long ReadFromFile(FileHandle file, char* buffer, long size);

/// Closes a file opened by OpenFileForReading.
void CloseFile(FileHandle file);
