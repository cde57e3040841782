// The whole program on bytes in memory, for at most three measurements: it
// reaches the limit, ends at the end of the input with exit code 0, or ends
// with a well-formed fault report and exit code 1. The first byte sets the
// size of the chunks in which the input arrives.
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include "../unit/session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::regex report(
      "Exception (ArithmeticInvalidOperation|ArithmeticDivideByZero|ArithmeticOverflow|InputOutputFailure) in Modul "
      "[^ ]+ bei [0-9A-F]{8}\\.\n(Ung\\x81ltige Gleitkommaoperation|Gleitkommadivision durch Null|"
      "Gleitkomma\\x81berlauf|Versuch hinter dem Dateiende zu lesen)\\.\r\n");
  if (size == 0) return 0;
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  SessionResult result = RunSession(input, 3, 1 + data[0] % 64);
  const std::string& out = result.Output;
  bool endsWithLine = out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0;
  switch (result.ExitCode) {
    case -1: if (!result.Error.empty() || !endsWithLine) std::abort(); break;
    case 0: if (!result.Error.empty() || !endsWithLine) std::abort(); break;
    case 1: if (!std::regex_match(result.Error, report)) std::abort(); break;
    default: std::abort();
  }
  return 0;
}
