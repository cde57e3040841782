// The x87 unit: the 80-bit extended type and the unit's own transcendental
// instructions, so that every x86 build prints the same bytes.
#pragma once

#include <limits>

#if !defined(__x86_64__) && !defined(__i386__)
#error "transit computes with the x87 unit of an x86 processor and cannot be built here"
#endif

static_assert(std::numeric_limits<long double>::digits == 64 &&
                  std::numeric_limits<long double>::max_exponent == 16384,
              "transit needs long double to be the 80-bit x87 extended type "
              "(64-bit significand); this compiler or platform does not provide it");

/// Returns the sine of x (radians) as the fsin instruction gives it.
long double X87Sine(long double x);

/// Returns the cosine of x (radians) as the fcos instruction gives it.
long double X87Cosine(long double x);

/// Returns arctan(x) in (-pi/2, pi/2), computed by fpatan as arctan(x / 1).
long double X87ArcTangent(long double x);

/// Sets the sine and the cosine of x (radians) by one fsincos, bit for bit
/// what fsin and fcos give; an argument of 2^63 or more in magnitude, which
/// fsincos leaves in place, goes to fsin and fcos, which return it unchanged.
void X87SineAndCosine(long double x, long double& sine, long double& cosine);

/// Returns the square root of x by fsqrt; a negative x is an invalid operation.
long double X87SquareRoot(long double x);

/// Returns x once any fault of the operations that gave it has been raised.
/// The unit reports a fault only at its next instruction, which can come
/// after bytes queued meanwhile when the value stays in a register.
long double X87Settled(long double x);
