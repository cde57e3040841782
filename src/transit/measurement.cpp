/*
 * Asks for the time and the two disc positions of one measurement and keeps the answers in
 * TransitState. The time comes first, and only there can the end of the input close the session by
 * returning false. ComputeParallax then works on the stored values.
 */
#include "transit/measurement.h"

#include "console/dialogue.h"
#include "console/output.h"
#include "transit/state.h"
#include "transit/text_table.h"

namespace {

const ConsolePrompt TimePrompt = MakePrompt("                          Time (UT in hh:mm:ss): ");
const ConsolePrompt X1Prompt = MakePrompt("                                             x1: ");
const ConsolePrompt Y1Prompt = MakePrompt("                                             y1: ");
const ConsolePrompt X2Prompt = MakePrompt("                                             x2: ");
const ConsolePrompt Y2Prompt = MakePrompt("                                             y2: ");

}  // namespace

bool EnterMeasurement() {
  TransitStateRecord& state = TransitState;
  WriteEmptyLine();
  long double hours = 0;
  if (!AskClockTime(TimePrompt, state.ObservationTimeText, hours)) {
    // The input has ended: the normal end of a session once a measurement
    // has been reported; before that, the remembered texts still make one.
    if (state.ReportedMeasurements > 0) {
      WriteEmptyLine();
      return false;
    }
    hours = RememberedClockTime(state.ObservationTimeText);
  }
  // The Earth turns 15 degrees an hour: 06:00:00 gives 6 * 15 = 90 degrees, about 1.5708 radians.
  state.ObservationTime = hours * 15 * DegToRad;
  WriteEmptyLine();
  WriteHeading(Label(DiscHeadingSlot));
  WriteLine("Position 1:");
  WriteLine("===========");
  // ComputeParallax multiplies the coordinates by SunRadius in place, so a value left from the
  // previous round would be scaled twice.
  AskNumber(X1Prompt, state.X1Text, state.X1);
  AskNumber(Y1Prompt, state.Y1Text, state.Y1);
  WriteEmptyLine();
  WriteLine("Position 2:");
  WriteLine("===========");
  AskNumber(X2Prompt, state.X2Text, state.X2);
  AskNumber(Y2Prompt, state.Y2Text, state.Y2);
  return true;
}
