// The console's streams on POSIX systems: descriptors 0, 1 and 2.
#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

#include "platform/console_streams.h"

namespace {

// A stream that the parent left non-blocking answers EAGAIN when it is not
// ready; the program then waits for it as a blocking stream would.
bool WaitUntilReady(int stream, short events) {
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  pollfd ready{stream, events, 0};
  while (poll(&ready, 1, -1) < 0)
    if (errno != EINTR) return false;
  return true;
}

long ReadInput(char* buffer, long size, int& error) {
  for (;;) {
    ssize_t count = read(0, buffer, static_cast<size_t>(size));
    if (count >= 0) return static_cast<long>(count);
    if (errno == EINTR || WaitUntilReady(0, POLLIN)) continue;
    error = errno;
    return -1;
  }
}

int WriteAll(int stream, const char* bytes, long size) {
  while (size > 0) {
    ssize_t written = write(stream, bytes, static_cast<size_t>(size));
    if (written < 0) {
      if (errno == EINTR || WaitUntilReady(stream, POLLOUT)) continue;
      return errno;
    }
    bytes += written;
    size -= written;
  }
  return 0;
}

int WriteOutput(const char* bytes, long size) { return WriteAll(1, bytes, size); }

void WriteError(const char* bytes, long size) { WriteAll(2, bytes, size); }

void EndAfterFault(bool) { std::_Exit(1); }

}  // namespace

const ConsoleStreams SystemConsole = {ReadInput, WriteOutput, WriteError, EndAfterFault};
