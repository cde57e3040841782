#include "platform/x87.h"

// Each routine is one instruction on the value in st(0). They are kept out of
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
