#include "platform/x87.h"

// Each routine is one instruction on the value in st(0) (the sine and cosine
// together fall back to two beyond 2^63). They are kept out of
// line so that a fault's instruction address points here, at the instruction.

long double X87Sine(long double x) {
  long double result;
  __asm__("fsin" : "=t"(result) : "0"(x));
  return result;
}

long double X87Cosine(long double x) {
  long double result;
  __asm__("fcos" : "=t"(result) : "0"(x));
  return result;
}

void X87SineAndCosine(long double x, long double& sine, long double& cosine) {
  if (!(x < 0x1p63L && x > -0x1p63L)) {
    sine = X87Sine(x);
    cosine = X87Cosine(x);
    return;
  }
  // fsincos: st(0) := cos(x), and sin(x) pushed below it into st(1).
  __asm__("fsincos" : "=t"(cosine), "=u"(sine) : "0"(x));
}

long double X87ArcTangent(long double x) {
  long double result;
  // fpatan: st(1) := arctan(st(1) / st(0)), then pop; st(0) holds 1.
  __asm__("fpatan" : "=t"(result) : "0"(1.0L), "u"(x) : "st(1)");
  return result;
}

long double X87SquareRoot(long double x) {
  long double result;
  __asm__("fsqrt" : "=t"(result) : "0"(x));
  return result;
}

long double X87Settled(long double x) {
  __asm__ volatile("fwait" : "+t"(x));
  return x;
}
