// The one number syntax of every question: blanks, an optional sign, decimal
// digits with at most one point (both sides optional), an optional exponent.
#pragma once

#include <string>

/// Returns true when the whole text fits the number syntax and its value lies
/// within the extended range; value then holds the nearest extended number
/// (an underflow gives 0 or a subnormal). On false value is not to be used.
bool TextToExtended(const std::string& text, long double& value);
