// The two geometric records and the routines over them. Each routine copies
// its inputs before it writes its output, so the output may be an input.
#pragma once

/// A point by radius and two angles (radians); any values are accepted.
struct SphericalPoint {
  long double Radius;     // length unit of the caller; may be negative or zero
  long double Longitude;  // in the equatorial plane, from X toward Y
  long double Latitude;   // from the equatorial plane toward +Z
};

/// A rectangular vector with the length recorded by the routine that filled it.
struct CartesianVector {
  long double Length;  // stored, never recomputed; DotProduct ignores it
  long double X;
  long double Y;
  long double Z;
};

/// Rectangular form of a spherical point.
///
/// Given:  point   Radius, Longitude, Latitude (radians)
/// Returned: result  Length = Radius (sign kept), X = cos(lon) * t,
///                   Y = sin(lon) * t, Z = sin(lat) * Radius, t = Radius * cos(lat)
void SphericalToCartesian(SphericalPoint point, CartesianVector& result);

/// Difference a minus b with its Euclidean length.
///
/// Returned: result  components a - b; Length = sqrt((X*X + Y*Y) + Z*Z).
/// Notes: the Length fields of a and b are not used.
void VectorDifference(CartesianVector a, CartesianVector b, CartesianVector& result);

/// Returns (a.X*b.X + a.Y*b.Y) + a.Z*b.Z; the Length fields are not used.
long double DotProduct(const CartesianVector& a, const CartesianVector& b);
