#include "transit/setup.h"

#include "console/output.h"
#include "console/text_file.h"
#include "transit/state.h"
#include "transit/text_table.h"

namespace {

const std::string StartTextFile = "travolen.txt";

}  // namespace

void SetupProgram() {
  FillTextTable();
  LanguageIndex = 1;
  TransitStateRecord& state = TransitState;
  state.Site1DistanceText = "1.0";
  state.Site1LatitudeText = "52.374";
  state.Site1LongitudeText = "9.763";
  state.Site2DistanceText = "1.0";
  state.Site2LatitudeText = "-32.42";
  state.Site2LongitudeText = "-58.3";
  state.ObservationTimeText = "14:30:00";
  state.X1Text = "-0.3337";
  state.Y1Text = "-0.066";
  state.X2Text = "-0.3367";
  state.Y2Text = "-0.061";
  WriteEmptyLine();
  if (CanOpenFile(StartTextFile))
    ShowTextFile(StartTextFile);
  else
    WriteLine(" Die Datei travolen.txt nicht gefunden!");
  WriteEmptyLine();
}
