// ComputeParallax on the worked observation of the start defaults.
#include <benchmark/benchmark.h>

#include "transit/parallax.h"
#include "transit/state.h"

namespace {

// The state that the dialogue leaves after Enter at every question.
void EnterStartDefaults() {
  TransitStateRecord& s = TransitState;
  s = TransitStateRecord{};
  s.SunRightAscension = 226.21L * DegToRad;
  s.SunDeclination = -17.376L * DegToRad;
  s.SunRadius = 16.15L / 60 * DegToRad;
  s.SiderealTimeAtZero = ((25.0L / 60 + 19) / 60 + 3) * 15 * DegToRad;
  s.SunDistance = 0.99L;
  s.PlanetDistanceRatio = 0.314L;
  s.Site1Distance = 1.0L;
  s.Site1Latitude = 52.374L * DegToRad;
  s.Site1Longitude = 9.763L * DegToRad;
  s.Site2Distance = 1.0L;
  s.Site2Latitude = -32.42L * DegToRad;
  s.Site2Longitude = -58.3L * DegToRad;
  s.ObservationTime = 14.5L * 15 * DegToRad;
  ComputeSunDirection();
}

void ComputeParallaxStartDefaults(benchmark::State& state) {
  EnterStartDefaults();
  TransitStateRecord& s = TransitState;
  for (auto _ : state) {
    // ComputeParallax turns the disc coordinates into radians in place.
    s.X1 = -0.3337L;
    s.Y1 = -0.066L;
    s.X2 = -0.3367L;
    s.Y2 = -0.061L;
    ComputeParallax();
    benchmark::DoNotOptimize(s.SolarParallax);
  }
  if (s.SolarParallax < 8.9405L || s.SolarParallax > 8.9406L) state.SkipWithError("not the worked observation");
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(ComputeParallaxStartDefaults);

}  // namespace
