// Runs the real program in a child process with chosen standard streams and
// limits, and collects what it wrote, how it ended and its peak memory.
#pragma once

#include <string>

enum class InputMode { Bytes, Closed, Endless };  // Endless: the bytes repeated without end
enum class OutputMode { Capture, Closed, DevFull, DevNull, ReaderLeaves };

struct RunOptions {
  std::string Input;
  std::string InputFile;  // when set, standard input is this file instead
  InputMode Stdin = InputMode::Bytes;
  OutputMode Stdout = OutputMode::Capture;
  long ReaderKeeps = 0;           // ReaderLeaves: bytes read before the reader closes
  long AddressSpaceKilobytes = 0;  // 0: no limit
  int TimeoutSeconds = 120;
  bool BlockFaultSignal = false;  // the program inherits a mask that blocks SIGFPE
  bool NonBlockingStreams = false;  // standard input and output handed down non-blocking
  int QuietMilliseconds = 0;        // the driver neither writes nor reads for this long at first
};

struct RunResult {
  std::string Output;
  std::string Error;
  int ExitCode = -1;  // -1 when ended by a signal
  int Signal = 0;
  bool TimedOut = false;
  long PeakKilobytes = 0;
};

/// Runs the program built beside the tests, in an empty working directory.
RunResult RunTransit(const RunOptions& options);

/// The report's first line with its address replaced by ADDRESS.
std::string MaskedReport(const std::string& error);
