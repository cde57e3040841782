/*
 * Puts the shared state at its starting point before the dialogues run: the labels and their row
 * come from the text table, and the site and measurement answers are preset as text, with no
 * number converted here.
 */
#include "transit/setup.h"

#include "console/output.h"
#include "console/text_file.h"
#include "transit/start_answers.h"
#include "transit/state.h"
#include "transit/text_table.h"

namespace {

const std::string StartTextFile = "travolen.txt";

}  // namespace

void SetupProgram() {
  FillTextTable();
  LanguageIndex = 1;
  TransitStateRecord& state = TransitState;
  state.Site1DistanceText = StartAnswers.Site1Distance;
  state.Site1LatitudeText = StartAnswers.Site1Latitude;
  state.Site1LongitudeText = StartAnswers.Site1Longitude;
  state.Site2DistanceText = StartAnswers.Site2Distance;
  state.Site2LatitudeText = StartAnswers.Site2Latitude;
  state.Site2LongitudeText = StartAnswers.Site2Longitude;
  state.ObservationTimeText = StartAnswers.ObservationTime;
  state.X1Text = StartAnswers.X1;
  state.Y1Text = StartAnswers.Y1;
  state.X2Text = StartAnswers.X2;
  state.Y2Text = StartAnswers.Y2;
  WriteEmptyLine();
  // A missing start text does not stop the program; the message is a literal, so it is German
  // whatever LanguageIndex says.
  if (CanOpenFile(StartTextFile))
    ShowTextFile(StartTextFile);
  else
    WriteLine(" Die Datei travolen.txt nicht gefunden!");
  WriteEmptyLine();
}
