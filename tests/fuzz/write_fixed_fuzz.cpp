// The fixed-point form: the integer shortcut gives the same bytes as the
// exact big-number digits. Seven inputs in eight are steered into the
// shortcut's range (finite, from 2^-80 to below 2^120, 0 to 40 decimals),
// where its roundings happen; the eighth is any extended value, widths 0 to
// 63 and 0 to 45 decimals, mostly the exact path's alone and up to a hundred
// times slower.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/write_fixed.h"

namespace {

constexpr int ExtendedBias = 16383;

// Byte 0 chooses. The steered value is sign (byte 0's bit 7) x significand
// (bytes 1-8, leading bit set, its lowest byte 12 % 64 bits cleared, so that
// ties and short decimals come up) x 2^(byte 9 % 200 - 80 - 63); the other
// is bytes 1-10 as they are.
long double Decode(unsigned char* bytes, int& width, int& decimals) {
  long double value = 0;
  if (bytes[0] % 8 == 0) {
    // Byte 0's bit 4 keeps the leading bit as given: the encodings that the
    // arithmetic never makes, which both paths write by the exact digits.
    if ((bytes[0] & 0x10) == 0) {
      bool biased = bytes[9] != 0 || (bytes[10] & 0x7F) != 0;
      bytes[8] = static_cast<unsigned char>((bytes[8] & 0x7F) | (biased ? 0x80 : 0));
    }
    std::memcpy(&value, bytes + 1, 10);
    width = bytes[11] % 64;
    decimals = bytes[12] % 46;
    return value;
  }
  std::uint64_t significand;
  std::memcpy(&significand, bytes + 1, 8);
  int cleared = bytes[12] % 64;
  significand = (significand >> cleared << cleared) | (1ULL << 63);
  std::uint16_t signAndExponent = static_cast<std::uint16_t>(ExtendedBias + bytes[9] % 200 - 80);
  if (bytes[0] & 0x80) signAndExponent |= 0x8000;
  unsigned char encoding[10];
  std::memcpy(encoding, &significand, 8);
  std::memcpy(encoding + 8, &signAndExponent, 2);
  std::memcpy(&value, encoding, 10);
  width = bytes[10] % 64;
  decimals = bytes[11] % 41;
  return value;
}

// What the exact path gives. Below 2^-160 (subnormals included, whose exact
// digits take the longest) every value shows as zero with its sign, so that
// text is known without them.
std::string Expected(long double value, int width, int decimals) {
  long double magnitude = value < 0 ? -value : value;
  if (!(magnitude < 0x1p-160L)) return FormatFixedExact(value, width, decimals);
  std::string text = std::signbit(value) ? "-0" : "0";
  if (decimals > 0) text += "." + std::string(static_cast<std::size_t>(decimals), '0');
  if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned char bytes[13] = {};
  std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
  int width = 0, decimals = 0;
  long double value = Decode(bytes, width, decimals);
  std::string fast = FormatFixed(value, width, decimals);
  if (fast != Expected(value, width, decimals)) std::abort();
  char buffer[160];
  long length = FormatFixedInto(buffer, sizeof buffer, value, width, decimals);
  if (length != static_cast<long>(fast.size()) || fast.compare(0, fast.size(), buffer, fast.size()) != 0) std::abort();
  return 0;
}
