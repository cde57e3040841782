// transit: the solar parallax from a transit of Venus or Mercury observed at
// the same instant from two sites.
#include "console/oem_text.h"
#include "platform/faults.h"
#include "transit/arguments.h"
#include "transit/program.h"

int main(int argumentCount, char** arguments) {
  InstallFaultHandling(OemChar);
  if (int status = HandleArguments(argumentCount, arguments); status >= 0) return status;
  RunProgram(SystemConsole);
  return 0;
}
