// The one number syntax of every question: blanks, an optional sign, decimal
// digits with at most one point (both sides optional), an optional exponent.
#pragma once

#include <string_view>

/// Returns true when the whole text fits the number syntax and its value lies
/// within the extended range; value then holds the nearest extended number
/// (an underflow gives 0 or a subnormal). On false value is not to be used.
/// Short mantissas with small exponents, and exponents beyond any text's
/// digit count, take a shortcut that gives the same bits as
/// TextToExtendedExact.
bool TextToExtended(std::string_view text, long double& value);

/// Returns what TextToExtended returns, always by the exact conversion of the
/// whole digit string (which masks the arithmetic faults for its overflow).
bool TextToExtendedExact(std::string_view text, long double& value);
