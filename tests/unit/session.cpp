/*
 * Runs the program inside the test process, so that one test can hold many sessions. RunSession
 * points the memory console at its input and result, and RunSessionOn resets the globals, runs the
 * program and turns its ending into an exit code. LeaveSession brings a fault back there by jump
 * or exception. The console and jump buffer are shared, so sessions must run one after another.
 */
#include "session.h"

#include <csetjmp>
#include <string_view>

#include "console/oem_text.h"
#include "memory_feed.h"
#include "platform/faults.h"
#include "transit/program.h"
#include "transit/state.h"
#include "transit/text_table.h"

namespace {

struct SessionFault {};

// The arithmetic fault arrives in a signal handler, which may only be left
// by a jump; everything else leaves by an exception, unwinding the session.
sigjmp_buf FaultReturn;

// The memory console of RunSession.
MemoryFeed Input{{}, 1};
std::string* Output = nullptr;
std::string* Error = nullptr;

long ReadMemory(char* buffer, long size, int&) { return ReadMemoryFeed(&Input, buffer, size); }

int WriteMemory(const char* bytes, long size) {
  Output->append(bytes, static_cast<size_t>(size));
  return 0;
}

void WriteMemoryError(const char* bytes, long size) { Error->append(bytes, static_cast<size_t>(size)); }

const ConsoleStreams MemoryConsole = {ReadMemory, WriteMemory, WriteMemoryError, LeaveSession};

}  // namespace

void LeaveSession(bool fromSignal) {
  if (fromSignal) siglongjmp(FaultReturn, 1);
  throw SessionFault{};
}

void ResetProgramState() {
  TransitState = TransitStateRecord{};
  for (auto& row : TextTable)
    for (auto& slot : row) slot.clear();
  LanguageIndex = 0;
}

int RunSessionOn(const ConsoleStreams& streams, long measurementLimit) {
  ResetProgramState();
  InstallFaultHandling(OemChar);
  // Volatile, because a local changed after sigsetjmp is otherwise indeterminate after the jump.
  // The initial 1 is what both fault paths return.
  volatile int exitCode = 1;
  // The 1 saves the signal mask, so the jump out of the handler also unblocks the signal for later
  // sessions.
  if (sigsetjmp(FaultReturn, 1) == 0) {
    try {
      RunProgram(streams, measurementLimit);
      exitCode = measurementLimit >= 0 && TransitState.ReportedMeasurements == measurementLimit ? -1 : 0;
    } catch (const SessionFault&) {
    }
  }
  SuspendArithmeticFaults();
  UseConsoleStreams(SystemConsole);
  return exitCode;
}

SessionResult RunSession(const std::string& input, long measurementLimit, long chunk) {
  SessionResult result;
  Input = MemoryFeed{input, chunk > 0 ? chunk : 1};
  Output = &result.Output;
  Error = &result.Error;
  result.ExitCode = RunSessionOn(MemoryConsole, measurementLimit);
  Output = Error = nullptr;
  return result;
}
