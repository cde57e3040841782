// One whole measurement in memory: the five questions with typed answers,
// the computation and the results block, on a console that reads a block of
// answers without end and only counts the output.
#include <benchmark/benchmark.h>

#include "console/console.h"
#include "console/oem_text.h"
#include "console/output.h"
#include "endless_console.h"
#include "platform/faults.h"
#include "session.h"
#include "transit/measurement.h"
#include "transit/parallax.h"
#include "transit/report.h"
#include "transit/setup.h"
#include "transit/sun_and_sites.h"

namespace {

void WholeMeasurement(benchmark::State& run) {
  UseEndlessInput("\n\n\n\n\n\n\n\n\n\n\n\n", "14:31:05\n-0.3337\n-0.066\n-0,3367\n-0.061\n");
  ResetProgramState();
  InstallFaultHandling(OemChar);
  OpenConsole(EndlessConsole);
  SetupProgram();
  EnterSunAndSites();
  ComputeSunDirection();
  for (auto _ : run) {
    EnterMeasurement();
    ComputeParallax();
    ReportResults();
  }
  FlushOutput();
  SuspendArithmeticFaults();
  UseConsoleStreams(SystemConsole);
  run.SetItemsProcessed(run.iterations());
  run.SetBytesProcessed(EndlessInput.OutputBytes);
}
BENCHMARK(WholeMeasurement);

}  // namespace
