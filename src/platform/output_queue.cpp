/*
 * Passes queued output to the console, clearing the count before the write so that a nested call
 * cannot send it twice.
 */
#include "platform/output_queue.h"

#include "platform/console_streams.h"

OutputQueueRecord OutputQueue;

int WriteOutQueue() {
  long size = OutputQueue.Used;
  OutputQueue.Used = 0;
  return size == 0 ? 0 : Console().WriteOutput(OutputQueue.Bytes, size);
}
