#include "console/console.h"

#include "console/line_reader.h"
#include "console/output.h"
#include "platform/faults.h"
#include "platform/output_queue.h"

namespace {

// A read may wait for the user, so what the program has written goes out first.
long ReadConsoleChunk(void*, char* buffer, long size) {
  FlushOutput();
  int error = 0;
  long count = Console().ReadInput(buffer, size, error);
  if (count < 0) RaiseSystemIoFault(error);
  return count;
}

LineSource StandardInput;

}  // namespace

void OpenConsole(const ConsoleStreams& streams) {
  UseConsoleStreams(streams);
  OutputQueue.Used = 0;
  StandardInput.ReadChunk = ReadConsoleChunk;
  StandardInput.Context = nullptr;
  StandardInput.Position = 0;
  StandardInput.Filled = 0;
  StandardInput.Ended = false;
}

bool ReadConsoleLine(std::string& line) { return ReadLine(StandardInput, line); }
