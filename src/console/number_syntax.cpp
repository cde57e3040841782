#include "console/number_syntax.h"

#include <cstdint>
#include <cstdlib>

#include "platform/faults.h"

namespace {

// Every midpoint between two extended values has fewer significant decimal
// digits than this, so cutting a longer mantissa here and keeping a sticky 1
// for what was cut off still rounds exactly as the whole mantissa would.
constexpr std::size_t KeptDigits = 12000;
constexpr std::int64_t ExponentBound = 1000000000;

bool IsDigit(char character) { return character >= '0' && character <= '9'; }

}  // namespace

bool TextToExtended(const std::string& text, long double& value) {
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
  if (at < end && (text[at] == 'E' || text[at] == 'e')) {
    ++at;
    bool exponentNegative = false;
    if (at < end && (text[at] == '+' || text[at] == '-')) exponentNegative = text[at++] == '-';
    if (at == end || !IsDigit(text[at])) return false;
    for (; at < end && IsDigit(text[at]); ++at)
      if (exponent < ExponentBound) exponent = exponent * 10 + (text[at] - '0');
    if (exponentNegative) exponent = -exponent;
  }
  if (at != end) return false;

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
