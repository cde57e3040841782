// Clock times: the form test and decimal hours against a reading of the rule
// of its own, from any bytes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/clock_time.h"

namespace {

// A field is taken as two digits, or one digit after a blank or a sign.
bool Field(const char* field, int& value) {
  const char* digits = "0123456789";
  if (field[1] == '\0' || std::strchr(digits, field[1]) == nullptr) return false;
  int low = field[1] - '0';
  if (field[0] != '\0' && std::strchr(digits, field[0]) != nullptr) {
    value = 10 * (field[0] - '0') + low;
    return true;
  }
  if (field[0] == ' ' || field[0] == '+') value = low;
  else if (field[0] == '-') value = -low;
  else return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  int hours = 0, minutes = 0, seconds = 0;
  bool form = size == 8 && text[2] == ':' && text[5] == ':' && Field(&text[0], hours) &&
              Field(&text[3], minutes) && Field(&text[6], seconds);
  if (HasClockTimeForm(text) != form) std::abort();
  if (size >= 2) {
    int value = 0;
    if (IsClockField(text[0], text[1]) != Field(&text[0], value)) std::abort();
  }
  if (form) {
    // In the program's order of evaluation, which decides the last unit.
    long double expected = (seconds / 60.0L + minutes) / 60.0L + hours;
    if (ClockTimeToHours(text) != expected) std::abort();
  }
  return 0;
}
