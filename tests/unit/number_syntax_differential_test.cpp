// The shortcut of TextToExtended against the exact conversion, bit for bit,
// on random texts of the number syntax and near it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>

#include "console/number_syntax.h"
#include "differential_cases.h"

namespace {

using Random = std::mt19937_64;
__extension__ typedef unsigned __int128 Wide;

long Below(Random& random, long bound) { return static_cast<long>(random() % static_cast<std::uint64_t>(bound)); }

void AppendDigits(Random& random, std::string& text, long count) {
  for (long i = 0; i < count; ++i) text += static_cast<char>('0' + Below(random, 10));
}

std::string Written(Wide number) {
  std::string digits;
  do digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(number % 10)));
  while ((number /= 10) != 0);
  return digits;
}

// An odd number of 65 bits (a midpoint between two neighbouring 64-bit
// significands), written out, or a number that becomes such a midpoint when
// multiplied by 10^k: u x 2^b with u x 5^k of 65 bits.
std::string Midpoint(Random& random) {
  if (Below(random, 2) == 0) return Written((static_cast<Wide>(1) << 64) | random() | 1);
  int k = static_cast<int>(1 + Below(random, 27));
  Wide five = 1;
  for (int i = 0; i < k; ++i) five *= 5;
  Wide low = ((static_cast<Wide>(1) << 64) + five - 1) / five;
  Wide high = (static_cast<Wide>(1) << 65) / five;
  std::uint64_t u = static_cast<std::uint64_t>(low + random() % (high - low)) | 1;
  if (static_cast<Wide>(u) * five >= (static_cast<Wide>(1) << 65)) u -= 2;
  while (u < 1000000000000000000ULL && Below(random, 2) == 0) u *= 2;
  return std::to_string(u) + "e" + std::to_string(k);
}

std::string Exponent(Random& random) {
  std::string text(1, Below(random, 2) == 0 ? 'e' : 'E');
  long sign = Below(random, 3);
  if (sign == 1) text += '+';
  if (sign == 2) text += '-';
  text.append(static_cast<std::size_t>(Below(random, 8) == 0 ? Below(random, 25) : 0), '0');
  switch (Below(random, 8)) {
    case 0: text += std::to_string(Below(random, 10)); break;
    case 1: text += std::to_string(Below(random, 40)); break;
    case 2: text += std::to_string(Below(random, 400)); break;
    case 3: text += std::to_string(4900 + Below(random, 80)); break;  // the edges of the range
    case 4: AppendDigits(random, text, 1 + Below(random, 30)); break;  // huge digit strings
    case 5: text += std::to_string(100000000000000000 - 3 + Below(random, 7)); break;  // the saturation
    case 6:  // a reading that forgot to saturate would wrap these to a small exponent
      text += Written((static_cast<Wide>(1) << 63) * static_cast<Wide>(1 + Below(random, 4)) +
                      static_cast<Wide>(Below(random, 40)));
      break;
    default: text += std::to_string(Below(random, 5100)); break;
  }
  return text;
}

std::string Mantissa(Random& random) {
  std::string text;
  switch (Below(random, 8)) {
    case 0: return Midpoint(random);
    case 1: return Below(random, 2) == 0 ? "" : ".";
    case 2: text.append(static_cast<std::size_t>(Below(random, 30)), '0'); break;  // zeros only, or leading zeros
    case 3: text = "0." + std::string(static_cast<std::size_t>(Below(random, 40)), '0'); break;
    default: break;
  }
  // Typical answers, and longer mantissas around the 19 digits of the shortcut.
  long integer = Below(random, 3) == 0 ? Below(random, 25) : Below(random, 6);
  long fraction = Below(random, 3) == 0 ? Below(random, 25) : Below(random, 9);
  bool point = text.find('.') != std::string::npos;
  AppendDigits(random, text, integer);
  if (!point && (fraction > 0 || Below(random, 4) == 0)) {
    text += '.';
    point = true;
  }
  if (point) AppendDigits(random, text, fraction);
  if (Below(random, 3) == 0) text.append(static_cast<std::size_t>(Below(random, 30)), '0');  // trailing zeros
  return text;
}

