// The run of the program in its fixed order.
#pragma once

#include "platform/console_streams.h"

/// Runs the program on the given console until the input ends after a
/// reported measurement, or (for tests) after measurementLimit measurements
/// when it is not negative; then writes out all output. A fault ends it with
/// the fault report and the console's EndAfterFault.
///
/// Notes: the order is SetupProgram, EnterSunAndSites and ComputeSunDirection
///        once, then EnterMeasurement, ComputeParallax and ReportResults for
///        every measurement; nothing leads back to the Sun and the sites.
void RunProgram(const ConsoleStreams& console, long measurementLimit = -1);
