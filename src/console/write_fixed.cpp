#include "console/write_fixed.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "console/decimal_powers.h"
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

// The two fields of the extended encoding: the 64-bit significand with its
// explicit leading bit, and the sign bit above the 15-bit biased exponent.
void SplitEncoding(long double v, std::uint64_t& mantissa, std::uint16_t& signAndExponent) {
  unsigned char bytes[sizeof v];
  std::memcpy(bytes, &v, sizeof v);
  std::memcpy(&mantissa, bytes, 8);
  std::memcpy(&signAndExponent, bytes + 8, 2);
}

ExtendedParts Decompose(long double v) {
  std::uint64_t mantissa;
  std::uint16_t signAndExponent;
  SplitEncoding(v, mantissa, signAndExponent);
  ExtendedParts parts{};
  parts.Negative = (signAndExponent & 0x8000) != 0;
  unsigned biased = signAndExponent & 0x7FFF;
  parts.Mantissa = mantissa;
  if (biased == 0x7FFF) {
    parts.Infinite = (mantissa << 1) == 0;
    parts.NotANumber = !parts.Infinite;
  }
  parts.Exponent = (biased == 0 ? 1L : static_cast<long>(biased)) - 16383 - 63;
  return parts;
}

// Base 10^9 limbs, least significant first.
using BigNumber = std::vector<std::uint32_t>;
constexpr std::uint32_t LimbBase = 1000000000;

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
  number.Digits.erase(number.Digits.find_last_not_of('0') + 1);
}

// The exact decimal value of mantissa * 2^exponent.
Decimal ExactDecimal(std::uint64_t mantissa, long exponent) {
  Decimal number;
  if (mantissa == 0) return number;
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
    for (long left = -exponent; left > 0; left -= 13) Multiply(big, PowersOfFive[left < 13 ? left : 13]);
    number.Digits = ToDigits(big);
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
  long index = number.PointIndex - 1 - weight;
  if (index < 0 || index >= static_cast<long>(number.Digits.size())) return '0';
  return number.Digits[static_cast<std::size_t>(index)];
}

// Decimal digits of 2^power, by floor(power * log10 2) + 1. No power of the
// extended range comes within 1e-9 of an integer there, so 15 digits of the
// logarithm are exact enough.
long DigitsOfPowerOfTwo(long power) {
  const std::uint64_t Log10Of2 = 301029995663981ULL;  // times 10^-15
  return static_cast<long>(static_cast<std::uint64_t>(power) * Log10Of2 / 1000000000000000ULL) + 1;
}

std::string Padded(std::string text, int width) {
  if (static_cast<long>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  return text;
}

}  // namespace

