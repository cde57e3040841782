#include "console/dialogue.h"

#include "console/clock_time.h"
#include "console/line_reader.h"
#include "console/number_syntax.h"
#include "console/oem_text.h"
#include "console/output.h"
#include "platform/console_io.h"
#include "platform/faults.h"

namespace {

constexpr int EndOfInputCode = 100;  // read beyond the end of the input

long ReadStandardInputChunk(void*, char* buffer, long size) { return ReadStandardInput(buffer, size); }

LineSource StandardInput = [] {
  LineSource source;
  source.ReadChunk = ReadStandardInputChunk;
  return source;
}();

}  // namespace

bool AskText(const std::string& prompt, std::string& entry) {
  std::string shown = ToOemText(prompt);
  if (!entry.empty()) shown += " (" + entry + ") ";
  WriteText(shown);
  FlushOutput();
  std::string answer;
  bool hadInput = ReadLine(StandardInput, answer);
  if (!answer.empty()) entry = std::move(answer);
  return hadInput;
}

void AskNumber(const std::string& prompt, std::string& entry, long double& value) {
  for (;;) {
    bool hadInput = AskText(prompt, entry);
    std::string copy = entry;
    for (char& character : copy)
      if (character == ',') character = '.';
    if (TextToExtended(copy, value)) return;
    if (!hadInput) RaiseIoFault(EndOfInputCode);
    WriteText("\a");
    FlushOutput();
  }
}

long double AskClockTime(const std::string& prompt, std::string& entry, void (*onEndOfInput)()) {
  for (;;) {
    bool hadInput = AskText(prompt, entry);
    if (!hadInput && onEndOfInput != nullptr) onEndOfInput();
    if (HasClockTimeForm(entry)) return ClockTimeToHours(entry);
    if (!hadInput) RaiseIoFault(EndOfInputCode);
  }
}

void ResetStandardInput() {
  StandardInput.Position = 0;
  StandardInput.Filled = 0;
  StandardInput.Ended = false;
}
