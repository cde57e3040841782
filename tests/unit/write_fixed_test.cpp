/*
 * Pins the exact text that FormatFixed gives for a value, a width and a number of decimals, with
 * each table of cases run through Check. The expected texts show two roundings in turn: first to
 * 18 digits with ties to even, then to the decimals asked for with halves away from zero. Short
 * texts are padded on the left and long ones are not cut. From 2^120 up the exponent form takes
 * over.
 */
#include "console/write_fixed.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

struct Case {
  long double Value;
  int Width;
  int Decimals;
  const char* Text;
};

void Check(const Case* cases, size_t count) {
  for (size_t i = 0; i < count; ++i)
    EXPECT_EQ(FormatFixed(cases[i].Value, cases[i].Width, cases[i].Decimals), cases[i].Text)
        << "case " << i << ": " << static_cast<double>(cases[i].Value);
}
// A macro, because sizeof must see the array itself; inside a function taking a pointer the count
// would be wrong.
#define CHECK_CASES(cases) Check(cases, sizeof cases / sizeof cases[0])

TEST(WriteFixed, TheResultsBlock) {
  const Case cases[] = {
      {5.650192L, 5, 1, "  5.7"}, {1.569768L, 5, 2, " 1.57"}, {1.346955L, 5, 2, " 1.35"},
      {8.940509L, 4, 1, " 8.9"},  {23070.811L, 5, 0, "23071"},
  };
  CHECK_CASES(cases);
}

// 2.5 tells the rule apart from rounding to even, which would give 2 instead of 3.
TEST(WriteFixed, HalvesAwayFromZero) {
  const Case cases[] = {
      {2.25L, 5, 1, "  2.3"},   {-2.25L, 5, 1, " -2.3"},  {0.125L, 5, 2, " 0.13"},  {2.5L, 5, 0, "    3"},
      {23070.5L, 5, 0, "23071"}, {0.5L, 5, 0, "    1"},  {-0.5L, 5, 0, "   -1"},  {0.4L, 5, 0, "    0"},
      {2.2499L, 5, 1, "  2.2"},  {0.05L, 4, 1, " 0.1"},   {0.0499L, 4, 1, " 0.0"},
  };
  CHECK_CASES(cases);
}

// 2^-18 is 0.000003814697265625, a tie that ends in the even 2. For 1e21 + 640 the power of two
// below is 2^69, which has 21 digits, so rounding is to a multiple of 1000 and 640 goes up;
// counting the value's own 22 digits would round it away.
TEST(WriteFixed, FirstRoundingToEighteenDigits) {
  // 0.15 is stored a little below 0.15; its 18-digit form is 0.15 exactly.
  const Case cases[] = {
      {0.15L, 4, 1, " 0.2"},
      {0.35L, 4, 1, " 0.4"},
      // Exact ties at 10^-17 go to the even digit.
      {0x1p-18L, 1, 17, "0.00000381469726562"},
      {0x3p-18L, 1, 17, "0.00001144409179688"},
      // k follows the power of two below the magnitude, not its own digits.
      {1e21L + 640, 1, 0, "1000000000000000001000"},
      {0x1p70L, 1, 0, "1180591620717411300000"},
      {0x1p-70L, 1, 20, "0.00000000000000000000"},
      {12345.678L, 1, 6, "12345.678000"},
      {9.5L, 1, 0, "10"},
  };
  CHECK_CASES(cases);
}

TEST(WriteFixed, CarryAndField) {
  const Case cases[] = {
      {9.96L, 5, 1, " 10.0"},      {99.96L, 5, 1, "100.0"},   {999.96L, 5, 1, "1000.0"},
      {123456.7L, 5, 0, "123457"}, {-23070.8L, 5, 0, "-23071"}, {10.0L, 4, 1, "10.0"},
      {123.4L, 4, 1, "123.4"},     {0.999L, 5, 2, " 1.00"},   {7.0L, 0, 0, "7"},
  };
  CHECK_CASES(cases);
}

TEST(WriteFixed, Sign) {
  const Case cases[] = {
      {-0.04L, 4, 1, "-0.0"}, {-0.0L, 4, 1, "-0.0"}, {0.0L, 4, 1, " 0.0"},
      {-0.0L, 5, 0, "   -0"}, {0.0L, 5, 2, " 0.00"}, {-1e-4000L, 4, 1, "-0.0"},
  };
  CHECK_CASES(cases);
}

// Here the width, not the decimals, sets the digits after the point: width less 9, at least 1 and
// at most 17. Width 12 gives 1.400 and width 30 reaches the limit, so blanks fill the rest.
TEST(WriteFixed, ExponentForm) {
  const long double max = std::numeric_limits<long double>::max();
  const Case cases[] = {
      {1.4e36L, 5, 1, " 1.4E+0036"},          {-1.4e36L, 5, 0, "-1.4E+0036"},
      {0x1p120L, 5, 2, " 1.3E+0036"},         {1.4e36L, 12, 1, " 1.400E+0036"},
      {1.4e36L, 13, 1, " 1.4000E+0036"},      {1.4e36L, 1, 1, " 1.4E+0036"},
      {9.96e40L, 5, 1, " 1.0E+0041"},         {max, 5, 1, " 1.2E+4932"},
      {max, 30, 1, "     1.18973149535723177E+4932"}, {-1.25e100L, 10, 1, "-1.3E+0100"},
  };
  CHECK_CASES(cases);
}

TEST(WriteFixed, JustBelowTheExponentForm) {
  // 2^120 - 2^56 = 1329227995784915872831749466242416640; 2^119 has 36
  // digits, so it is rounded to a multiple of 10^18.
  EXPECT_EQ(FormatFixed(std::nextafter(0x1p120L, 0.0L), 1, 0), "1329227995784915873000000000000000000");
}

TEST(WriteFixed, NonFinite) {
  const long double infinity = std::numeric_limits<long double>::infinity();
  const Case cases[] = {
      {infinity, 5, 1, " +Inf"},
      {-infinity, 5, 1, " -Inf"},
      {std::numeric_limits<long double>::quiet_NaN(), 5, 1, "  Nan"},
      {infinity, 2, 0, "+Inf"},
  };
  CHECK_CASES(cases);
}

}  // namespace
