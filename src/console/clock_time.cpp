#include "console/clock_time.h"

namespace {

int DigitValue(char character) { return character >= '0' && character <= '9' ? character - '0' : -1; }

int HexDigitValue(char character) {
  if (character >= 'A' && character <= 'F') return character - 'A' + 10;
  if (character >= 'a' && character <= 'f') return character - 'a' + 10;
  return DigitValue(character);
}

}  // namespace

bool HasClockTimeForm(const std::string& text) { return text.size() == 8 && text[2] == ':' && text[5] == ':'; }

int ClockFieldValue(char first, char second) {
  int high = DigitValue(first);
  int low = DigitValue(second);
  if (high >= 0) return low >= 0 ? high * 10 + low : high;
  if (low >= 0 && (first == ' ' || first == '+')) return low;
  if (low >= 0 && first == '-') return -low;
  if ((first == '$' || first == 'x' || first == 'X') && HexDigitValue(second) >= 0) return HexDigitValue(second);
  return 0;
}

long double ClockTimeToHours(const std::string& text) {
  long double hours = ClockFieldValue(text[0], text[1]);
  long double minutes = ClockFieldValue(text[3], text[4]);
  long double seconds = ClockFieldValue(text[6], text[7]);
  return (seconds / 60 + minutes) / 60 + hours;
}
