/*
 * Turns spherical points into rectangular vectors, subtracts and multiplies vectors, with sines,
 * cosines and roots taken from the x87 helpers.
 */
#include "geometry/vectors.h"

#include "platform/x87.h"

void SphericalToCartesian(SphericalPoint point, CartesianVector& result) {
  long double latitudeSine, latitudeCosine, longitudeSine, longitudeCosine;
  X87SineAndCosine(point.Latitude, latitudeSine, latitudeCosine);
  X87SineAndCosine(point.Longitude, longitudeSine, longitudeCosine);
  // Signed distance from the Z axis: Radius 2 at latitude 0 gives t = 2 and Z = 0.
  long double t = point.Radius * latitudeCosine;
  result.X = longitudeCosine * t;
  result.Y = longitudeSine * t;
  result.Z = latitudeSine * point.Radius;
  result.Length = point.Radius;
}

void VectorDifference(CartesianVector a, CartesianVector b, CartesianVector& result) {
  result.X = a.X - b.X;
  result.Y = a.Y - b.Y;
  result.Z = a.Z - b.Z;
  // Needs the three differences stored just above: 3, 4, 0 give 5.
  result.Length = X87SquareRoot((result.X * result.X + result.Y * result.Y) + result.Z * result.Z);
}

long double DotProduct(const CartesianVector& a, const CartesianVector& b) {
  return (a.X * b.X + a.Y * b.Y) + a.Z * b.Z;
}
