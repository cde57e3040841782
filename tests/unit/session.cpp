#include "session.h"

#include <csetjmp>

#include "console/dialogue.h"
#include "console/oem_text.h"
#include "platform/console_io.h"
#include "platform/faults.h"
#include "transit/state.h"

namespace {

struct SessionEnded {
  int ExitCode;
};

sigjmp_buf FaultReturn;
volatile int FaultExitCode = 0;

void EndSession(int exitCode, bool fromSignal) {
  if (fromSignal) {
    FaultExitCode = exitCode;
    siglongjmp(FaultReturn, 1);
  }
  throw SessionEnded{exitCode};
}

}  // namespace

SessionResult RunSession(const std::string& input, long measurementLimit, long chunk) {
  SessionResult result;
  TransitState = TransitStateRecord{};
  for (auto& row : TextTable)
    for (auto& slot : row) slot.clear();
  LanguageIndex = 0;
  ResetStandardInput();
  UseMemoryConsole(input, chunk, &result.Output, &result.Error);
  SetProgramEndHook(EndSession);
  InstallFaultHandling(OemChar);
  if (sigsetjmp(FaultReturn, 1) == 0) {
    try {
      RunProgram(measurementLimit);
      FlushOutput();
    } catch (const SessionEnded& ended) {
      result.ExitCode = ended.ExitCode;
    }
  } else {
    result.ExitCode = FaultExitCode;
  }
  SetProgramEndHook(nullptr);
  SuspendArithmeticFaults();
  UseSystemConsole();
  return result;
}
