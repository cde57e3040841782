/*
 * Checks the vector functions and ArcCosine on extended values. Hand-computed cases use exact
 * equality, the sine and cosine pair is compared bit by bit with the single functions over fixed
 * and random angles, and arguments outside -1 to 1 must end the process with a fault report.
 */
#include "geometry/arc_cosine.h"
#include "geometry/vectors.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "console/oem_text.h"
#include "differential_cases.h"
#include "platform/faults.h"
#include "platform/x87.h"

namespace {

TEST(SphericalToCartesian, Cases) {
  CartesianVector v{};
  SphericalToCartesian({2, 0, 0}, v);
  EXPECT_EQ(v.Length, 2);
  EXPECT_EQ(v.X, 2);
  EXPECT_EQ(v.Y, 0);
  EXPECT_EQ(v.Z, 0);
  SphericalToCartesian({-1, 0, 0}, v);
  EXPECT_EQ(v.Length, -1);
  EXPECT_EQ(v.X, -1);
  // With length 0 the angles must not matter; EXPECT_EQ takes -0 for 0, so the sign of a zero is
  // left open.
  SphericalToCartesian({0, 1.234L, -0.5L}, v);
  EXPECT_EQ(v.Length, 0);
  EXPECT_EQ(v.X, 0);
  EXPECT_EQ(v.Y, 0);
  EXPECT_EQ(v.Z, 0);
  SphericalToCartesian({1, 0.3L, 0.4L}, v);
  // Compared exactly, so the grouping counts: length times one cosine first, then the other.
  EXPECT_EQ(v.X, std::cos(0.3L) * (1 * std::cos(0.4L)));
  EXPECT_NEAR(static_cast<double>(v.Z), std::sin(0.4), 1e-15);
}

// SphericalToCartesian takes both terms of an angle from one fsincos; they
// must be the bits of fsin and fcos, around the 2^63 bound where fsincos
// gives up, at both zeros, subnormal, huge and ordinary angles.
TEST(SphericalToCartesian, SineAndCosineTogetherAreTheInstructionsBits) {
  std::vector<long double> angles = {0.0L, -0.0L, 1e-4940L, -1e-4940L, 0x1p63L, -0x1p63L,
                                     std::nextafter(0x1p63L, 0.0L), -std::nextafter(0x1p63L, 0.0L), 1e4000L,
                                     3.1415926535897932385L, 1.5707963267948966193L, 6.283185307179586477L};
  std::mt19937_64 random(20261222);
  // Even cases scale a 64-bit integer by 2^-130 to 2^9, reaching past 2^63; odd cases stay between
  // -7 and 7.
  for (long i = 0; i < DifferentialCases(); ++i) {
    long double angle = i % 2 == 0 ? std::ldexp(static_cast<long double>(random()), static_cast<int>(random() % 140) - 130)
                                   : static_cast<long double>(std::uniform_real_distribution<double>(-7, 7)(random));
    angles.push_back(random() % 2 == 0 ? angle : -angle);
  }
  // Ten bytes hold the value and the rest is padding; unlike ==, this tells -0 from 0.
  auto same = [](long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; };
  for (long double angle : angles) {
    long double sine, cosine;
    X87SineAndCosine(angle, sine, cosine);
    ASSERT_TRUE(same(sine, X87Sine(angle)) && same(cosine, X87Cosine(angle))) << Bits(angle);
  }
}

TEST(VectorDifference, LengthAndSign) {
  // The Length of a is 0 on purpose: the expected 3 is the root of 1 + 4 + 4, from the components
  // alone.
  CartesianVector a{0, 1, 2, 2}, zero{0, 0, 0, 0}, result{};
  VectorDifference(a, zero, result);
  EXPECT_EQ(result.Length, 3);
  VectorDifference(zero, a, result);
  EXPECT_EQ(result.Length, 3);
  EXPECT_EQ(result.X, -1);
  EXPECT_EQ(result.Y, -2);
  EXPECT_EQ(result.Z, -2);
  VectorDifference(a, a, result);
  EXPECT_EQ(result.Length, 0);
  EXPECT_EQ(result.X, 0);
}

TEST(VectorDifference, OutputMayBeAnInput) {
  CartesianVector a{9, 0.1L, 0.2L, 0.3L}, b{5, -0.7L, 0.11L, 2.5L}, separate{};
  // The separate result comes first, because the next call overwrites a.
  VectorDifference(a, b, separate);
  VectorDifference(a, b, a);
  EXPECT_EQ(a.Length, separate.Length);
  EXPECT_EQ(a.X, separate.X);
  EXPECT_EQ(a.Y, separate.Y);
  EXPECT_EQ(a.Z, separate.Z);
}

TEST(DotProduct, LengthsPlayNoPart) { EXPECT_EQ(DotProduct({5, 1, 2, 3}, {7, 4, 5, 6}), 32); }

TEST(ArcCosine, ExactPoints) {
  EXPECT_EQ(ArcCosine(0.0L), HalfPi);
  EXPECT_EQ(ArcCosine(-0.0L), HalfPi);
  EXPECT_EQ(ArcCosine(1.0L), 0.0L);
  EXPECT_EQ(ArcCosine(-1.0L), Pi);
  EXPECT_EQ(HalfPi, 1.5707963267948966193L);
}

TEST(ArcCosine, Thirds) {
  // This is the spacing of extended values from 1 to 2, where Pi / 3 lies. 2 * Pi / 3 is above 2,
  // where the spacing doubles, hence the bound of 8 instead of 4.
  const long double ulp = 0x1p-63L;
  EXPECT_NEAR(static_cast<double>((ArcCosine(0.5L) - Pi / 3) / ulp), 0.0, 4.0);
  EXPECT_NEAR(static_cast<double>((ArcCosine(-0.5L) - 2 * Pi / 3) / ulp), 0.0, 8.0);
}

TEST(ArcCosineDeathTest, MagnitudeAboveOne) {
  for (long double x : {1.5L, -1.5L, std::nextafter(1.0L, 2.0L), std::nextafter(-1.0L, -2.0L)}) {
    // The statement runs in a child process, which the fault ends; volatile keeps the unused
    // result from being optimised away.
    EXPECT_EXIT(
        {
          InstallFaultHandling(OemChar);
          volatile long double angle = ArcCosine(x);
          (void)angle;
        },
        testing::ExitedWithCode(1), "Exception ArithmeticInvalidOperation in Modul .* bei [0-9A-F]{8}\\.\n")
        << static_cast<double>(x);
  }
}

}  // namespace
