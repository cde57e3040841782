// The fixed-point form: the integer shortcut gives the same bytes as the
// exact big-number digits for any ten bytes of an extended value (encodings
// that the arithmetic never makes included), widths 0 to 63 and 0 to 45 decimals.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/write_fixed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned char bytes[12] = {};
  std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
  long double value = 0;
  std::memcpy(&value, bytes, 10);
  int width = bytes[10] % 64;
  int decimals = bytes[11] % 46;
  std::string fast = FormatFixed(value, width, decimals);
  if (fast != FormatFixedExact(value, width, decimals)) std::abort();
  char buffer[160];
  long length = FormatFixedInto(buffer, sizeof buffer, value, width, decimals);
  if (length != static_cast<long>(fast.size()) || fast.compare(0, fast.size(), buffer, fast.size()) != 0) std::abort();
  return 0;
}
