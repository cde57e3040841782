// transit: the solar parallax from a transit of Venus or Mercury observed at
// the same instant from two sites.
#include "console/oem_text.h"
#include "platform/faults.h"
#include "transit/state.h"

int main() {
  InstallFaultHandling(OemChar);
  RunProgram();
}
