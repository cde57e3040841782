#include "console/number_syntax.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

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

}  // namespace
