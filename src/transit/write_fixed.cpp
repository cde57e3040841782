/*
 * Formats an extended value in fixed-point form by way of its exact decimal digits, so no
 * floating-point arithmetic distorts them. Decompose splits the value into an integer mantissa and
 * a power of two, ExactDecimal expands that with big-number multiplication, and RoundToMultiple
 * then cuts the digits twice: first to about the precision of the type, then to the decimals asked
 * for. Values from 2^120 on take an exponent form instead. FormatFixed builds the text and
 * WriteFixed sends it to the console.
 */
#include "transit/write_fixed.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "console/output.h"

namespace {

// A non-negative decimal number: Digits (no leading or trailing zeros, empty
// for zero) times ten to the power (PointIndex - number of digits). The digit
// at index i has the weight 10^(PointIndex - 1 - i).
struct Decimal {
  std::string Digits;
  long PointIndex = 0;
};

// The parts of an x87 extended value: magnitude = Mantissa * 2^Exponent.
struct ExtendedParts {
  bool Negative;
  bool Infinite;
  bool NotANumber;
  std::uint64_t Mantissa;
  long Exponent;
};

// Relies on the little-endian x87 layout: eight mantissa bytes, then two with sign and exponent.
ExtendedParts Decompose(long double v) {
  unsigned char bytes[sizeof v];
  std::memcpy(bytes, &v, sizeof v);
  std::uint64_t mantissa;
  std::uint16_t signAndExponent;
  std::memcpy(&mantissa, bytes, 8);
  std::memcpy(&signAndExponent, bytes + 8, 2);
  ExtendedParts parts{};
  parts.Negative = (signAndExponent & 0x8000) != 0;
  unsigned biased = signAndExponent & 0x7FFF;
  parts.Mantissa = mantissa;
  if (biased == 0x7FFF) {
    // The shift drops the explicit integer bit; a fraction of zero then means infinity, anything
    // else not a number.
    parts.Infinite = (mantissa << 1) == 0;
    parts.NotANumber = !parts.Infinite;
  }
  // The mantissa is read as an integer, hence the extra 63: 1.0 is 2^63 * 2^-63. A biased exponent
  // of 0 scales like 1.
  parts.Exponent = (biased == 0 ? 1L : static_cast<long>(biased)) - 16383 - 63;
  return parts;
}

// Base 10^9 limbs, least significant first.
using BigNumber = std::vector<std::uint32_t>;
constexpr std::uint32_t LimbBase = 1000000000;

// The 64-bit product cannot overflow, as a limb is below 10^9 and the factor below 2^32. The carry
// can exceed one limb, so the final loop may append more than one.
void Multiply(BigNumber& number, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (std::uint32_t& limb : number) {
    std::uint64_t product = static_cast<std::uint64_t>(limb) * factor + carry;
    limb = static_cast<std::uint32_t>(product % LimbBase);
    carry = product / LimbBase;
  }
  while (carry != 0) {
    number.push_back(static_cast<std::uint32_t>(carry % LimbBase));
    carry /= LimbBase;
  }
}

std::string ToDigits(const BigNumber& number) {
  std::string text = std::to_string(number.back());
  for (std::size_t i = number.size() - 1; i-- > 0;) {
    std::string limb = std::to_string(number[i]);
    // Lower limbs need their leading zeros back: limbs 5 and 1 give "1000000005".
    text.append(9 - limb.size(), '0');
    text += limb;
  }
  return text;
}

void Normalize(Decimal& number) {
  std::size_t first = number.Digits.find_first_not_of('0');
  if (first == std::string::npos) {
    number.Digits.clear();
    number.PointIndex = 0;
    return;
  }
  number.Digits.erase(0, first);
  // Trailing zeros go without touching PointIndex, because weights count from the front: "1250"
  // and "125" with PointIndex 2 are both 12.5.
  number.Digits.erase(number.Digits.find_last_not_of('0') + 1);
}

// The exact decimal value of mantissa * 2^exponent.
Decimal ExactDecimal(std::uint64_t mantissa, long exponent) {
  Decimal number;
  if (mantissa == 0) return number;
  // Three limbs are enough, since 2^64 is below 10^27.
  BigNumber big{static_cast<std::uint32_t>(mantissa % LimbBase),
                static_cast<std::uint32_t>(mantissa / LimbBase % LimbBase),
                static_cast<std::uint32_t>(mantissa / LimbBase / LimbBase)};
  while (big.size() > 1 && big.back() == 0) big.pop_back();
  if (exponent >= 0) {
    for (long left = exponent; left > 0; left -= 29) Multiply(big, 1U << (left < 29 ? left : 29));
    number.Digits = ToDigits(big);
    number.PointIndex = static_cast<long>(number.Digits.size());
  } else {
    // m * 2^-n = m * 5^n / 10^n
    static const std::uint32_t PowersOfFive[14] = {1,       5,        25,        125,        625,
                                                   3125,    15625,    78125,     390625,     1953125,
                                                   9765625, 48828125, 244140625, 1220703125};
    // 5^13 is the largest power of five that fits the 32-bit factor.
    for (long left = -exponent; left > 0; left -= 13) Multiply(big, PowersOfFive[left < 13 ? left : 13]);
    number.Digits = ToDigits(big);
    // For 3 * 2^-1 the digits are 3 * 5 = "15", and 2 - 1 puts the point after the first: 1.5.
    number.PointIndex = static_cast<long>(number.Digits.size()) + exponent;
  }
  Normalize(number);
  return number;
}

// Rounds to a multiple of 10^power: ties to even, or halves away from zero.
void RoundToMultiple(Decimal& number, long power, bool tiesToEven) {
  long kept = number.PointIndex - power;
  long length = static_cast<long>(number.Digits.size());
  if (kept >= length) return;
  // The value is below a tenth of the unit here, so it rounds to zero in both modes.
  if (kept < 0) {
    number = Decimal{};
    return;
  }
  char first = number.Digits[static_cast<std::size_t>(kept)];
  bool restNonZero = length > kept + 1;  // no trailing zeros are kept
  char last = kept > 0 ? number.Digits[static_cast<std::size_t>(kept - 1)] : '0';
  bool up = tiesToEven ? first > '5' || (first == '5' && (restNonZero || (last - '0') % 2 == 1)) : first >= '5';
  number.Digits.resize(static_cast<std::size_t>(kept));
  if (up) {
    // A carry runs left through nines; past the front it adds a digit and moves the point: 9.96 to
    // tenths becomes "99", then 10.0. With no digit kept, 0.6 to units becomes 1 the same way.
    long at = kept - 1;
    while (at >= 0 && number.Digits[static_cast<std::size_t>(at)] == '9') number.Digits[static_cast<std::size_t>(at--)] = '0';
    if (at >= 0) {
      ++number.Digits[static_cast<std::size_t>(at)];
    } else {
      number.Digits.insert(number.Digits.begin(), '1');
      ++number.PointIndex;
    }
  }
  Normalize(number);
}

char DigitAt(const Decimal& number, long weight) {
  // Positions outside the stored digits read as '0', which supplies the zeros Normalize removed.
  long index = number.PointIndex - 1 - weight;
  if (index < 0 || index >= static_cast<long>(number.Digits.size())) return '0';
  return number.Digits[static_cast<std::size_t>(index)];
}

// Decimal digits of 2^power, by floor(power * log10 2) + 1. No power of the
// extended range comes within 1e-9 of an integer there, so 15 digits of the
// logarithm are exact enough.
long DigitsOfPowerOfTwo(long power) {
  const std::uint64_t Log10Of2 = 301029995663981ULL;  // times 10^-15
  // The product stays within 64 bits for powers up to 16383; the power must not be negative. For
  // 10 it yields 3 + 1 = 4, the length of 1024.
  return static_cast<long>(static_cast<std::uint64_t>(power) * Log10Of2 / 1000000000000000ULL) + 1;
}

std::string Padded(std::string text, int width) {
  // Longer text is never cut, so a narrow width lets the field grow.
  if (static_cast<long>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  return text;
}

}  // namespace

std::string FormatFixed(long double v, int w, int d) {
  ExtendedParts parts = Decompose(v);
  if (parts.NotANumber) return Padded("Nan", w);
  if (parts.Infinite) return Padded(parts.Negative ? "-Inf" : "+Inf", w);

  Decimal number = ExactDecimal(parts.Mantissa, parts.Exponent);
  // Exponent of the leading bit; zero is set apart because __builtin_clzll is undefined for it.
  long power = parts.Mantissa == 0 ? 0 : parts.Exponent + 63 - __builtin_clzll(parts.Mantissa);
  long double magnitude = parts.Negative ? -v : v;
  long k = magnitude < 10 ? 0 : DigitsOfPowerOfTwo(power) - 1;
  // This first rounding removes binary residue: 0.15 is stored slightly off, becomes exactly 0.15
  // here, and so gives 0.2 at one decimal.
  RoundToMultiple(number, k - 17, true);

  std::string text;
  if (parts.Mantissa != 0 && power >= 120) {
    int significant = w - 8 < 2 ? 2 : (w - 8 > 18 ? 18 : w - 8);
    RoundToMultiple(number, number.PointIndex - significant, false);
    // Read after the rounding, which can raise it: 9.96e36 at two digits gives " 1.0E+0037".
    long exponent = number.PointIndex - 1;
    text += parts.Negative ? '-' : ' ';
    text += DigitAt(number, exponent);
    text += '.';
    for (int i = 1; i < significant; ++i) text += DigitAt(number, exponent - i);
    std::string digits = std::to_string(exponent);
    text += "E+" + std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
    return Padded(text, w);
  }

  RoundToMultiple(number, -d, false);
  // The sign follows the sign bit, so -0.04 at one decimal is written "-0.0".
  if (parts.Negative) text += '-';
  if (number.Digits.empty() || number.PointIndex <= 0) {
    text += '0';
  } else {
    for (long weight = number.PointIndex - 1; weight >= 0; --weight) text += DigitAt(number, weight);
  }
  // With d = 0 the point is left out too: 23070.811 becomes "23071".
  if (d > 0) {
    text += '.';
    for (long weight = -1; weight >= -d; --weight) text += DigitAt(number, weight);
  }
  return Padded(text, w);
}

void WriteFixed(long double v, int w, int d) { WriteText(FormatFixed(v, w, d)); }