std::string FormatFixedExact(long double v, int w, int d) {
  ExtendedParts parts = Decompose(v);
  if (parts.NotANumber) return Padded("Nan", w);
  if (parts.Infinite) return Padded(parts.Negative ? "-Inf" : "+Inf", w);

  Decimal number = ExactDecimal(parts.Mantissa, parts.Exponent);
  long power = parts.Mantissa == 0 ? 0 : parts.Exponent + 63 - __builtin_clzll(parts.Mantissa);
  long double magnitude = parts.Negative ? -v : v;
  long k = magnitude < 10 ? 0 : DigitsOfPowerOfTwo(power) - 1;
  RoundToMultiple(number, k - 17, true);

  std::string text;
  if (parts.Mantissa != 0 && power >= 120) {
    int significant = w - 8 < 2 ? 2 : (w - 8 > 18 ? 18 : w - 8);
    RoundToMultiple(number, number.PointIndex - significant, false);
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
  if (parts.Negative) text += '-';
  if (number.Digits.empty() || number.PointIndex <= 0) {
    text += '0';
  } else {
    for (long weight = number.PointIndex - 1; weight >= 0; --weight) text += DigitAt(number, weight);
  }
  if (d > 0) {
    text += '.';
    for (long weight = -1; weight >= -d; --weight) text += DigitAt(number, weight);
  }
  return Padded(text, w);
}

namespace {

// The shortcut. Below 2^120 the first rounding leaves q x 10^s with q below
// 2 x 10^18 and s from -17 to 18; q comes from one 128-bit product and shift
// (s <= 0) or one 128-bit division (s > 0), and the second rounding is a
// division of q by a power of ten. Enough decimals for any result; more go
// the exact way.
__extension__ typedef unsigned __int128 Wide;
constexpr int FastDecimals = 40;
constexpr int FastTextSize = 1 + 37 + 1 + FastDecimals;  // sign, 2^120 has 37 digits, point

// Rounds numerator / divisor to an integer, ties to even.
std::uint64_t DivideToEven(Wide numerator, Wide divisor) {
  Wide quotient = numerator / divisor;
  Wide twice = (numerator - quotient * divisor) * 2;
  if (twice > divisor || (twice == divisor && (quotient & 1) != 0)) ++quotient;
  return static_cast<std::uint64_t>(quotient);
}

char* PutZeros(char* at, long count) {
  for (; count > 0; --count) *at++ = '0';
  return at;
}

// Writes the sign and digits of v with d decimals into text (FastTextSize
// bytes) and returns their count; -1 when v is not finite, not in the
// canonical encoding (the arithmetic makes no other), at or above 2^120, or d
// is outside 0 to FastDecimals.
int FastFixed(char* text, long double v, int d) {
  if (d < 0 || d > FastDecimals) return -1;
  std::uint64_t mantissa;
  std::uint16_t signAndExponent;
  SplitEncoding(v, mantissa, signAndExponent);
  int biased = signAndExponent & 0x7FFF;
  if (biased == 0x7FFF || (biased != 0) != (mantissa >> 63 != 0) || biased - 16383 >= 120) return -1;
  int exponent = (biased == 0 ? 1 : biased) - 16383 - 63;  // magnitude = mantissa x 2^exponent

  // First rounding: to q x 10^s, s = k - 17.
  std::uint64_t q = 0;
  int s = 0;
  if (mantissa != 0) {
    int power = exponent + 63 - __builtin_clzll(mantissa);
    long k = power < 4 ? 0 : DigitsOfPowerOfTwo(power) - 1;
    s = static_cast<int>(k) - 17;
    if (s <= 0) {
      // mantissa x 10^-s < 2^121, and exponent < 0 since magnitude < 2^60.
      Wide scaled = static_cast<Wide>(mantissa) * DecimalPowers[-s];
      int shift = -exponent;
      if (shift >= 123) {
        q = 0;  // below a quarter
      } else {
        Wide half = static_cast<Wide>(1) << (shift - 1);
        Wide rest = scaled & ((half << 1) - 1);
        q = static_cast<std::uint64_t>(scaled >> shift);
        if (rest > half || (rest == half && (q & 1) != 0)) ++q;
      }
    } else {
      Wide numerator = exponent >= 0 ? static_cast<Wide>(mantissa) << exponent : static_cast<Wide>(mantissa);
      Wide divisor = static_cast<Wide>(DecimalPowers[s]) << (exponent < 0 ? -exponent : 0);
      q = DivideToEven(numerator, divisor);
    }
  }

  // Second rounding: to r x 10^scale with scale >= -d, halves up.
  std::uint64_t r = q;
  int scale = s;
  if (s < -d) {
    std::uint64_t unit = DecimalPowers[-d - s];
    r = q / unit;
    if ((q % unit) * 2 >= unit) ++r;
    scale = -d;
  }

  char digits[20];
  int length = 0;
  for (std::uint64_t rest = r; rest != 0; rest /= 10) digits[length++] = static_cast<char>('0' + rest % 10);
  char* at = text;
  if (signAndExponent & 0x8000) *at++ = '-';
  int fraction = scale < 0 ? -scale : 0;  // digits of r after the point
  if (length <= fraction) {
    *at++ = '0';
  } else {
    for (int i = length; i > fraction; --i) *at++ = digits[i - 1];
    at = PutZeros(at, scale);
  }
  if (d > 0) {
    *at++ = '.';
    at = PutZeros(at, fraction - length);
    for (int i = length < fraction ? length : fraction; i > 0; --i) *at++ = digits[i - 1];
    at = PutZeros(at, d - fraction);
  }
  return static_cast<int>(at - text);
}

}  // namespace

long FormatFixedInto(char* out, long capacity, long double v, int w, int d) {
  char text[FastTextSize];
  int length = FastFixed(text, v, d);
  if (length < 0) {
    std::string exact = FormatFixedExact(v, w, d);
    long size = static_cast<long>(exact.size());
    if (size <= capacity) std::memcpy(out, exact.data(), exact.size());
    return size;
  }
  long padding = w > length ? w - length : 0;
  if (padding + length <= capacity) {
    std::memset(out, ' ', static_cast<std::size_t>(padding));
    std::memcpy(out + padding, text, static_cast<std::size_t>(length));
  }
  return padding + length;
}

std::string FormatFixed(long double v, int w, int d) {
  char buffer[128];
  long length = FormatFixedInto(buffer, sizeof buffer, v, w, d);
  if (length <= static_cast<long>(sizeof buffer)) return std::string(buffer, static_cast<std::size_t>(length));
  std::string text(static_cast<std::size_t>(length), ' ');
  FormatFixedInto(text.data(), length, v, w, d);
  return text;
}

void WriteFixed(long double v, int w, int d) {
  // Straight into the output queue; a text too long for the room (far beyond
  // any result of ordinary size) is formatted apart.
  constexpr long Room = 64;
  long length = FormatFixedInto(ReserveOutput(Room), Room, v, w, d);
  if (length <= Room)
    CommitOutput(length);
  else
    WriteText(FormatFixed(v, w, d));
}
