// The steady state of a session needs no heap: every question and every
// results block works in storage kept from before. Counted by replacing the
// global operator new in this test program.
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>

#include "endless_console.h"
#include "session.h"

namespace {

long Allocations = 0;

void* Allocate(std::size_t size) {
  ++Allocations;
  if (void* block = std::malloc(size != 0 ? size : 1)) return block;
  throw std::bad_alloc();
}

// Allocations in a session of the given number of measurements.
long AllocationsFor(long measurements) {
  // Enter at the start questions; then typed times, a comma, a refused
  // answer with the bell, an answer too long for a string's own room, and Enter, all kept as defaults.
  UseEndlessInput("\n\n\n\n\n\n\n\n\n\n\n\n",
                  "14:31:05\n-0,3337\nnot a number\n-0.066\n        -0.3367000\n\n");
  long before = Allocations;
  int exitCode = RunSessionOn(EndlessConsole, measurements);
  long counted = Allocations - before;
  EXPECT_EQ(exitCode, -1);
  return counted;
}

TEST(Allocation, NonePerMeasurementInTheSteadyState) {
  AllocationsFor(20);  // the storage kept from question to question grows here
  long few = AllocationsFor(20);
  long many = AllocationsFor(2020);
  EXPECT_EQ(many, few) << few << " allocations in 20 measurements, " << many << " in 2020";
  EXPECT_GT(EndlessInput.OutputBytes, 2000 * 800);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
