// The fixed-point form of the results block: the integer shortcut, as a
// string and into a buffer, against the exact big-number digits.
#include <benchmark/benchmark.h>

#include <string>

#include "console/write_fixed.h"

namespace {

struct Field {
  long double Value;
  int Width;
  int Decimals;
};

// The five values of the block of the start defaults, with their fields.
constexpr Field ResultFields[] = {
    {5.650192L, 5, 1}, {1.569768L, 5, 2}, {1.346955L, 5, 2}, {8.940509L, 4, 1}, {23070.811L, 5, 0}};
constexpr long FieldCount = sizeof ResultFields / sizeof ResultFields[0];

template <std::string (*Format)(long double, int, int)>
void FormatResults(benchmark::State& state) {
  long next = 0;
  for (auto _ : state) {
    const Field& field = ResultFields[next];
    std::string text = Format(field.Value, field.Width, field.Decimals);
    benchmark::DoNotOptimize(text.data());
    next = next + 1 == FieldCount ? 0 : next + 1;
  }
  state.SetItemsProcessed(state.iterations());
}

void FormatFixedResults(benchmark::State& state) { FormatResults<FormatFixed>(state); }
void FormatFixedExactResults(benchmark::State& state) { FormatResults<FormatFixedExact>(state); }

void FormatFixedIntoResults(benchmark::State& state) {
  char buffer[64];
  long next = 0;
  for (auto _ : state) {
    const Field& field = ResultFields[next];
    long length = FormatFixedInto(buffer, sizeof buffer, field.Value, field.Width, field.Decimals);
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
    next = next + 1 == FieldCount ? 0 : next + 1;
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(FormatFixedResults);
BENCHMARK(FormatFixedIntoResults);
BENCHMARK(FormatFixedExactResults);

}  // namespace
