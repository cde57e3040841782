#include "console/console.h"
#include "console/output.h"
#include "transit/state.h"

void RunProgram(const ConsoleStreams& console, long measurementLimit) {
  OpenConsole(console);
  SetupProgram();
  EnterSunAndSites();
  ComputeSunDirection();
  while (measurementLimit < 0 || TransitState.ReportedMeasurements < measurementLimit) {
    if (!EnterMeasurement()) break;
    ComputeParallax();
    ReportResults();
    ++TransitState.ReportedMeasurements;
  }
  FlushOutput();
}
