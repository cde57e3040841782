// What the differential tests share: their size, a million random cases
// unless the environment's TRANSIT_DIFFERENTIAL_CASES says otherwise (the
// sanitizer build runs fewer), and the bits of a value for their messages.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

/// Returns the number of random cases a differential test runs.
inline long DifferentialCases() {
  const char* text = std::getenv("TRANSIT_DIFFERENTIAL_CASES");
  long count = text != nullptr ? std::atol(text) : 0;
  return count > 0 ? count : 1000000;
}

/// Returns the ten bytes of an extended value in hexadecimal, sign and
/// exponent first, so that a message tells -0 from 0 and any two values apart.
inline std::string Bits(long double value) {
  unsigned char bytes[10];
  std::memcpy(bytes, &value, 10);
  static const char Hex[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 9; i >= 0; --i) text += {Hex[bytes[i] >> 4], Hex[bytes[i] & 15]};
  return text;
}
