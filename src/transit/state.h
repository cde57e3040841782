// The one process-wide record of the evaluation and the constants that the
// whole evaluation shares. The procedures that fill and read it are declared
// one concern a header beside it: setup.h, sun_and_sites.h, measurement.h,
// parallax.h, report.h and program.h; the headings and labels in
// text_table.h, the start answers in start_answers.h.
#pragma once

#include <string>

#include "geometry/vectors.h"

/// pi/180 as the nearest extended value.
inline constexpr long double DegToRad = 0.017453292519943295769L;
/// 2 pi as the nearest extended value; sidereal angles above it are reduced once.
inline constexpr long double TwoPi = 6.283185307179586477L;
/// Sidereal angle gained per unit of solar-time angle.
inline constexpr long double SiderealRate = 1.0027379093L;

/// Everything entered, derived and remembered; angles in radians.
struct TransitStateRecord {
  // Entered once, by EnterSunAndSites.
  long double SunRightAscension = 0;
  long double SunDeclination = 0;
  long double SunRadius = 0;           // angular radius
  long double SiderealTimeAtZero = 0;  // Greenwich, 0h UT, as an angle
  long double SunDistance = 0;         // astronomical units
  long double PlanetDistanceRatio = 0;
  long double Site1Distance = 0;  // Earth radii
  long double Site1Latitude = 0;
  long double Site1Longitude = 0;  // east positive
  long double Site2Distance = 0;
  long double Site2Latitude = 0;
  long double Site2Longitude = 0;

  // Entered for every measurement, by EnterMeasurement.
  long double ObservationTime = 0;  // UT as an angle
  long double X1 = 0, Y1 = 0;       // solar radii, then radians after ComputeParallax
  long double X2 = 0, Y2 = 0;

  // Derived by ComputeSunDirection and ComputeParallax.
  long double Site1SiderealAngle = 0;
  long double Site2SiderealAngle = 0;
  SphericalPoint SunPoint{};
  SphericalPoint Site1Point{};
  SphericalPoint Site2Point{};
  CartesianVector SunDirection{};
  CartesianVector Site1Position{};
  CartesianVector Site2Position{};
  CartesianVector Baseline{};
  long double BaselineAngle = 0;
  long double BaselineSine = 0;   // sin(BaselineAngle), for the parallax and the report
  long double Displacement = 0;   // arcseconds
  long double SolarParallax = 0;  // arcseconds

  // The remembered answers, one per question.
  std::string SunRightAscensionText;
  std::string SunDeclinationText;
  std::string SunRadiusText;
  std::string SiderealTimeAtZeroText;
  std::string SunDistanceText;
  std::string PlanetDistanceRatioText;
  std::string Site1DistanceText;
  std::string Site1LatitudeText;
  std::string Site1LongitudeText;
  std::string Site2DistanceText;
  std::string Site2LatitudeText;
  std::string Site2LongitudeText;
  std::string ObservationTimeText;
  std::string X1Text;
  std::string Y1Text;
  std::string X2Text;
  std::string Y2Text;

  // Measurements whose results block has been written in full.
  long ReportedMeasurements = 0;
};

/// The record itself; all zero and empty until SetupProgram runs.
extern TransitStateRecord TransitState;
