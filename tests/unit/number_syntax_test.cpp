#include "console/number_syntax.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct Case {
  const char* Text;
  long double Value;
};

TEST(NumberSyntax, Accepted) {
  const Case cases[] = {
      {"1.5", 1.5L},    {"  1.5", 1.5L},   {"-1.5", -1.5L},  {"+2", 2.0L},   {".", 0.0L},
      {"5.", 5.0L},     {".25", 0.25L},    {"1e3", 1000.0L}, {"1E+3", 1000.0L}, {"25e-2", 0.25L},
      {"e5", 0.0L},     {"0.1", 0.1L},     {"-.", -0.0L},    {"007", 7.0L},  {"226.21", 226.21L},
      {"1.0027379093", 1.0027379093L},     {"1e-5000", 0.0L},
  };
  for (const Case& c : cases) {
    long double value = 99;
    EXPECT_TRUE(TextToExtended(c.Text, value)) << c.Text;
    EXPECT_EQ(value, c.Value) << c.Text;
    EXPECT_EQ(std::signbit(value), std::signbit(c.Value)) << c.Text;
  }
}

TEST(NumberSyntax, Refused) {
  const char* const cases[] = {"",     "   ",  "+",    "-",      "1e",     "1e+",   "1.5 ",  "1,5",
                               "1.2.3", "0x10", "inf",  "nan",    "\t1",    "1\t",   "- 1",   "1 e3",
                               "1e5000", "-1e5000", "1e99999999999999999999999", "++1", "1e3.0", "E"};
  for (const char* text : cases) {
    long double value;
    EXPECT_FALSE(TextToExtended(text, value)) << '"' << text << '"';
  }
  long double value;
  EXPECT_FALSE(TextToExtended(std::string("1\0", 2), value));
}

TEST(NumberSyntax, NearestExtendedValue) {
  long double value;
  // 1 + 2^-64 is the midpoint between 1 and the next value: ties go to even.
  const std::string midpoint = "1.0000000000000000000542101086242752217003726400434970855712890625";
  ASSERT_TRUE(TextToExtended(midpoint, value));
  EXPECT_EQ(value, 1.0L);
  ASSERT_TRUE(TextToExtended(midpoint + "0001", value));
  EXPECT_EQ(value, 1.0L + 0x1p-63L);
  // A non-zero digit far beyond the kept digits still decides the rounding.
  ASSERT_TRUE(TextToExtended(midpoint + std::string(13000, '0') + "1", value));
  EXPECT_EQ(value, 1.0L + 0x1p-63L);
  ASSERT_TRUE(TextToExtended(midpoint + std::string(13000, '0'), value));
  EXPECT_EQ(value, 1.0L);
  // A long mantissa of zeros and digits on both sides of the point.
  ASSERT_TRUE(TextToExtended(std::string(20000, '0') + "1" + std::string(20000, '0') + "e-20000", value));
  EXPECT_EQ(value, 1.0L);
  ASSERT_TRUE(TextToExtended("0." + std::string(30000, '0') + "1e30001", value));
  EXPECT_EQ(value, 1.0L);
}

TEST(NumberSyntax, RangeLimits) {
  long double value;
  ASSERT_TRUE(TextToExtended("1.18973149535723176502e4932", value));
  EXPECT_EQ(value, std::numeric_limits<long double>::max());
  ASSERT_TRUE(TextToExtended("-3.6451995318824746025e-4951", value));
  EXPECT_EQ(value, -std::numeric_limits<long double>::denorm_min());
  EXPECT_FALSE(TextToExtended("1.2e4932", value));
}

// A text of about a billion bytes, mostly zeros, without a billion bytes of
// memory: one megabyte of zeros mapped again and again, copied on write
// where the text's first and last bytes differ.
class ZerosText {
 public:
  ZerosText(const std::string& head, long zeros, const std::string& tail) {
    const long chunk = 1L << 20;
    Size = static_cast<long>(head.size()) + zeros + static_cast<long>(tail.size());
    Mapped = (Size + chunk - 1) / chunk * chunk;
    int file = memfd_create("zeros", 0);
    const std::string chunkOfZeros(static_cast<std::size_t>(chunk), '0');
    if (file < 0 || write(file, chunkOfZeros.data(), chunkOfZeros.size()) != chunk) return;
    void* region = mmap(nullptr, static_cast<std::size_t>(Mapped), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) return;
    Bytes = static_cast<char*>(region);
    for (long at = 0; at < Mapped; at += chunk)
      mmap(Bytes + at, static_cast<std::size_t>(chunk), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, file, 0);
    close(file);
    std::memcpy(Bytes, head.data(), head.size());
    std::memcpy(Bytes + Size - static_cast<long>(tail.size()), tail.data(), tail.size());
  }
  ~ZerosText() {
    if (Bytes != nullptr) munmap(Bytes, static_cast<std::size_t>(Mapped));
  }
  std::string_view View() const { return {Bytes, static_cast<std::size_t>(Size)}; }
  bool Made() const { return Bytes != nullptr; }

 private:
  char* Bytes = nullptr;
  long Size = 0;
  long Mapped = 0;
};

// Digit counts of a billion do not cancel an exponent of 10^12: the value
// stays 10^(+-(10^12 - 10^9)), beyond the range or 0. The shortcut hands
// both texts on to the exact conversion, so both paths are seen.
TEST(NumberSyntax, BillionDigitsAgainstAHugeExponent) {
#ifdef TRANSIT_SANITIZED
  GTEST_SKIP() << "four scans of a billion bytes take minutes in the unoptimised sanitizer build";
#endif
  struct Case {
    const char* Head;
    const char* Tail;
    bool Accepted;  // then 0
  };
  const Case cases[] = {
      {"0.", "1e1000000000000", false},
      {"1", "e-1000000000000", true},
  };
  for (const Case& c : cases) {
    ZerosText text(c.Head, 999'999'999, c.Tail);
    ASSERT_TRUE(text.Made());
    long double value = 99;
    bool accepted = TextToExtended(text.View(), value);
    EXPECT_EQ(accepted, c.Accepted) << c.Head << "..." << c.Tail;
    EXPECT_TRUE(!accepted || value == 0.0L) << c.Head << "..." << c.Tail << " gives " << value;
  }
}

}  // namespace
