/*
 * Cuts a byte stream into lines, chunk by chunk. Refill loads the next chunk once Position has
 * caught up with Filled. PeekByte and ReadLine both go through it, so a peeked byte is still there
 * for the next ReadLine.
 */
#include "console/line_reader.h"

#include <cstring>

namespace {

constexpr char LineFeed = 10;
constexpr char CarriageReturn = 13;
constexpr char EndOfText = 26;

bool Refill(LineSource& source) {
  if (source.Position < source.Filled) return true;
  if (source.Ended) return false;
  source.Position = 0;
  source.Filled = source.ReadChunk(source.Context, source.Buffer, static_cast<long>(sizeof source.Buffer));
  // A negative count ends the source just as 0 does.
  if (source.Filled <= 0) {
    source.Filled = 0;
    source.Ended = true;
    return false;
  }
  return true;
}

}  // namespace

int PeekByte(LineSource& source) {
  if (!Refill(source)) return -1;
  // Without the cast a byte of 255 could come out as -1, the mark for no data.
  return static_cast<unsigned char>(source.Buffer[source.Position]);
}

bool ReadLine(LineSource& source, std::string& line) {
  line.clear();
  if (!Refill(source)) return false;
  bool skipping = false;  // after Ctrl+Z: the rest of the line is not text
  while (Refill(source)) {
    const char* start = source.Buffer + source.Position;
    long available = source.Filled - source.Position;
    // Take the run of ordinary bytes at once; stop at the first LF, CR or 26.
    long run = 0;
    while (run < available && start[run] != LineFeed && start[run] != CarriageReturn && start[run] != EndOfText)
      ++run;
    if (!skipping) line.append(start, static_cast<size_t>(run));
    source.Position += run;
    // The chunk ended in mid-line; the next one continues the same line.
    if (run == available) continue;
    char special = start[run];
    ++source.Position;
    if (special == LineFeed) return true;
    if (special == EndOfText) skipping = true;
  }
  // The data ended without LF: what was read still counts as a line.
  return true;
}
