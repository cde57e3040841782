// Line input against a byte-at-a-time model, in chunks of any size: the
// first byte of the data sets the chunk size.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/line_reader.h"
#include "../unit/memory_feed.h"

namespace {

// Carriage returns are dropped wherever they stand, and byte 26 hides the rest of its line up to
// the line feed: "a", CR, "b", 26, "c", LF, "d" gives the lines "ab" and "d".
std::vector<std::string> Model(std::string_view data) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false, skipping = false;
  for (char character : data) {
    open = true;
    if (character == '\n') {
      lines.push_back(line);
      line.clear();
      open = skipping = false;
    } else if (character == 26) {
      skipping = true;
    } else if (character != '\r' && !skipping) {
      line += character;
    }
  }
  // A last line without a line feed counts once it has a byte, even if that byte is dropped; data
  // ending in a line feed adds no line.
  if (open) lines.push_back(line);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  MemoryFeed feed{bytes, 1 + data[0] % 17};
  auto source = SourceOver(feed);
  std::vector<std::string> lines;
  std::string line;
  while (ReadLine(*source, line)) lines.push_back(line);
  // The read that finds the end must also leave the line empty.
  if (!line.empty() || lines != Model(bytes)) std::abort();
  return 0;
}
