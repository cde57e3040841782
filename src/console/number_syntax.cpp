#include "console/number_syntax.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/decimal_powers.h"
#include "platform/faults.h"

namespace {

// Every midpoint between two extended values has fewer significant decimal
// digits than this, so cutting a longer mantissa here and keeping a sticky 1
// for what was cut off still rounds exactly as the whole mantissa would.
constexpr std::size_t KeptDigits = 12000;
// An exponent's magnitude saturates here, far above the length of any text,
// so that the digit counts taken from it can never bring a saturated
// exponent back into the range.
constexpr std::int64_t ExponentBound = 100000000000000000;  // 10^17

bool IsDigit(char character) { return character >= '0' && character <= '9'; }

// The exact conversion's reading of the optional exponent, from text[at] to
// the end of the text, its magnitude saturated at ExponentBound; false when
// the rest of the text is no exponent.
bool ReadExponent(std::string_view text, std::size_t at, std::int64_t& exponent) {
  const std::size_t end = text.size();
  exponent = 0;
  if (at < end && (text[at] == 'E' || text[at] == 'e')) {
    ++at;
    bool negative = false;
    if (at < end && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    if (at == end || !IsDigit(text[at])) return false;
    for (; at < end && IsDigit(text[at]); ++at)
      if (exponent < ExponentBound) exponent = exponent * 10 + (text[at] - '0');
    if (negative) exponent = -exponent;
  }
  return at == end;
}

// The shortcut: a mantissa of at most 19 significant digits is an exact
// 64-bit integer, and so exact in the extended significand; 10^k for k up to
// 27 is exact too (5^27 < 2^64). The value is then one multiplication or
// division, rounded to nearest at the 64-bit precision that the program runs
// with (the start-up sets it where the system does not), and it can neither
// overflow nor underflow nor be invalid, so no fault needs masking.
constexpr int ShortDigits = 19;
constexpr int ExactPowers = 27;
constexpr std::uint64_t ShortLimit = 1000000000000000000ULL;  // 10^18: times 10 stays below 10^19

constexpr long double PowersOfTen[ExactPowers + 1] = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
    1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};

// Below ExponentBound an exponent has at most this many significant digits.
constexpr std::size_t ExponentDigits = 17;

// The shortcut's own reading of the optional exponent, written apart from
// ReadExponent so that a fault in either shows as a difference between the
// two conversions: the significant digits are counted, and more than
// ExponentDigits of them give the bound itself. False when the rest of the
// text from text[at] is no exponent.
bool ReadShortExponent(std::string_view text, std::size_t at, std::int64_t& exponent) {
  const std::size_t end = text.size();
  exponent = 0;
  if (at == end) return true;
  if ((text[at] | 0x20) != 'e') return false;  // 'E' or 'e'
  ++at;
  const bool negative = at < end && text[at] == '-';
  if (at < end && (negative || text[at] == '+')) ++at;
  const std::size_t digits = at;
  while (at < end && text[at] == '0') ++at;
  const std::size_t significant = at;
  std::int64_t magnitude = 0;
  for (; at < end; ++at) {
    const unsigned digit = static_cast<unsigned>(text[at] - '0');
    if (digit > 9) return false;
    if (at - significant < ExponentDigits) magnitude = magnitude * 10 + digit;
  }
  if (at == digits) return false;
  if (at - significant > ExponentDigits) magnitude = ExponentBound;
  exponent = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

bool TextToExtended(std::string_view text, long double& value) {
  std::size_t at = 0;
  const std::size_t end = text.size();
  while (at < end && text[at] == ' ') ++at;
  bool negative = false;
  if (at < end && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at == end) return false;

  // The significant digits up to the last non-zero one, as an integer; the
  // zeros after it are only counted, so that trailing zeros cost no digits.
  std::uint64_t mantissa = 0;
  int significant = 0;
  std::int64_t trailingZeros = 0;
  std::int64_t fractionDigits = 0;
  bool tooLong = false;
  bool seenPoint = false;
  for (; at < end; ++at) {
    // Its own digit test too: a character below '0' wraps to a large digit.
    const unsigned digit = static_cast<unsigned>(text[at] - '0');
    if (digit > 9) {
      if (text[at] != '.') break;
      if (seenPoint) return false;
      seenPoint = true;
      continue;
    }
    if (seenPoint) ++fractionDigits;
    if (digit == 0) {
      if (significant > 0) ++trailingZeros;
      continue;
    }
    if (tooLong || significant + trailingZeros >= ShortDigits) {
      tooLong = true;
      continue;
    }
    mantissa = mantissa * DecimalPowers[trailingZeros + 1] + digit;
    significant += static_cast<int>(trailingZeros) + 1;
    trailingZeros = 0;
  }

  std::int64_t exponent = 0;
  if (!ReadShortExponent(text, at, exponent)) return false;

  if (significant == 0) {
    value = negative ? -0.0L : 0.0L;
    return true;
  }
  // A saturated exponent outweighs every digit count a text can hold, so the
  // shortcut decides it itself: out of range above, a zero of the sign below.
  if (exponent >= ExponentBound) return false;
  if (exponent <= -ExponentBound) {
    value = negative ? -0.0L : 0.0L;
    return true;
  }
  if (tooLong) return TextToExtendedExact(text, value);
  // value = mantissa x 10^scale; a large scale is moved into the mantissa
  // while that stays exact.
  std::int64_t scale = exponent - fractionDigits + trailingZeros;
  while (scale > ExactPowers && mantissa < ShortLimit) {
    mantissa *= 10;
    --scale;
  }
  if (scale > ExactPowers || scale < -ExactPowers) return TextToExtendedExact(text, value);
  long double exact = static_cast<long double>(mantissa);
  long double converted = scale >= 0 ? exact * PowersOfTen[scale] : exact / PowersOfTen[-scale];
  value = negative ? -converted : converted;
  return true;
}

bool TextToExtendedExact(std::string_view text, long double& value) {
  std::size_t at = 0;
  const std::size_t end = text.size();
  while (at < end && text[at] == ' ') ++at;
  bool negative = false;
  if (at < end && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at == end) return false;

  // Mantissa: the significant digits without leading zeros, and the count of
  // digits that stood after the point.
  std::string digits;
  std::int64_t fractionDigits = 0;
  std::int64_t droppedDigits = 0;  // significant digits beyond KeptDigits
  bool droppedNonZero = false;
  bool seenPoint = false;
  for (; at < end && (IsDigit(text[at]) || text[at] == '.'); ++at) {
    if (text[at] == '.') {
      if (seenPoint) return false;
      seenPoint = true;
      continue;
    }
    if (seenPoint) ++fractionDigits;
    if (digits.empty() && text[at] == '0') continue;
    if (digits.size() < KeptDigits) {
      digits += text[at];
    } else {
      ++droppedDigits;
      droppedNonZero = droppedNonZero || text[at] != '0';
    }
  }

  std::int64_t exponent = 0;
  if (!ReadExponent(text, at, exponent)) return false;

  if (digits.empty()) {
    value = negative ? -0.0L : 0.0L;
    return true;
  }
  if (droppedNonZero) {
    digits += '1';
    --droppedDigits;
  }
  // value = digits x 10^scale; the bounds keep the text short and are far
  // beyond where the result is 0 or out of range anyway.
  std::int64_t scale = exponent - fractionDigits + droppedDigits;
  if (scale > 100000) scale = 100000;
  if (scale < -100000) scale = -100000;
  std::string canonical = digits + "e" + std::to_string(scale);

  // The conversion itself raises an overflow on purpose when out of range.
  SuspendArithmeticFaults();
  long double converted = std::strtold(canonical.c_str(), nullptr);
  bool finite = converted <= __LDBL_MAX__;
  ResumeArithmeticFaults();
  if (!finite) return false;
  value = negative ? -converted : converted;
  return true;
}
