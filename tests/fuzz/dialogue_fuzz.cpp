// The whole program on bytes in memory, for at most three measurements: it
// reaches the limit, ends at the end of the input with exit code 0, or ends
// with a well-formed fault report and exit code 1. The first byte sets the
// size of the chunks in which the input arrives. The report's kind and
// message belong together, and an arithmetic fault's kind is the one that
// its operation raises: the same input, run again with the faults masked up
// to the step that faulted, raises that flag.
#include <cfenv>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include "../unit/memory_feed.h"
#include "../unit/session.h"
#include "transit/state.h"

namespace {

constexpr int ArithmeticFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

MemoryFeed MaskedInput{{}, 1};
int RaisedFlags = 0;

// Masks the faults before any arithmetic of the session (the first question
// comes first) and keeps the flags raised since the last read: a number
// conversion clears them, so they are gathered before every answer, one byte
// a read.
long ReadMasked(char* buffer, long size, int&) {
  RaisedFlags |= fetestexcept(ArithmeticFlags);
  fedisableexcept(ArithmeticFlags);
  return ReadMemoryFeed(&MaskedInput, buffer, size);
}
int DropOutput(const char*, long) { return 0; }
void DropError(const char*, long) {}
const ConsoleStreams MaskedConsole = {ReadMasked, DropOutput, DropError, LeaveSession};

// The flags raised by the input's session with the faults masked, up to the
// end of the given measurement.
int FlagsRaisedMasked(const std::string& input, long measurements) {
  MaskedInput = MemoryFeed{input, 1};
  RaisedFlags = 0;
  RunSessionOn(MaskedConsole, measurements);
  RaisedFlags |= fetestexcept(ArithmeticFlags);
  feclearexcept(FE_ALL_EXCEPT);
  return RaisedFlags;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::regex report(
      "Exception (ArithmeticInvalidOperation|ArithmeticDivideByZero|ArithmeticOverflow|InputOutputFailure) in Modul "
      "[^ ]+ bei [0-9A-F]{8}\\.\n([^\r\n]*)\\.\r\n");
  static const std::regex messages(
      "ArithmeticInvalidOperation Ung\\x81ltige Gleitkommaoperation|ArithmeticDivideByZero Gleitkommadivision durch "
      "Null|ArithmeticOverflow Gleitkomma\\x81berlauf|InputOutputFailure Versuch hinter dem Dateiende zu lesen");
  if (size == 0) return 0;
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  SessionResult result = RunSession(input, 3, 1 + data[0] % 64);
  const std::string& out = result.Output;
  bool endsWithLine = out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0;
  std::smatch parts;
  switch (result.ExitCode) {
    case -1: if (!result.Error.empty() || !endsWithLine) std::abort(); break;
    case 0: if (!result.Error.empty() || !endsWithLine) std::abort(); break;
    case 1: {
      if (!std::regex_match(result.Error, parts, report)) std::abort();
      const std::string kind = parts[1];
      if (!std::regex_match(kind + " " + parts[2].str(), messages)) std::abort();
      int flag = kind == "ArithmeticInvalidOperation" ? FE_INVALID
                 : kind == "ArithmeticDivideByZero"   ? FE_DIVBYZERO
                 : kind == "ArithmeticOverflow"       ? FE_OVERFLOW
                                                      : 0;
      if (flag != 0) {
        // The Sun's direction is computed before the first measurement's
        // answers, whose conversions may clear its flags: it goes apart.
        long reported = TransitState.ReportedMeasurements;
        int raised = reported == 0 ? FlagsRaisedMasked(input, 0) : 0;
        if (raised == 0) raised = FlagsRaisedMasked(input, reported + 1);
        if ((raised & flag) == 0) std::abort();
      }
      break;
    }
    default: std::abort();
  }
  return 0;
}
