#include "console/output.h"
#include "platform/x87.h"
#include "transit/state.h"
#include "transit/write_fixed.h"

namespace {

constexpr std::size_t LabelWidth = 60;

void WriteLabel(int slot) {
  std::string label = Label(slot);
  if (label.size() < LabelWidth) label.insert(0, LabelWidth - label.size(), ' ');
  WriteText(label);
}

}  // namespace

void ReportResults() {
  const TransitStateRecord& state = TransitState;
  WriteEmptyLine();
  WriteHeading(Label(12));
  WriteLabel(13);
  WriteFixed(state.Displacement, 5, 1);
  WriteLine("\"");
  WriteLabel(14);
  WriteFixed(state.Baseline.Length, 5, 2);
  WriteLine(" RE");
  WriteLabel(15);
  WriteFixed(X87Sine(state.BaselineAngle) * state.Baseline.Length, 5, 2);
  WriteLine(" RE");
  WriteEmptyLine();
  WriteLabel(16);
  WriteFixed(state.SolarParallax, 4, 1);
  WriteLine("\"");
  // The label goes out before the division: a parallax of 0 faults here,
  // after the parallax line and before any character of this one.
  WriteText("                                  1 Astronomical Unit (AU) : ");
  long double astronomicalUnit = 1 / ((state.SolarParallax / 3600) * DegToRad);
  WriteFixed(astronomicalUnit, 5, 0);
  WriteLine(" RE");
  WriteEmptyLine();
}
