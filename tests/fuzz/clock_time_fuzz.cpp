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
    // The bounds are the fields at their extremes, summed in the program's
    // order: a different order rounds differently in the last unit.
    const long double lowest = (-9.0L / 60 + -9.0L) / 60 + -9.0L;
    const long double highest = (99.0L / 60 + 99.0L) / 60 + 99.0L;
    if (!std::isfinite(hours) || hours < lowest || hours > highest) std::abort();
  }
  return 0;
}
