// The inverse cosine from the arctangent and the square root.
#pragma once

/// Pi as the nearest extended value.
inline constexpr long double Pi = 3.1415926535897932385L;

/// Pi/2 as the nearest extended value, exactly half of Pi.
inline constexpr long double HalfPi = 1.5707963267948966193L;

static_assert(HalfPi * 2 == Pi, "half of pi must be exactly half of the pi constant");

/// Returns the angle in [0, pi] whose cosine is x.
///
/// Given:    x  the cosine; not clamped to [-1, 1]
/// Returned:    x > 0: arctan(sqrt(1/(x*x) - 1)); x = +-0: HalfPi;
///              x < 0: -arctan(sqrt(1/(x*x) - 1)) + Pi
/// Notes: a magnitude above 1 makes the square root an invalid operation,
///        which ends the program with the fault report.
long double ArcCosine(long double x);
