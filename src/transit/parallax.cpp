#include "transit/parallax.h"

#include "geometry/arc_cosine.h"
#include "geometry/vectors.h"
#include "platform/x87.h"
#include "transit/state.h"

namespace {

// Below this distance (Earth radii) site 2 turns with the Earth; from it on,
// it is a point fixed in the equatorial frame, given by its right ascension.
constexpr long double FixedInSpace = 2.0L;

long double TurnedWithEarth(long double longitude) {
  const TransitStateRecord& state = TransitState;
  return (state.SiderealTimeAtZero + longitude) + state.ObservationTime * SiderealRate;
}

// One subtraction only: an angle equal to 2 pi, one still above it after the
// subtraction, and a negative one stay as they are.
long double ReducedOnce(long double angle) { return angle > TwoPi ? angle - TwoPi : angle; }

}  // namespace

void ComputeSunDirection() {
  TransitStateRecord& state = TransitState;
  state.SunPoint = SphericalPoint{1.0L, state.SunRightAscension, state.SunDeclination};
  SphericalToCartesian(state.SunPoint, state.SunDirection);
}

void ComputeParallax() {
  TransitStateRecord& state = TransitState;
  state.X1 = state.X1 * state.SunRadius;
  state.Y1 = state.Y1 * state.SunRadius;
  state.X2 = state.X2 * state.SunRadius;
  state.Y2 = state.Y2 * state.SunRadius;

  state.Site1SiderealAngle = ReducedOnce(TurnedWithEarth(state.Site1Longitude));
  state.Site2SiderealAngle = ReducedOnce(state.Site2Distance >= FixedInSpace ? state.Site2Longitude
                                                                             : TurnedWithEarth(state.Site2Longitude));

  state.Site1Point = SphericalPoint{state.Site1Distance, state.Site1SiderealAngle, state.Site1Latitude};
  SphericalToCartesian(state.Site1Point, state.Site1Position);

  // Site 2 stands at the geocentre when its latitude or its angle is exactly
  // zero; any other product keeps the site where it was entered.
  long double product = state.Site2Latitude * state.Site2SiderealAngle;
  long double radius = product == 0 ? 0.0L : state.Site2Distance;
  state.Site2Point = SphericalPoint{radius, state.Site2SiderealAngle, state.Site2Latitude};
  SphericalToCartesian(state.Site2Point, state.Site2Position);

  VectorDifference(state.Site2Position, state.Site1Position, state.Baseline);
  state.BaselineAngle = ArcCosine(DotProduct(state.Baseline, state.SunDirection) / state.Baseline.Length);

  long double dx = state.X1 - state.X2;
  long double dy = state.Y1 - state.Y2;
  state.Displacement = X87SquareRoot(dx * dx + dy * dy) / DegToRad * 3600;

  state.BaselineSine = X87Sine(state.BaselineAngle);
  state.SolarParallax = (((state.Displacement / state.Baseline.Length) / state.BaselineSine) *
                         (state.SunDistance / state.PlanetDistanceRatio - 1)) *
                        state.SunDistance;
}
