/*
 * Drives the session in a fixed order, with the steps handing their values on through the shared
 * TransitState rather than as arguments.
 */
#include "transit/program.h"

#include "console/console.h"
#include "console/output.h"
#include "transit/measurement.h"
#include "transit/parallax.h"
#include "transit/report.h"
#include "transit/setup.h"
#include "transit/state.h"
#include "transit/sun_and_sites.h"

void RunProgram(const ConsoleStreams& console, long measurementLimit) {
  OpenConsole(console);
  SetupProgram();
  EnterSunAndSites();
  ComputeSunDirection();
  while (measurementLimit < 0 || TransitState.ReportedMeasurements < measurementLimit) {
    if (!EnterMeasurement()) break;
    ComputeParallax();
    ReportResults();
    // Counted only after the report, since EnterMeasurement ends the session on a count above
    // zero.
    ++TransitState.ReportedMeasurements;
  }
  FlushOutput();
}
