// Clock times hh:mm:ss: the form test and the conversion to decimal hours.
#pragma once

#include <string>

/// Returns true when the two characters are a field that is taken: two
/// decimal digits, or a blank, "+" or "-" followed by one decimal digit.
bool IsClockField(char first, char second);

/// Returns true when the text is exactly 8 characters with ":" as its 3rd and
/// 6th and a field that is taken at characters 1-2, 4-5 and 7-8.
bool HasClockTimeForm(const std::string& text);

/// Returns the whole number of a field that is taken: 0 to 99 for two digits,
/// the digit after a blank or "+", its negative after "-"; any other pair
/// gives 0.
int ClockFieldValue(char first, char second);

/// Returns hours + (minutes + seconds / 60) / 60 in extended precision for a
/// text of the clock-time form; the fields are not checked for range.
long double ClockTimeToHours(const std::string& text);
