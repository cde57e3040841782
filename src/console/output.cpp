#include "console/output.h"

#include "platform/console_io.h"

void WriteText(std::string_view text) { WriteOutput(text); }

void WriteLine(std::string_view text) {
  WriteOutput(text);
  WriteOutput("\r\n");
}

void WriteEmptyLine() { WriteOutput("\r\n"); }
