// ComputeParallax on the worked observation of the start answers.
#include <benchmark/benchmark.h>

#include "console/number_syntax.h"
#include "session.h"
#include "transit/parallax.h"
#include "transit/start_answers.h"
#include "transit/state.h"

namespace {

long double Typed(const char* answer) {
  long double value = 0;
  TextToExtended(answer, value);
  return value;
}

void ComputeParallaxStartDefaults(benchmark::State& state) {
  // The state that a session leaves after Enter at every question.
  RunSession("", 1);
  TransitStateRecord& s = TransitState;
  const long double x1 = Typed(StartAnswers.X1), y1 = Typed(StartAnswers.Y1);
  const long double x2 = Typed(StartAnswers.X2), y2 = Typed(StartAnswers.Y2);
  for (auto _ : state) {
    // ComputeParallax turns the disc coordinates into radians in place.
    s.X1 = x1;
    s.Y1 = y1;
    s.X2 = x2;
    s.Y2 = y2;
    ComputeParallax();
    benchmark::DoNotOptimize(s.SolarParallax);
  }
  if (s.SolarParallax < 8.9405L || s.SolarParallax > 8.9406L) state.SkipWithError("not the worked observation");
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(ComputeParallaxStartDefaults);

}  // namespace
