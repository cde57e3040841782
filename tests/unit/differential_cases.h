// The size of the differential tests: a million random cases unless the
// environment's TRANSIT_DIFFERENTIAL_CASES says otherwise (the sanitizer
// build runs fewer).
#pragma once

#include <cstdlib>

/// Returns the number of random cases a differential test runs.
inline long DifferentialCases() {
  const char* text = std::getenv("TRANSIT_DIFFERENTIAL_CASES");
  long count = text != nullptr ? std::atol(text) : 0;
  return count > 0 ? count : 1000000;
}
