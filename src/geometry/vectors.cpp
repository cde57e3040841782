#include "geometry/vectors.h"

#include "platform/x87.h"

void SphericalToCartesian(SphericalPoint point, CartesianVector& result) {
  long double t = point.Radius * X87Cosine(point.Latitude);
  result.X = X87Cosine(point.Longitude) * t;
  result.Y = X87Sine(point.Longitude) * t;
  result.Z = X87Sine(point.Latitude) * point.Radius;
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
