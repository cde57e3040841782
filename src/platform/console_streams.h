// The console's three byte streams as a record of functions, chosen once: the
// process's own standard streams in the program, memory in tests and fuzzers.
// Nothing here raises a fault; the callers decide what a failure means.
#pragma once

/// The streams, as raw bytes (no line-end translation).
struct ConsoleStreams {
  /// Reads up to size bytes of standard input; returns the count (0 at the
  /// end) or -1 with the system's error number in error.
  long (*ReadInput)(char* buffer, long size, int& error);
  /// Writes all bytes to standard output; returns 0 or the system's error number.
  int (*WriteOutput)(const char* bytes, long size);
  /// Writes bytes to the standard error stream, ignoring failures; safe in a
  /// signal handler.
  void (*WriteError)(const char* bytes, long size);
  /// Ends the process with exit code 1 once a fault has been reported; must
  /// not return. fromSignal tells that it runs inside the arithmetic fault's
  /// signal handler (a test may leave it by siglongjmp only).
  void (*EndAfterFault)(bool fromSignal);
};

/// The process's own standard streams. Per system.
extern const ConsoleStreams SystemConsole;

/// Returns the streams in use: the system's until UseConsoleStreams.
const ConsoleStreams& Console();

/// Makes the given streams (which must outlive their use) the console's.
void UseConsoleStreams(const ConsoleStreams& streams);
