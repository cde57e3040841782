/*
 * Checks how ReadLine splits bytes into lines: line ends, Ctrl-Z, bytes that must survive, and
 * PeekByte. Lines runs each text through several chunk sizes, so that a chunk boundary falls at
 * every place in it, and expects the same lines each time.
 */
#include "console/line_reader.h"
#include "memory_feed.h"

#include <gtest/gtest.h>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// All lines of the data, read in chunks of every size from 1 to 4 and a large one.
std::vector<std::string> Lines(std::string_view data) {
  std::vector<std::string> first;
  for (long chunk : {1L, 2L, 3L, 4L, 1L << 20}) {
    // Reading uses up the feed's view, so each chunk size needs a new feed.
    MemoryFeed feed{data, chunk};
    auto source = SourceOver(feed);
    std::vector<std::string> lines;
    std::string line;
    while (ReadLine(*source, line)) lines.push_back(line);
    EXPECT_TRUE(line.empty());
    EXPECT_FALSE(ReadLine(*source, line)) << "the end is final";
    // Chunk size 1 comes first in the list and gives the reference for the others.
    if (chunk == 1) first = lines;
    EXPECT_EQ(lines, first) << "chunk " << chunk;
  }
  return first;
}

using List = std::vector<std::string>;

TEST(LineReader, LineEnds) {
  EXPECT_EQ(Lines(""), List{});
  EXPECT_EQ(Lines("\n"), List{""});
  EXPECT_EQ(Lines("a\nb\n"), (List{"a", "b"}));
  EXPECT_EQ(Lines("a\r\nb\r\n"), (List{"a", "b"}));
  EXPECT_EQ(Lines("last without LF"), List{"last without LF"});
  // A CR is dropped anywhere, yet one alone after the last LF still makes an empty line.
  EXPECT_EQ(Lines("a\rb\r\r\n\r"), (List{"ab", ""}));
}

TEST(LineReader, CtrlZEndsTheLinesText) {
  EXPECT_EQ(Lines("ab\x1A" "cd\nef\n"), (List{"ab", "ef"}));
  EXPECT_EQ(Lines("\x1A\n"), List{""});
  EXPECT_EQ(Lines("\x1A"), List{""});
  EXPECT_EQ(Lines("a\x1A\r\n\x1A\x1A\n"), (List{"a", ""}));
}

TEST(LineReader, BytesKept) {
  // The length 6 keeps the zero bytes in the view.
  EXPECT_EQ(Lines(std::string_view("a\0b\n\0\n", 6)), (List{std::string("a\0b", 3), std::string(1, '\0')}));
  EXPECT_EQ(Lines("\xFF\xE4 \t\n"), List{"\xFF\xE4 \t"});
  std::string longLine(300000, 'x');
  EXPECT_EQ(Lines(longLine + "\n"), List{longLine});
}

TEST(LineReader, Peek) {
  MemoryFeed feed{"x\n", 1};
  auto source = SourceOver(feed);
  EXPECT_EQ(PeekByte(*source), 'x');
  std::string line;
  EXPECT_TRUE(ReadLine(*source, line));
  EXPECT_EQ(PeekByte(*source), -1);
}

}  // namespace
