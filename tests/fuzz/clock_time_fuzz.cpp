// Clock times: the form test, and decimal hours from any field bytes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/clock_time.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  bool form = HasClockTimeForm(text);
  if (form != (size == 8 && text[2] == ':' && text[5] == ':')) std::abort();
  if (size >= 2) {
    int field = ClockFieldValue(text[0], text[1]);
    if (field < -9 || field > 99) std::abort();
  }
  if (form) {
    long double hours = ClockTimeToHours(text);
    if (!std::isfinite(hours) || hours < -9.0L - 9.0L / 60 - 9.0L / 3600 || hours > 99 + 99.0L / 60 + 99.0L / 3600)
      std::abort();
  }
  return 0;
}
