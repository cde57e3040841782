/*
 * Checks that ToOemText gives seven German letters new byte codes and passes the other 249 byte
 * values through, zero included, keeping the length.
 */
#include "console/oem_text.h"

#include <gtest/gtest.h>

namespace {

TEST(OemText, GermanLetters) {
  EXPECT_EQ(ToOemText("\xC4\xD6\xDC\xDF\xE4\xF6\xFC"), "\x8E\x99\x9A\xE1\x84\x94\x81");
  // Split before the e, which \xDF would otherwise take in as another hex digit.
  EXPECT_EQ(ToOemText("Gr\xF6\xDF" "e"), "Gr\x94\xE1" "e");
}

TEST(OemText, EverythingElseUnchanged) {
  std::string all;
  for (int code = 0; code < 256; ++code) all += static_cast<char>(code);
  std::string converted = ToOemText(all);
  ASSERT_EQ(converted.size(), all.size());
  int changed = 0;
  for (int code = 0; code < 256; ++code) changed += converted[code] != all[code];
  EXPECT_EQ(changed, 7);
  EXPECT_EQ(ToOemText("caf\xE9"), "caf\xE9");
  EXPECT_EQ(ToOemText(std::string("a\0b", 3)), std::string("a\0b", 3));
}

}  // namespace
