// The number syntax with the comma repair: accepted exactly when the text has
// the form blanks, sign, digits with at most one point, exponent; and then
// the value is the C library's nearest extended value of the same text, and
// the shortcut gives the same answer and bits as the exact conversion.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/number_syntax.h"

namespace {

// The syntax, written as a plain scan of its own.
bool FitsSyntax(const std::string& text, bool& mantissaHasDigit) {
  size_t at = text.find_first_not_of(' ');
  if (at == std::string::npos) return false;
  if (text[at] == '+' || text[at] == '-') ++at;
  if (at == text.size()) return false;
  size_t points = 0;
  mantissaHasDigit = false;
  for (; at < text.size() && (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '.'); ++at) {
    points += text[at] == '.';
    mantissaHasDigit = mantissaHasDigit || text[at] != '.';
  }
  if (points > 1) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    size_t digits = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    if (at == digits) return false;
  }
  return at == text.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (char& character : text)
    if (character == ',') character = '.';
  long double value = 0;
  bool accepted = TextToExtended(text, value);
  long double exact = 0;
  if (TextToExtendedExact(text, exact) != accepted) std::abort();
  if (accepted && std::memcmp(&value, &exact, 10) != 0) std::abort();
  bool mantissaHasDigit = false;
  bool fits = FitsSyntax(text, mantissaHasDigit);
  if (accepted && !fits) std::abort();
  if (accepted && std::isinf(value)) std::abort();
  if (fits && mantissaHasDigit && size < 200) {
    long double expected = std::strtold(text.c_str(), nullptr);
    if (accepted != !std::isinf(expected)) std::abort();
    if (accepted && std::memcmp(&value, &expected, 10) != 0) std::abort();
  }
  if (fits && !mantissaHasDigit && (!accepted || value != 0)) std::abort();
  return 0;
}
