#include "transit/state.h"

void RunProgram(long measurementLimit) {
  SetupProgram();
  EnterSunAndSites();
  ComputeSunDirection();
  while (measurementLimit < 0 || TransitState.ReportedMeasurements < measurementLimit) {
    EnterMeasurement();
    ComputeParallax();
    ReportResults();
    ++TransitState.ReportedMeasurements;
  }
}
