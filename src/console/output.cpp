/*
 * Collects output in a fixed-size queue and writes it out when room runs out. A write that fails
 * hands its error to RaiseSystemIoFault.
 */
#include "console/output.h"

#include "platform/console_streams.h"
#include "platform/faults.h"

void FlushOutput() {
  int error = WriteOutQueue();
  if (error != 0) RaiseSystemIoFault(error);
}

void WriteTextSlowly(const char* bytes, long size) {
  FlushOutput();
  // More than the whole queue holds goes out directly, after the flush so that the order is kept.
  if (size > OutputQueueRecord::Capacity) {
    int error = Console().WriteOutput(bytes, size);
    if (error != 0) RaiseSystemIoFault(error);
    return;
  }
  std::memcpy(OutputQueue.Bytes, bytes, static_cast<std::size_t>(size));
  OutputQueue.Used = size;
}

void WriteRepeated(char character, long count) {
  while (count > 0) {
    long room = OutputQueueRecord::Capacity - OutputQueue.Used;
    if (room == 0) {
      FlushOutput();
      room = OutputQueueRecord::Capacity;
    }
    long part = count < room ? count : room;
    std::memset(OutputQueue.Bytes + OutputQueue.Used, character, static_cast<std::size_t>(part));
    OutputQueue.Used += part;
    count -= part;
  }
}

// Used does not grow until CommitOutput, so another write in between would land in the same room.
char* ReserveOutput(long size) {
  if (OutputQueue.Used + size > OutputQueueRecord::Capacity) FlushOutput();
  return OutputQueue.Bytes + OutputQueue.Used;
}
