#include "console/dialogue.h"

#include <algorithm>

#include "console/clock_time.h"
#include "console/console.h"
#include "console/number_syntax.h"
#include "console/oem_text.h"
#include "console/output.h"
#include "platform/faults.h"

namespace {

constexpr int EndOfInputCode = 100;  // read beyond the end of the input
constexpr std::size_t KeptAnswerCapacity = 4096;

// Kept from question to question, so that asking needs no new storage.
std::string Answer;
std::string NumberText;

}  // namespace

ConsolePrompt MakePrompt(std::string_view text) { return ConsolePrompt{ToOemText(std::string(text))}; }

bool AskText(const ConsolePrompt& prompt, std::string& entry) {
  WriteText(prompt.Shown);
  if (!entry.empty()) {
    WriteText(" (");
    WriteText(entry);
    WriteText(") ");
  }
  bool hadInput = ReadConsoleLine(Answer);
  // The answer's storage goes to the entry and the entry's comes back for
  // the next answer: no copy, however long the answer. Storage that an
  // answer of more than a screenful left behind is given back.
  if (!Answer.empty()) entry.swap(Answer);
  if (Answer.capacity() > KeptAnswerCapacity) std::string().swap(Answer);
  return hadInput;
}

void AskNumber(const ConsolePrompt& prompt, std::string& entry, long double& value) {
  for (;;) {
    bool hadInput = AskText(prompt, entry);
    // The entry keeps its commas; the conversion sees them as points.
    const std::string* text = &entry;
    if (std::find(entry.begin(), entry.end(), ',') != entry.end()) {
      NumberText = entry;
      for (char& character : NumberText)
        if (character == ',') character = '.';
      text = &NumberText;
    }
    if (TextToExtended(*text, value)) return;
    if (!hadInput) RaiseIoFault(EndOfInputCode);
    WriteText("\a");
  }
}

bool AskClockTime(const ConsolePrompt& prompt, std::string& entry, long double& hours) {
  for (;;) {
    if (!AskText(prompt, entry)) return false;
    if (HasClockTimeForm(entry)) {
      hours = ClockTimeToHours(entry);
      return true;
    }
  }
}

long double RememberedClockTime(const std::string& entry) {
  if (!HasClockTimeForm(entry)) RaiseIoFault(EndOfInputCode);
  return ClockTimeToHours(entry);
}
