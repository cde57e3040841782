#include "geometry/vectors.h"

#include <cstring>

#include "platform/x87.h"

namespace {

// The cosine and sine of the last two latitudes and of the last two
// longitudes. A site's latitude stays the same from one measurement to the
// next, and so do the longitudes (sidereal angles) when the time does; the
// instructions are slow, and they give the same bits for the same argument,
// so keeping them changes no result. Arguments are compared bit for bit (-0
// is not +0).
struct AngleTerms {
  long double Angle;
  long double Cosine;
  long double Sine;
  bool Filled;
};
struct KeptTerms {
  AngleTerms Slots[2];
  int Next;
};
KeptTerms Latitudes;
KeptTerms Longitudes;

const AngleTerms& TermsOf(KeptTerms& kept, long double angle) {
  for (const AngleTerms& slot : kept.Slots)
    if (slot.Filled && std::memcmp(&slot.Angle, &angle, 10) == 0) return slot;
  AngleTerms& slot = kept.Slots[kept.Next];
  kept.Next = 1 - kept.Next;
  slot.Angle = angle;
  slot.Cosine = X87Cosine(angle);
  slot.Sine = X87Sine(angle);
  slot.Filled = true;
  return slot;
}

}  // namespace

void SphericalToCartesian(SphericalPoint point, CartesianVector& result) {
  const AngleTerms& latitude = TermsOf(Latitudes, point.Latitude);
  const AngleTerms& longitude = TermsOf(Longitudes, point.Longitude);
  long double t = point.Radius * latitude.Cosine;
  result.X = longitude.Cosine * t;
  result.Y = longitude.Sine * t;
  result.Z = latitude.Sine * point.Radius;
  result.Length = point.Radius;
}

void VectorDifference(CartesianVector a, CartesianVector b, CartesianVector& result) {
  result.X = a.X - b.X;
  result.Y = a.Y - b.Y;
  result.Z = a.Z - b.Z;
  result.Length = X87SquareRoot((result.X * result.X + result.Y * result.Y) + result.Z * result.Z);
}

long double DotProduct(const CartesianVector& a, const CartesianVector& b) {
  return (a.X * b.X + a.Y * b.Y) + a.Z * b.Z;
}
