// Clock times hh:mm:ss: the form test and the conversion to decimal hours.
#pragma once

#include <string>

/// Returns true when the text is exactly 8 characters with ":" as its 3rd and 6th.
bool HasClockTimeForm(const std::string& text);

/// Returns the whole number of a two-character field: both digits give 0-99;
/// a digit and another character give that digit; blank or "+" then a digit
/// gives the digit, "-" then a digit its negative; "$", "x" or "X" then a
/// hexadecimal digit gives its value; any other pair gives 0.
int ClockFieldValue(char first, char second);

/// Returns hours + (minutes + seconds / 60) / 60 in extended precision for a
/// text of the clock-time form; the fields are not checked for range.
long double ClockTimeToHours(const std::string& text);
