#include "geometry/vectors.h"

#include <cstring>

#include "platform/x87.h"

namespace {

// The cosine and sine of the last two latitudes. A site's latitude stays the
// same from one measurement to the next, and the instructions are slow; the
// instructions give the same bits for the same argument, so keeping them
// changes no result. Arguments are compared bit for bit (-0 is not +0).
struct LatitudeTerms {
  long double Latitude;
  long double Cosine;
  long double Sine;
  bool Filled;
};
LatitudeTerms Kept[2];
int NextKept = 0;

const LatitudeTerms& TermsOf(long double latitude) {
  for (const LatitudeTerms& kept : Kept)
    if (kept.Filled && std::memcmp(&kept.Latitude, &latitude, 10) == 0) return kept;
  LatitudeTerms& slot = Kept[NextKept];
  NextKept = 1 - NextKept;
  slot.Latitude = latitude;
  slot.Cosine = X87Cosine(latitude);
  slot.Sine = X87Sine(latitude);
  slot.Filled = true;
  return slot;
}

}  // namespace

void SphericalToCartesian(SphericalPoint point, CartesianVector& result) {
  const LatitudeTerms& latitude = TermsOf(point.Latitude);
  long double t = point.Radius * latitude.Cosine;
  result.X = X87Cosine(point.Longitude) * t;
  result.Y = X87Sine(point.Longitude) * t;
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
