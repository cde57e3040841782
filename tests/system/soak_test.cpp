// Many measurements in one run: the memory in use must not grow with their
// number. TRANSIT_SOAK_MEASUREMENTS sets the long run (1,000,000 by default).
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include "program_runner.h"

namespace {

// The answers come from a file, so that the test process itself holds the
// same memory for every run (a child's peak counts what it had before exec).
RunResult Measurements(long count) {
  char path[] = "/tmp/transit-soak-XXXXXX";
  FILE* file = fdopen(mkstemp(path), "wb");
  for (long line = 0; line < 12 + 5 * count; ++line) std::fputc('\n', file);
  std::fclose(file);
  RunOptions options;
  options.InputFile = path;
  options.Stdout = OutputMode::DevNull;
  options.TimeoutSeconds = 1200;
  RunResult result = RunTransit(options);
  std::remove(path);
  return result;
}

TEST(Soak, PeakMemoryDoesNotGrowWithTheMeasurements) {
  const char* setting = std::getenv("TRANSIT_SOAK_MEASUREMENTS");
  long count = setting != nullptr ? std::atol(setting) : 1000000;
#ifdef TRANSIT_SANITIZED
  // AddressSanitizer holds freed blocks back on purpose; without that
  // quarantine its peak shows what the program itself keeps.
  setenv("ASAN_OPTIONS", "detect_leaks=1:quarantine_size_mb=0:thread_local_quarantine_size_kb=0", 1);
#endif
  RunResult small = Measurements(10000);
  RunResult large = Measurements(count);
  ASSERT_EQ(small.ExitCode, 0) << small.Error;
  ASSERT_EQ(large.ExitCode, 0) << large.Error;
  EXPECT_EQ(large.Error, "");
  // The input itself is read in fixed chunks, so nothing may grow. The peak
  // of the same run varies by some 300 KB (the program's pages mapped in as
  // they happen to be cached); any block kept per measurement, 32 bytes at
  // the least, would grow it by 6 MB over 200,000 measurements.
  EXPECT_LE(large.PeakKilobytes, small.PeakKilobytes + 1024)
      << small.PeakKilobytes << " KB after 10,000, " << large.PeakKilobytes << " KB after " << count;
}

}  // namespace
