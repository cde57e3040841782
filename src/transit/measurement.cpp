#include "console/dialogue.h"
#include "console/output.h"
#include "platform/console_io.h"
#include "platform/faults.h"
#include "transit/state.h"

namespace {

// The input has ended at the time question: that is the normal end of a
// session once a measurement has been reported; before that, the remembered
// texts still make one.
void EndIfMeasurementsReported() {
  if (TransitState.ReportedMeasurements == 0) return;
  WriteEmptyLine();
  FlushOutput();
  EndProgram(0);
}

}  // namespace

void EnterMeasurement() {
  TransitStateRecord& state = TransitState;
  WriteEmptyLine();
  long double hours = AskClockTime("                          Time (UT in hh:mm:ss): ", state.ObservationTimeText,
                                   EndIfMeasurementsReported);
  state.ObservationTime = hours * 15 * DegToRad;
  WriteEmptyLine();
  WriteHeading(Label(11));
  WriteLine("Position 1:");
  WriteLine("===========");
  AskNumber("                                             x1: ", state.X1Text, state.X1);
  AskNumber("                                             y1: ", state.Y1Text, state.Y1);
  WriteEmptyLine();
  WriteLine("Position 2:");
  WriteLine("===========");
  AskNumber("                                             x2: ", state.X2Text, state.X2);
  AskNumber("                                             y2: ", state.Y2Text, state.Y2);
}
