/*
 * Supplies a session with scripted input from one global record and adds up the size of its
 * output. UseEndlessInput comes before each session, since the read position and the byte count
 * carry on otherwise.
 */
#include "endless_console.h"

#include <cstring>

#include "session.h"

EndlessInputRecord EndlessInput;

namespace {

long ReadEndless(char* buffer, long size, int&) {
  EndlessInputRecord& input = EndlessInput;
  std::string_view from = input.InRepeat ? input.Repeat : input.Start;
  long count = static_cast<long>(from.size()) - input.Position;
  if (count > size) count = size;
  std::memcpy(buffer, from.data() + input.Position, static_cast<size_t>(count));
  input.Position += count;
  if (input.Position == static_cast<long>(from.size())) {
    input.InRepeat = true;
    input.Position = 0;
  }
  return count;
}

int CountOutput(const char*, long size) {
  EndlessInput.OutputBytes += size;
  return 0;
}

void IgnoreError(const char*, long) {}

}  // namespace

const ConsoleStreams EndlessConsole = {ReadEndless, CountOutput, IgnoreError, LeaveSession};

void UseEndlessInput(std::string_view start, std::string_view repeat) {
  // Members not listed return to their defaults; the views do not own their texts.
  EndlessInput = EndlessInputRecord{start, repeat};
}
