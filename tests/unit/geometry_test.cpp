#include "geometry/arc_cosine.h"
#include "geometry/vectors.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "console/oem_text.h"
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
  SphericalToCartesian({0, 1.234L, -0.5L}, v);
  EXPECT_EQ(v.Length, 0);
  EXPECT_EQ(v.X, 0);
  EXPECT_EQ(v.Y, 0);
  EXPECT_EQ(v.Z, 0);
  SphericalToCartesian({1, 0.3L, 0.4L}, v);
  EXPECT_EQ(v.X, std::cos(0.3L) * (1 * std::cos(0.4L)));
  EXPECT_NEAR(static_cast<double>(v.Z), std::sin(0.4), 1e-15);
}

// The angles' kept sine and cosine against the instructions themselves, bit
// for bit, over runs that repeat, alternate and change latitudes and
// longitudes, with both zeros apart.
TEST(SphericalToCartesian, KeptAngleTermsGiveTheInstructionsBits) {
  std::mt19937_64 random(9);
  std::uniform_real_distribution<double> angle(-7, 7);
  std::vector<long double> angles;
  // Neighbours that must not share terms: both zeros, adjacent values.
  for (int turn = 0; turn < 10; ++turn)
    for (long double value : {0.0L, -0.0L, 0.91L, std::nextafter(0.91L, 1.0L), 1e-4000L, -1e-4000L})
      angles.push_back(value);
  // Two sites in turn, now and then another angle.
  std::vector<long double> others;
  for (int i = 0; i < 20; ++i) others.push_back(angle(random) / 3);
  for (int step = 0; step < 20000; ++step)
    angles.push_back(step % 7 == 6 ? others[random() % others.size()] : others[step % 2]);
  auto same = [](long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; };
  for (size_t step = 0; step < 2 * angles.size(); ++step) {
    // First the latitudes run through the angles with random longitudes,
    // then the longitudes with random latitudes.
    long double fixed = angles[step % angles.size()];
    long double other = static_cast<long double>(angle(random));
    bool latitudes = step < angles.size();
    SphericalPoint point{static_cast<long double>(angle(random)), latitudes ? other : fixed, latitudes ? fixed : other};
    CartesianVector v{};
    SphericalToCartesian(point, v);
    long double t = point.Radius * X87Cosine(point.Latitude);
    ASSERT_TRUE(same(v.X, X87Cosine(point.Longitude) * t)) << step;
    ASSERT_TRUE(same(v.Y, X87Sine(point.Longitude) * t)) << step;
    ASSERT_TRUE(same(v.Z, X87Sine(point.Latitude) * point.Radius)) << step;
  }
}

TEST(VectorDifference, LengthAndSign) {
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
  const long double ulp = 0x1p-63L;
  EXPECT_NEAR(static_cast<double>((ArcCosine(0.5L) - Pi / 3) / ulp), 0.0, 4.0);
  EXPECT_NEAR(static_cast<double>((ArcCosine(-0.5L) - 2 * Pi / 3) / ulp), 0.0, 8.0);
}

TEST(ArcCosineDeathTest, MagnitudeAboveOne) {
  for (long double x : {1.5L, -1.5L, std::nextafter(1.0L, 2.0L), std::nextafter(-1.0L, -2.0L)}) {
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
