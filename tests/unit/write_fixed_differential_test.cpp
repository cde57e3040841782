// The integer shortcut of FormatFixed against the exact big-number digits,
// byte for byte, on random extended values and on the values where the two
// roundings, the carries and the exponent form are decided.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>

#include "console/number_syntax.h"
#include "console/write_fixed.h"
#include "differential_cases.h"

namespace {

using Random = std::mt19937_64;

long Below(Random& random, long bound) { return static_cast<long>(random() % static_cast<std::uint64_t>(bound)); }

// The canonical encoding of sign, biased exponent and significand bits (the
// integer bit is set exactly when the biased exponent is not 0).
long double FromParts(bool negative, unsigned biased, std::uint64_t mantissa) {
  mantissa = biased == 0 ? mantissa & ~(1ULL << 63) : mantissa | 1ULL << 63;
  std::uint16_t signAndExponent = static_cast<std::uint16_t>(biased | (negative ? 0x8000U : 0U));
  long double value = 0;
  std::memcpy(&value, &mantissa, 8);
  std::memcpy(reinterpret_cast<unsigned char*>(&value) + 8, &signAndExponent, 2);
  return value;
}

// Random significand bits, often with the low bits cleared so that the value
// has few binary digits and lands exactly on decimal halves.
std::uint64_t Significand(Random& random) {
  std::uint64_t bits = random();
  if (Below(random, 2) == 0) bits &= ~0ULL << Below(random, 64);
  return bits;
}

long double Decimal(const std::string& text) {
  long double value = 0;
  TextToExtendedExact(text, value);
  return value;
}

// Moves the value by a few units in the last place either way.
long double Nudged(Random& random, long double value) {
  long steps = Below(random, 7) - 3;
  long double toward = steps < 0 ? 0.0L : std::numeric_limits<long double>::max();
  for (long i = 0; i < (steps < 0 ? -steps : steps); ++i) value = std::nextafter(value, toward);
  return value;
}

std::string Nines(long count) { return std::string(static_cast<std::size_t>(count), '9'); }

long double RandomValue(Random& random, int decimals) {
  bool negative = Below(random, 4) == 0;
  switch (Below(random, 12)) {
    case 0:  // anywhere in the range, subnormals included (seldom: the exact digits of 2^-16000 are slow)
      if (Below(random, 64) == 0)
        return FromParts(negative, static_cast<unsigned>(Below(random, 0x7FFF)), Significand(random));
      return FromParts(negative, static_cast<unsigned>(16383 - 300 + Below(random, 500)), Significand(random));
    case 1:
    case 2:
    case 3:  // ordinary magnitudes, up to the exponent form
      return FromParts(negative, static_cast<unsigned>(16383 - 70 + Below(random, 200)), Significand(random));
    case 4: {  // exact halves at the d-th decimal: odd / 2^(d+1)
      std::uint64_t odd = (random() >> Below(random, 64)) | 1;
      return std::ldexp(static_cast<long double>(odd), -(decimals + 1)) * (negative ? -1 : 1);
    }
    case 5: {  // exact ties at the 18th digit
      long power = Below(random, 60) - 18;                          // magnitude in [2^power, 2^(power+1))
      long k = power < 4 ? 0 : static_cast<long>(std::floor(power * 0.30102999566398119521L));  // digits of 2^power, less one
      if (Below(random, 4) == 0) {  // k = 18 and 19: odd x 5 and odd x 50
        std::uint64_t odd = (2 * 100000000000000000ULL + random() % 1600000000000000000ULL) | 1;
        return Below(random, 2) == 0 ? static_cast<long double>(odd * 5) : static_cast<long double>(odd | 1) * 50;
      }
      long bits = power + 18 - k;  // odd x 2^-(18-k) with bits + 1 binary digits
      std::uint64_t odd = ((1ULL << bits) | (random() & ((1ULL << bits) - 1))) | 1;
      return std::ldexp(static_cast<long double>(odd), static_cast<int>(k - 18)) * (negative ? -1 : 1);
    }
    case 6: {  // near a carry into a new digit: 9.95, 99.96, 9.99...95 at the 18th digit
      long integer = Below(random, 20);
      std::string text = Nines(integer) + "." + Nines(Below(random, 22)) + (Below(random, 2) == 0 ? "5" : "6");
      if (Below(random, 3) == 0) text = Nines(integer) + "." + Nines(decimals) + "5";
      return Nudged(random, Decimal((negative ? "-" : "") + text));
    }
    case 7: {  // near a half at the d-th decimal of a random number
      std::string text = std::to_string(random() % 100000) + "." + std::to_string(random() % 1000000000);
      text = text.substr(0, text.find('.') + 1 + static_cast<std::size_t>(decimals)) + "5";
      return Nudged(random, Decimal((negative ? "-" : "") + text));
    }
    case 8: {  // zeros and magnitudes around the last of the 18 digits below 1
      long double tiny[] = {0.0L, 0x1p-60L, 0x1p-123L, 5e-18L, 4.9999999999999999e-18L, 1.5e-17L};
      long double value = tiny[Below(random, 6)];
      if (value != 0) value = Nudged(random, value);
      return negative ? -value : value;
    }
    case 9: {  // just below, at and above 2^120
      long double value = 0x1p120L;
      for (long steps = Below(random, 40) - 20; steps != 0; steps += steps < 0 ? 1 : -1)
        value = std::nextafter(value, steps < 0 ? 0.0L : 0x1p121L);
      return negative ? -value : value;
    }
    default: {  // results as the report meets them
      long double value = static_cast<long double>(random() % 100000000) / static_cast<long double>(1 + random() % 1000);
      return negative ? -value : value;
    }
  }
}

// Compares the two paths on one value; returns a description when they differ.
std::string Difference(long double value, int width, int decimals) {
  std::string fast = FormatFixed(value, width, decimals);
  std::string exact = FormatFixedExact(value, width, decimals);
  if (fast == exact) return "";
  return Bits(value) + " width " + std::to_string(width) + " decimals " + std::to_string(decimals) + ": \"" + fast +
         "\" against \"" + exact + "\"";
}

TEST(WriteFixedDifferential, EdgesGiveTheExactText) {
  const long double max = std::numeric_limits<long double>::max();
  const long double values[] = {0.0L,   -0.0L,   2.25L,  0.125L,  2.5L,     9.96L,   99.95L,  99.96L, 999.96L,
                                9.5L,   0.05L,   -0.04L, 0x1p-18L, 0x3p-18L, 1e21L,   0x1p70L, 0x1p120L,
                                std::nextafter(0x1p120L, 0.0L),    0x1p60L, 0x1p64L, 1e18L,   max,
                                std::numeric_limits<long double>::denorm_min(), 23070.811L, 5.650192L};
  for (long double value : values)
    for (int width : {0, 1, 5, 12, 30})
      for (int decimals = 0; decimals <= 45; ++decimals) EXPECT_EQ(Difference(value, width, decimals), "");
}

TEST(WriteFixedDifferential, RandomValuesGiveTheExactText) {
  Random random(20261222);
  const int widths[] = {0, 1, 4, 5, 8, 10, 12, 20, 26, 40};
  const long cases = DifferentialCases();
  long failures = 0;
  for (long i = 0; i < cases && failures < 10; ++i) {
    int decimals = static_cast<int>(Below(random, 20) == 0 ? Below(random, 46) : Below(random, 21));
    int width = widths[Below(random, 10)];
    std::string difference = Difference(RandomValue(random, decimals), width, decimals);
    if (!difference.empty()) {
      ADD_FAILURE() << "case " << i << ": " << difference;
      ++failures;
    }
  }
}

TEST(WriteFixedDifferential, IntoABufferThatIsTooShort) {
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(FormatFixedInto(buffer, 4, 23070.811L, 5, 0), 5);
  EXPECT_EQ(std::string(buffer, 8), "########");
  EXPECT_EQ(FormatFixedInto(buffer, 5, 23070.811L, 5, 0), 5);
  EXPECT_EQ(std::string(buffer, 8), "23071###");
  EXPECT_EQ(FormatFixedInto(buffer, 8, 1.4e36L, 5, 1), 10);  // the exact path
  EXPECT_EQ(std::string(buffer, 8), "23071###");
  EXPECT_EQ(FormatFixed(1.5L, 200, 1), std::string(197, ' ') + "1.5");
}

}  // namespace
