#include <windows.h>

#include "platform/os_streams.h"

long OsReadInput(char* buffer, long size, int& error) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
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

int OsWrite(int stream, const char* bytes, long size) {
  HANDLE output = GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(output, bytes, static_cast<DWORD>(size), &written, nullptr)) return static_cast<int>(GetLastError());
    bytes += written;
    size -= static_cast<long>(written);
  }
  return 0;
}
