/*
 * Checks the geometry behind the solar parallax on the global TransitState. One session on empty
 * input computes the worked observation from the start answers. The later tests take that state
 * from Prepared, change single fields, call ComputeParallax again and read the results from the
 * same record. Edits therefore belong between those two calls, because each session resets the
 * record.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "console/clock_time.h"
#include "console/number_syntax.h"
#include "session.h"
#include "transit/parallax.h"
#include "transit/start_answers.h"
#include "transit/state.h"

namespace {

// The number of a start answer, as the dialogue reads it.
long double Typed(const char* answer) {
  long double value = 0;
  EXPECT_TRUE(TextToExtended(answer, value)) << answer;
  return value;
}

// Seven significant digits of the worked default observation.
void ExpectSeven(long double actual, double expected, const char* what) {
  // Relative tolerance: an expected 8.940509 allows about 4.5 units in the seventh digit, 1.031480
  // only about half a unit. The abs keeps it positive for negative components.
  double tolerance = std::abs(expected) * 5e-7;
  EXPECT_NEAR(static_cast<double>(actual), expected, tolerance) << what;
}

TEST(Parallax, StartDefaultsGiveTheWorkedObservation) {
  SessionResult session = RunSession("", 1);
  ASSERT_EQ(session.ExitCode, -1) << session.Error;
  const TransitStateRecord& s = TransitState;
  const ObservationAnswers& a = StartAnswers;
  // These comparisons are exact, so the order of operations matters: regrouping the factors could
  // change the last bit and fail the test.
  EXPECT_EQ(s.SunRightAscension, Typed(a.SunRightAscension) * DegToRad);
  EXPECT_EQ(s.SunDeclination, Typed(a.SunDeclination) * DegToRad);
  EXPECT_EQ(s.SunRadius, Typed(a.SunRadius) / 60 * DegToRad);
  // One hour of clock time is 15 degrees of rotation, so 14:30:00 would become 217.5 degrees
  // before the step to radians.
  EXPECT_EQ(s.SiderealTimeAtZero, ClockTimeToHours(a.SiderealTimeAtZero) * 15 * DegToRad);
  EXPECT_EQ(s.ObservationTime, ClockTimeToHours(a.ObservationTime) * 15 * DegToRad);
  EXPECT_EQ(s.X1, Typed(a.X1) * s.SunRadius);
  ExpectSeven(s.SunDirection.X, -0.6604373, "SunDirection.X");
  ExpectSeven(s.SunDirection.Y, -0.6889383, "SunDirection.Y");
  ExpectSeven(s.SunDirection.Z, -0.2986411, "SunDirection.Z");
  ExpectSeven(s.Site1SiderealAngle, 4.847000, "Site1SiderealAngle");
  ExpectSeven(s.Site2SiderealAngle, 3.659077, "Site2SiderealAngle");
  EXPECT_EQ(s.Site2Point.Radius, 1.0L);
  ExpectSeven(s.Site1Position.X, 0.08193289, "Site1Position.X");
  ExpectSeven(s.Site1Position.Y, -0.6049817, "Site1Position.Y");
  ExpectSeven(s.Site1Position.Z, 0.7920127, "Site1Position.Z");
  ExpectSeven(s.Site2Position.X, -0.7336145, "Site2Position.X");
  ExpectSeven(s.Site2Position.Y, -0.4175925, "Site2Position.Y");
  ExpectSeven(s.Site2Position.Z, -0.5361215, "Site2Position.Z");
  ExpectSeven(s.Baseline.Length, 1.569768, "Baseline.Length");
  ExpectSeven(s.Baseline.X, -0.8155474, "Baseline.X");
  ExpectSeven(s.Baseline.Y, 0.1873892, "Baseline.Y");
  ExpectSeven(s.Baseline.Z, -1.328134, "Baseline.Z");
  ExpectSeven(s.BaselineAngle, 1.031480, "BaselineAngle");
  ExpectSeven(s.Displacement, 5.650192, "Displacement");
  ExpectSeven(s.SolarParallax, 8.940509, "SolarParallax");
}

TEST(Parallax, RepeatedMeasurementGivesTheSameValues) {
  RunSession("", 1);
  // Copied out, because the next session clears TransitState.
  long double first = TransitState.SolarParallax;
  // Blank lines keep the offered answers, so the second measurement works from what the first left
  // behind. Converting or scaling an answer twice would change the result.
  RunSession("\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n", 2);
  EXPECT_EQ(TransitState.ReportedMeasurements, 2);
  EXPECT_EQ(TransitState.SolarParallax, first);
}

// Starts from the worked observation and lets a test change the sites.
TransitStateRecord& Prepared() {
  RunSession("", 1);
  TransitStateRecord& s = TransitState;
  // A finished session leaves X1 multiplied by SunRadius, as the first test shows. The typed
  // values go back in so that the next ComputeParallax does not start from scaled ones.
  s.X1 = Typed(StartAnswers.X1);
  s.Y1 = Typed(StartAnswers.Y1);
  s.X2 = Typed(StartAnswers.X2);
  s.Y2 = Typed(StartAnswers.Y2);
  return s;
}

TEST(Parallax, GeocentreOnlyForAnExactZeroProduct) {
  // s refers to the global record itself, so the later s = Prepared() is a self-assignment and the
  // call alone does the reset.
  TransitStateRecord& s = Prepared();
  s.Site2Latitude = 0;
  ComputeParallax();
  EXPECT_EQ(s.Site2Point.Radius, 0.0L);
  // With site 2 at the centre, the baseline is just site 1's distance of one Earth radius.
  EXPECT_NEAR(static_cast<double>(s.Baseline.Length), 1.0, 1e-15);

  // A product well below one degree (in radians) keeps the site in place.
  s = Prepared();
  s.Site2Latitude = 1e-6L;
  ComputeParallax();
  EXPECT_NE(s.Site2Latitude * s.Site2SiderealAngle, 0.0L);
  EXPECT_EQ(s.Site2Point.Radius, 1.0L);

  // An angle of exactly 0: longitude cancels the sidereal time at time 0.
  s = Prepared();
  s.ObservationTime = 0;
  // The latitude is not zero here, so the zero product comes from the angle alone: (S + -S) + 0 is
  // exactly 0.
  s.Site2Longitude = -s.SiderealTimeAtZero;
  ComputeParallax();
  EXPECT_EQ(s.Site2SiderealAngle, 0.0L);
  EXPECT_EQ(s.Site2Point.Radius, 0.0L);
}

TEST(Parallax, Site2FixedInSpaceFromTwoEarthRadii) {
  TransitStateRecord& s = Prepared();
  // 2.0 is the first distance at which the longitude alone is the angle; 1.999 below still adds
  // sidereal time and rotation.
  s.Site2Distance = 2.0L;
  s.Site2Longitude = 1.25L;
  ComputeParallax();
  EXPECT_EQ(s.Site2SiderealAngle, 1.25L);
  s = Prepared();
  s.Site2Distance = 1.999L;
  s.Site2Longitude = 1.25L;
  ComputeParallax();
  // The additions are grouped as in the computation, since another grouping could round
  // differently.
  EXPECT_EQ(s.Site2SiderealAngle, (s.SiderealTimeAtZero + 1.25L) + s.ObservationTime * SiderealRate);
  // Site 1 always turns, whatever its distance.
  s = Prepared();
  s.Site1Distance = 60;
  ComputeParallax();
  EXPECT_EQ(s.Site1SiderealAngle, (s.SiderealTimeAtZero + s.Site1Longitude) + s.ObservationTime * SiderealRate);
}

TEST(Parallax, SiderealAngleReducedOnce) {
  struct Case {
    long double Angle, Reduced;
  };
  // TwoPi is subtracted at most once, and only from an angle above it. 13.0 becomes about 6.717,
  // still more than a full turn, while TwoPi itself and -1.0 stay as they are.
  const Case cases[] = {
      {TwoPi, TwoPi},
      {std::nextafter(TwoPi, 10.0L), std::nextafter(TwoPi, 10.0L) - TwoPi},
      {13.0L, 13.0L - TwoPi},
      {-1.0L, -1.0L},
  };
  for (const Case& c : cases) {
    TransitStateRecord& s = Prepared();
    s.ObservationTime = 0;
    s.SiderealTimeAtZero = 0;
    s.Site1Longitude = c.Angle;
    // Distance 3 sends site 2 through the fixed branch while site 1 uses the turning one, so both
    // are checked for the same reduction.
    s.Site2Distance = 3;
    s.Site2Longitude = c.Angle;
    ComputeParallax();
    EXPECT_EQ(s.Site1SiderealAngle, c.Reduced) << static_cast<double>(c.Angle);
    EXPECT_EQ(s.Site2SiderealAngle, c.Reduced) << static_cast<double>(c.Angle);
  }
}

TEST(Parallax, RatioEqualToSunDistanceGivesZero) {
  TransitStateRecord& s = Prepared();
  s.PlanetDistanceRatio = s.SunDistance;
  ComputeParallax();
  EXPECT_EQ(s.SolarParallax, 0.0L);
}

}  // namespace
