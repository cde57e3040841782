// Line input, the same for standard input and for the start text: a line is
// everything up to LF, every CR is dropped, and Ctrl+Z (26) ends the line's
// text with the rest of the line skipped. Lines have no length limit.
#pragma once

#include <string>

/// A stream of bytes read in chunks, with what has been read but not yet used.
struct LineSource {
  long (*ReadChunk)(void* context, char* buffer, long size) = nullptr;  // 0 at the end
  void* Context = nullptr;
  char Buffer[1 << 16];
  long Position = 0;
  long Filled = 0;
  bool Ended = false;  // once the data has ended it is never read again
};

/// Returns the next byte without using it, or -1 when no data is left.
int PeekByte(LineSource& source);

/// Reads one line into line; returns false when no character at all was
/// left, the line then being empty.
bool ReadLine(LineSource& source, std::string& line);
