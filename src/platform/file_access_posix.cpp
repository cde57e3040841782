#include "platform/file_access.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/faults.h"

FileHandle OpenFileForReading(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return NoFile;
  // Non-blocking, so that a FIFO of that name cannot stall the start.
  int file = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (file < 0) return NoFile;
  struct stat info;
  if (fstat(file, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(file);
    return NoFile;
  }
  int flags = fcntl(file, F_GETFL);
  if (flags >= 0) fcntl(file, F_SETFL, flags & ~O_NONBLOCK);
  // Keep clear of descriptors 0 to 2: if one of the standard streams is
  // closed, the file must not stand in for it.
  if (file <= 2) {
    int moved = fcntl(file, F_DUPFD_CLOEXEC, 3);
    close(file);
    file = moved;
  }
  return file < 0 ? NoFile : file;
}

long ReadFromFile(FileHandle file, char* buffer, long size) {
  for (;;) {
    ssize_t count = read(static_cast<int>(file), buffer, static_cast<size_t>(size));
    if (count >= 0) return static_cast<long>(count);
    if (errno != EINTR) RaiseSystemIoFault(errno);
  }
}

void CloseFile(FileHandle file) {
  if (close(static_cast<int>(file)) != 0 && errno != EINTR) RaiseSystemIoFault(errno);
}
