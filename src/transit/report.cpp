#include "transit/report.h"

#include "console/output.h"
#include "console/write_fixed.h"
#include "platform/x87.h"
#include "transit/state.h"
#include "transit/text_table.h"

namespace {

constexpr std::size_t LabelWidth = 60;

void WriteLabel(int slot) {
  const std::string& label = Label(slot);
  if (label.size() < LabelWidth) WriteRepeated(' ', static_cast<long>(LabelWidth - label.size()));
  WriteText(label);
}

}  // namespace

void ReportResults() {
  const TransitStateRecord& state = TransitState;
  WriteEmptyLine();
  WriteHeading(Label(ResultsHeadingSlot));
  WriteLabel(DisplacementLabelSlot);
  WriteFixed(state.Displacement, 5, 1);
  WriteLine("\"");
  WriteLabel(BaselineLabelSlot);
  WriteFixed(state.Baseline.Length, 5, 2);
  WriteLine(" RE");
  WriteLabel(ProjectedLabelSlot);
  WriteFixed(state.BaselineSine * state.Baseline.Length, 5, 2);
  WriteLine(" RE");
  WriteEmptyLine();
  WriteLabel(SolarParallaxLabelSlot);
  WriteFixed(state.SolarParallax, 4, 1);
  WriteLine("\"");
  // Evaluated before any byte of its line is queued: a parallax of 0 (or one
  // whose reciprocal leaves the range) faults here, so the output ends with
  // the parallax line's line end.
  long double astronomicalUnit = X87Settled(1 / ((state.SolarParallax / 3600) * DegToRad));
  WriteText("                                  1 Astronomical Unit (AU) : ");
  WriteFixed(astronomicalUnit, 5, 0);
  WriteLine(" RE");
  WriteEmptyLine();
}
