#include <cerrno>
#include <unistd.h>

#include "platform/os_streams.h"

long OsReadInput(char* buffer, long size, int& error) {
  for (;;) {
    ssize_t count = read(0, buffer, static_cast<size_t>(size));
    if (count >= 0) return static_cast<long>(count);
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

int OsWrite(int stream, const char* bytes, long size) {
  while (size > 0) {
    ssize_t written = write(stream, bytes, static_cast<size_t>(size));
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes += written;
    size -= written;
  }
  return 0;
}