// A mantissa and an exponent of one to four digits that its zeros offset,
// "0.000123e+6" or "123000e-6", so that the shortcut computes the value
// itself where a long exponent alone would send it to the exact path.
std::string OffsetExponent(Random& random) {
  static const long Bounds[] = {10, 100, 1000, 10000};
  const long magnitude = Below(random, Bounds[Below(random, 4)]);
  const auto zeros = static_cast<std::size_t>(std::max(0L, magnitude - 20 + Below(random, 41)));
  std::string digits;
  AppendDigits(random, digits, 1 + Below(random, 22));
  const bool negative = Below(random, 2) == 0;
  std::string text = negative ? digits + std::string(zeros, '0') : "0." + std::string(zeros, '0') + digits;
  text += Below(random, 2) == 0 ? 'e' : 'E';
  text += negative ? "-" : Below(random, 2) == 0 ? "+" : "";
  text.append(static_cast<std::size_t>(Below(random, 4) == 0 ? Below(random, 20) : 0), '0');
  return text + std::to_string(magnitude);
}

// A text of the number syntax, now and then spoiled by one character.
std::string RandomText(Random& random) {
  std::string text(static_cast<std::size_t>(Below(random, 5) == 0 ? Below(random, 4) : 0), ' ');
  long sign = Below(random, 4);
  if (sign == 1) text += '+';
  if (sign == 2) text += '-';
  if (Below(random, 10) == 0) {
    text += OffsetExponent(random);
  } else {
    text += Mantissa(random);
    if (Below(random, 2) == 0) text += Exponent(random);
  }
  if (Below(random, 25) == 0) {
    static const char Spoilers[] = {' ', '.', ',', 'e', '-', '+', 'x', '\0', '\t'};
    char spoiler = Spoilers[Below(random, sizeof Spoilers)];
    text.insert(static_cast<std::size_t>(Below(random, static_cast<long>(text.size()) + 1)), 1, spoiler);
  }
  return text;
}

std::string Shown(const std::string& text) {
  std::string shown;
  for (char c : text) shown += c >= ' ' && c <= '~' ? std::string(1, c) : "\\x" + std::to_string(c & 0xFF);
  return '"' + shown + '"';
}

// Compares the two conversions of one text; returns a description when they differ.
std::string Difference(const std::string& text) {
  long double fast = 7, exact = 7;
  bool fastAccepted = TextToExtended(text, fast);
  bool exactAccepted = TextToExtendedExact(text, exact);
  if (fastAccepted != exactAccepted) return Shown(text) + ": accepted " + std::to_string(fastAccepted) + " against " + std::to_string(exactAccepted);
  if (fastAccepted && std::memcmp(&fast, &exact, 10) != 0)
    return Shown(text) + ": bits " + Bits(fast) + " against " + Bits(exact);
  return "";
}

TEST(NumberSyntaxDifferential, EdgesGiveTheExactBits) {
  const char* const texts[] = {
      "-0", "-.0e5", "+0", "0", ".", "-.", "", "-", " ", "e5", "-e99999999999999999999", "0e99999999999999999999",
      "1e", "1e+", "-1E-", "1e-99999999999999999", "1e-100000000000000000", "-1e-100000000000000000",
      "1e99999999999999999", "1e100000000000000000", "1e18446744073709551621", "1e-18446744073709551621",
      "000000000000000000000000000001", "1.000000000000000000000000000", "10000000000000000000000000000",
      "9999999999999999999", "99999999999999999999", "18446744073709551615", "18446744073709551617",
      "1234567890123456789e27", "1234567890123456789e-27", "1234567890123456789e28", "1e-28", "1e27",
      "1e28", "1e46", "1e45", "123e43", "0.000000000000000000000000001", "1e0000000000000000000000000005",
      "1e-0000000000000000000000000005", "36893488147419103233", "3.6893488147419103233e19",
      "1.18973149535723176502e4932", "1.2e4932", "3.6451995318824746025e-4951", "1.8e-4951", "1e-4952",
      "   -226.21", "0.1", "-17.376", "16.15", "0.99", "0.314", "1.0027379093", "52.374", "-0.3337",
  };
  for (const char* text : texts) EXPECT_EQ(Difference(text), "");
}

TEST(NumberSyntaxDifferential, RandomTextsGiveTheExactBits) {
  Random random(20261222);
  const long cases = DifferentialCases();
  long failures = 0;
  for (long i = 0; i < cases && failures < 10; ++i) {
    std::string difference = Difference(RandomText(random));
    if (!difference.empty()) {
      ADD_FAILURE() << "case " << i << ": " << difference;
      ++failures;
    }
  }
}

}  // namespace
