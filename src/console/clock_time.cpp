/*
 * Checks a text for the form hh:mm:ss and turns it into decimal hours. HasClockTimeForm has to
 * come first, since ClockTimeToHours reads up to text[7] without looking at the length.
 */
#include "console/clock_time.h"

namespace {

bool IsDigit(char character) { return character >= '0' && character <= '9'; }

}  // namespace

bool IsClockField(char first, char second) {
  return IsDigit(second) && (IsDigit(first) || first == ' ' || first == '+' || first == '-');
}

bool HasClockTimeForm(const std::string& text) {
  return text.size() == 8 && text[2] == ':' && text[5] == ':' && IsClockField(text[0], text[1]) &&
         IsClockField(text[3], text[4]) && IsClockField(text[6], text[7]);
}

int ClockFieldValue(char first, char second) {
  if (!IsClockField(first, second)) return 0;
  int low = second - '0';
  if (IsDigit(first)) return (first - '0') * 10 + low;
  return first == '-' ? -low : low;
}

long double ClockTimeToHours(const std::string& text) {
  long double hours = ClockFieldValue(text[0], text[1]);
  long double minutes = ClockFieldValue(text[3], text[4]);
  long double seconds = ClockFieldValue(text[6], text[7]);
  // "01:30:36" gives (36 / 60 + 30) / 60 + 1 = 1.51. The sign belongs to its own field alone:
  // "-1:30:00" gives -0.5.
  return (seconds / 60 + minutes) / 60 + hours;
}
