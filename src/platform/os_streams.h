// The operating system's standard streams, as raw bytes (no line-end
// translation). Used only by the console layer.
#pragma once

/// Reads up to size bytes of standard input; returns the count (0 at the end)
/// or -1 with the system's error number in error.
long OsReadInput(char* buffer, long size, int& error);

/// Writes all bytes to standard output (stream 1) or standard error (2);
/// returns 0 or the system's error number.
int OsWrite(int stream, const char* bytes, long size);
