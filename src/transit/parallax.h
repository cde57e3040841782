// The two computing procedures: the Sun's direction once, then the parallax
// of every measurement. All vectors lie in the equatorial frame: X toward
// right ascension 0, Y toward 90 degrees, Z toward the north pole.
#pragma once

/// Forms the Sun's unit vector, once, before the first measurement; entered
/// (finite) angles raise no fault.
///
/// Given:    SunRightAscension, SunDeclination  radians
/// Returned: SunPoint      (1, SunRightAscension, SunDeclination)
///           SunDirection  Length 1; X = cos(ra) cos(dec), Y = sin(ra) cos(dec),
///                         Z = sin(dec)
void ComputeSunDirection();

/// Places both sites at the observation time, forms the baseline and its
/// angle to the Sun, and derives the displacement and the solar parallax;
/// nothing is guarded, so the faults of the arithmetic end the program
/// (Notes 4).
///
/// Given (TransitState):
///   SunRadius                        the Sun's angular radius, radians
///   SiderealTimeAtZero               Greenwich sidereal time at 0h UT, radians
///   ObservationTime                  UT, radians
///   SunDistance                      astronomical units
///   PlanetDistanceRatio              pure number
///   Site1Distance, Site2Distance     Earth radii
///   Site1Latitude, Site2Latitude     radians
///   Site1Longitude, Site2Longitude   radians, east positive
///   X1, Y1, X2, Y2                   disc positions, solar radii
///   SunDirection                     from ComputeSunDirection
/// Returned (TransitState):
///   X1, Y1, X2, Y2                   the same positions, radians (x SunRadius)
///   Site1SiderealAngle, Site2SiderealAngle  each site's longitude in space, radians
///   Site1Point, Site2Point           the sites as spherical points
///   Site1Position, Site2Position     geocentric vectors, Earth radii
///   Baseline                         Site2Position - Site1Position, Earth radii
///   BaselineAngle, BaselineSine      its angle to SunDirection (0 to pi, radians), the sine
///   Displacement                     sqrt(dx*dx + dy*dy) / DegToRad x 3600, arcseconds
///   SolarParallax                    (((Displacement / Length) / BaselineSine)
///                                    x (SunDistance / PlanetDistanceRatio - 1)) x SunDistance,
///                                    arcseconds
/// Notes:
///   1) A sidereal angle is (SiderealTimeAtZero + longitude) + ObservationTime
///      x SiderealRate, less 2 pi once when it is above 2 pi. Site 1 always
///      turns so; site 2 from 2 Earth radii on keeps its right ascension.
///   2) Site 2 stands at the geocentre when its latitude times its sidereal
///      angle is exactly 0.
///   3) X1 to Y2 are scaled in place: EnterMeasurement sets them afresh
///      before every call.
///   4) Coincident sites, or a baseline along the Sun's direction whose cosine
///      rounds beyond 1, are an invalid operation; a cosine of exactly 1 or a
///      ratio of 0 a division by zero (invalid when its dividend is 0 too).
void ComputeParallax();
