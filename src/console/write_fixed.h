// The fixed-point form in which the results are written.
#pragma once

#include <string>

/// Returns v in a field of at least w characters with d decimals: the
/// magnitude is first rounded to about 18 significant digits (ties to even),
/// then to d decimals (halves away from zero); a set sign bit gives "-" (also
/// for -0); from 2^120 on the exponent form " d.ddE+dddd" with w - 8 digits
/// (2 to 18); "+Inf", "-Inf", "Nan" for the non-finite. A longer text is
/// returned whole.
std::string FormatFixed(long double v, int w, int d);

/// Returns the length of FormatFixed(v, w, d) and writes that text to out
/// when it fits in capacity bytes; when it does not, out is left untouched.
/// No terminating zero is written.
long FormatFixedInto(char* out, long capacity, long double v, int w, int d);

/// Returns FormatFixed(v, w, d) always by the exact decimal expansion of v
/// in big-number digits, the path that FormatFixed shortcuts with 64- and
/// 128-bit integers for values below 2^120.
std::string FormatFixedExact(long double v, int w, int d);

/// Writes FormatFixed(v, w, d) to standard output, without a line end,
/// formatted straight into the output queue.
void WriteFixed(long double v, int w, int d);
