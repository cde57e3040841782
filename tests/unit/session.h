// Runs whole sessions of the program inside the test process, on memory in
// place of the console.
#pragma once

#include <string>

#include "platform/console_streams.h"

struct SessionResult {
  std::string Output;
  std::string Error;
  int ExitCode = -1;  // -1: stopped by the measurement limit
};

/// Runs the program from a fresh state on the given input, read in chunks of
/// at most chunk bytes, for at most measurementLimit measurements.
SessionResult RunSession(const std::string& input, long measurementLimit = -1, long chunk = 1 << 16);

/// Runs the program from a fresh state on the given streams, whose
/// EndAfterFault must be LeaveSession; returns 0 when it ended at the end of
/// its input, 1 after a fault, -1 at the measurement limit.
int RunSessionOn(const ConsoleStreams& streams, long measurementLimit = -1);

/// Clears the state record and the text table as at the start of a process.
void ResetProgramState();

/// Leaves the session that is running after its fault has been reported: the
/// EndAfterFault of the test streams. Does not return.
[[noreturn]] void LeaveSession(bool fromSignal);
