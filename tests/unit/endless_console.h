// A console for long in-process runs: the input is a fixed start followed by
// one block of answers repeated without end, and the output is only counted.
#pragma once

#include <string_view>

#include "platform/console_streams.h"

struct EndlessInputRecord {
  std::string_view Start;   // read once
  std::string_view Repeat;  // then again and again
  long Position = 0;        // in Start, then in Repeat
  bool InRepeat = false;
  long OutputBytes = 0;
};

extern EndlessInputRecord EndlessInput;

/// Streams over EndlessInput; a fault leaves the session (LeaveSession).
extern const ConsoleStreams EndlessConsole;

/// Starts EndlessInput over again with the given start and repeated block.
void UseEndlessInput(std::string_view start, std::string_view repeat);
