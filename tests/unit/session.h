// Runs whole sessions of the program inside the test process, on memory in
// place of the console.
#pragma once

#include <string>

struct SessionResult {
  std::string Output;
  std::string Error;
  int ExitCode = -1;  // -1: stopped by the measurement limit
};

/// Runs the program from a fresh state on the given input, read in chunks of
/// at most chunk bytes, for at most measurementLimit measurements.
SessionResult RunSession(const std::string& input, long measurementLimit = -1, long chunk = 1 << 16);
