// Standard output's queue. It is a fixed array so that the fault path can
// write it out from a signal handler without touching the heap; writing it
// reports failures as error numbers and raises nothing, so the fault report
// can use it without a circle.
#pragma once

/// The bytes written by the program and not yet passed to the console.
struct OutputQueueRecord {
  static constexpr long Capacity = 1 << 16;
  char Bytes[Capacity];
  long Used = 0;
};

extern OutputQueueRecord OutputQueue;

/// Passes every queued byte to the console's standard output and empties the
/// queue whatever the outcome; returns 0 or the system's error number. Safe
/// in a signal handler.
int WriteOutQueue();
