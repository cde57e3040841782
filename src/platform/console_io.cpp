/*
 * Gathers output in a fixed queue and hands it on in blocks, while input and error text pass
 * straight through. Transfers go to the system calls or, while Memory.Active is set, to the
 * caller's buffers. A failing read or write ends in RaiseSystemIoFault, except in the quiet flush
 * and on the error stream.
 */
#include "platform/console_io.h"

#include <cstring>

#include "platform/faults.h"
#include "platform/os_streams.h"

namespace {

// The queue is a fixed array so that the fault path can write it out from a
// signal handler without touching the heap.
constexpr long OutputCapacity = 1 << 16;
char OutputQueue[OutputCapacity];
long OutputUsed = 0;

struct MemoryConsole {
  bool Active = false;
  std::string_view Input;
  long Chunk = 0;
  std::string* Output = nullptr;
  std::string* Error = nullptr;
};
MemoryConsole Memory;

// Writes all bytes to standard output; returns 0 or the system error number.
int WriteAll(const char* bytes, long size) {
  if (Memory.Active) {
    Memory.Output->append(bytes, static_cast<size_t>(size));
    return 0;
  }
  return OsWrite(1, bytes, size);
}

void WriteOrFail(const char* bytes, long size) {
  int error = WriteAll(bytes, size);
  if (error != 0) RaiseSystemIoFault(error);
}

}  // namespace

long ReadStandardInput(char* buffer, long size) {
  if (Memory.Active) {
    long count = static_cast<long>(Memory.Input.size());
    if (count > size) count = size;
    // With 10 bytes left, size 8 and chunk 3, the read returns 3.
    if (count > Memory.Chunk) count = Memory.Chunk;
    std::memcpy(buffer, Memory.Input.data(), static_cast<size_t>(count));
    Memory.Input.remove_prefix(static_cast<size_t>(count));
    return count;
  }
  int error = 0;
  long count = OsReadInput(buffer, size, error);
  if (count < 0) RaiseSystemIoFault(error);
  return count;
}

void WriteOutput(std::string_view bytes) {
  long size = static_cast<long>(bytes.size());
  // Bytes that just fill the queue stay queued; 600 more after 65000 would pass 65536, so the
  // older ones go out first and the order is kept.
  if (OutputUsed + size > OutputCapacity) {
    FlushOutput();
    if (size > OutputCapacity) {
      WriteOrFail(bytes.data(), size);
      return;
    }
  }
  std::memcpy(OutputQueue + OutputUsed, bytes.data(), static_cast<size_t>(size));
  OutputUsed += size;
}

void FlushOutput() {
  long size = OutputUsed;
  // Cleared before the write, since a failure raises a fault whose report flushes again and would
  // repeat these bytes.
  OutputUsed = 0;
  WriteOrFail(OutputQueue, size);
}

void FlushOutputQuietly() {
  long size = OutputUsed;
  OutputUsed = 0;
  WriteAll(OutputQueue, size);
}

void WriteStandardError(const char* bytes, long size) {
  if (Memory.Active) {
    Memory.Error->append(bytes, static_cast<size_t>(size));
    return;
  }
  OsWrite(2, bytes, size);
}

void UseMemoryConsole(std::string_view input, long chunk, std::string* output, std::string* error) {
  // A chunk of 0 would make a read return 0, which means the end of the input, so at least 1 is
  // used.
  Memory = MemoryConsole{true, input, chunk > 0 ? chunk : 1, output, error};
  OutputUsed = 0;
}

void UseSystemConsole() {
  Memory = MemoryConsole{};
  // Bytes still queued are dropped here; flush beforehand to keep them.
  OutputUsed = 0;
}
