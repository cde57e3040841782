#include "geometry/arc_cosine.h"

#include "platform/x87.h"

long double ArcCosine(long double x) {
  // The branch is decided first, so that a zero cosine divides nothing.
  if (x > 0) {
    long double s = x * x;
    long double r = 1 / s - 1;
    return X87ArcTangent(X87SquareRoot(r));
  }
  if (x == 0) return HalfPi;
  long double s = x * x;
  long double r = 1 / s - 1;
  return -X87ArcTangent(X87SquareRoot(r)) + Pi;
}
