// The console's streams on Windows: the process's standard handles.
#include <windows.h>

#include <cstdlib>

#include "platform/console_streams.h"

namespace {

long ReadInput(char* buffer, long size, int& error) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  // GetStdHandle returns null when the process has no such stream and INVALID_HANDLE_VALUE when
  // the call itself fails.
  if (input == nullptr || input == INVALID_HANDLE_VALUE) {
    error = ERROR_INVALID_HANDLE;
    return -1;
  }
  DWORD count = 0;
  if (ReadFile(input, buffer, static_cast<DWORD>(size), &count, nullptr)) return static_cast<long>(count);
  DWORD failure = GetLastError();
  if (failure == ERROR_BROKEN_PIPE) return 0;  // the writer has closed the pipe: the end
  error = static_cast<int>(failure);
  return -1;
}

int WriteAll(DWORD stream, const char* bytes, long size) {
  HANDLE output = GetStdHandle(stream);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  // WriteFile may take fewer bytes than asked, so the loop moves on by the count written: if 4 of
  // 10 are taken, 6 remain from bytes + 4.
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(output, bytes, static_cast<DWORD>(size), &written, nullptr)) return static_cast<int>(GetLastError());
    bytes += written;
    size -= static_cast<long>(written);
  }
  return 0;
}

int WriteOutput(const char* bytes, long size) { return WriteAll(STD_OUTPUT_HANDLE, bytes, size); }

void WriteError(const char* bytes, long size) { WriteAll(STD_ERROR_HANDLE, bytes, size); }

// _Exit ends the process at once, without atexit handlers or static destructors, so output still
// queued must be written before this call.
void EndAfterFault(bool) { std::_Exit(1); }

}  // namespace

const ConsoleStreams SystemConsole = {ReadInput, WriteOutput, WriteError, EndAfterFault};
