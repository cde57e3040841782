// Number conversion of the answers people type: the shortcut of
// TextToExtended against the exact conversion it shortcuts.
#include <benchmark/benchmark.h>

#include <string_view>

#include "console/number_syntax.h"
#include "transit/start_answers.h"

namespace {

// The numbers of the start answers and answers like them.
constexpr const ObservationAnswers& a = StartAnswers;
constexpr std::string_view TypicalAnswers[] = {
    a.SunRightAscension, a.SunDeclination, a.SunRadius, a.SunDistance, a.PlanetDistanceRatio,
    a.Site1Distance,     a.Site1Latitude,  a.Site1Longitude, a.Site2Distance, a.Site2Latitude,
    a.Site2Longitude,    a.X1,             a.Y1,             a.X2,            a.Y2,
    "1.4e-3",            "6378.137"};
constexpr long AnswerCount = sizeof TypicalAnswers / sizeof TypicalAnswers[0];

template <bool (*Convert)(std::string_view, long double&)>
void ConvertTypicalAnswers(benchmark::State& state) {
  long next = 0;
  for (auto _ : state) {
    long double value;
    bool accepted = Convert(TypicalAnswers[next], value);
    benchmark::DoNotOptimize(accepted);
    benchmark::DoNotOptimize(value);
    next = next + 1 == AnswerCount ? 0 : next + 1;
  }
  state.SetItemsProcessed(state.iterations());
}

void TextToExtendedTypical(benchmark::State& state) { ConvertTypicalAnswers<TextToExtended>(state); }
void TextToExtendedExactTypical(benchmark::State& state) { ConvertTypicalAnswers<TextToExtendedExact>(state); }

BENCHMARK(TextToExtendedTypical);
BENCHMARK(TextToExtendedExactTypical);

}  // namespace
