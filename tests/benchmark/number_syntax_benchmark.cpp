// Number conversion of the answers people type: the shortcut of
// TextToExtended against the exact conversion it shortcuts.
#include <benchmark/benchmark.h>

#include <string_view>

#include "console/number_syntax.h"

namespace {

// The start defaults and answers like them.
constexpr std::string_view TypicalAnswers[] = {"226.21", "-17.376", "16.15",   "0.99",   "0.314",  "1.0",
                                               "52.374", "9.763",   "-32.42",  "-58.3",  "-0.3337", "-0.066",
                                               "-0.3367", "-0.061", "1.4e-3",  "6378.137"};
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
