// Writing the program's bytes: they are queued and reach standard output when
// the queue is full, when FlushOutput is called (before a read that may wait
// and at the end), or on the way out after a fault. CR LF ends every line.
#pragma once

#include <cstring>
#include <string_view>

#include "platform/output_queue.h"

/// Writes out the queue and then bytes that do not fit into it; a failing
/// write ends the program with the fault report.
void WriteTextSlowly(const char* bytes, long size);

/// Writes the bytes unchanged, without a line end.
inline void WriteText(std::string_view text) {
  long size = static_cast<long>(text.size());
  if (OutputQueue.Used + size > OutputQueueRecord::Capacity) return WriteTextSlowly(text.data(), size);
  std::memcpy(OutputQueue.Bytes + OutputQueue.Used, text.data(), text.size());
  OutputQueue.Used += size;
}

/// Writes the bytes unchanged and a line end (CR LF).
inline void WriteLine(std::string_view text) {
  WriteText(text);
  WriteText("\r\n");
}

/// Writes an empty line (CR LF alone).
inline void WriteEmptyLine() { WriteText("\r\n"); }

/// Writes the character count times, without a line end.
void WriteRepeated(char character, long count);

/// Returns room for size bytes (at most the queue's capacity) at the end of
/// the queue, writing the queue out first when it lacks the room; a failing
/// write ends the program with the fault report. CommitOutput then keeps
/// what was written there.
char* ReserveOutput(long size);

/// Keeps size bytes written into the room that ReserveOutput returned.
inline void CommitOutput(long size) { OutputQueue.Used += size; }

/// Writes every queued byte to standard output; a failing write ends the
/// program with the fault report.
void FlushOutput();
