/*
 * Answers a command line that has arguments, before the dialogue starts. HandleArguments checks
 * them in turn and stops at the first unknown one, so the usage or version appears only when all
 * are known. Those texts pass through WriteText and FlushOutput, while the error line goes
 * directly to the console's standard error.
 */
#include "transit/arguments.h"

#include <string>
#include <string_view>

#include "console/output.h"
#include "platform/console_streams.h"

#ifndef TRANSIT_VERSION
#error "the build defines TRANSIT_VERSION from the project's version"
#endif

namespace {

// Lines end in CR LF like every other line the program writes.
constexpr std::string_view UsageText =
    "Usage: transit < ANSWERS\r\n"
    "       transit\r\n"
    "       transit --help | --version\r\n"
    "\r\n"
    "Solar parallax and astronomical unit from a transit of Venus or Mercury\r\n"
    "seen from two sites. The program asks its questions on standard output and\r\n"
    "reads one answer a line from standard input: typed at the terminal, or from\r\n"
    "an answer file with transit < FILE. It takes no file name.\r\n"
    "\r\n"
    "  --help     print this text and exit\r\n"
    "  --version  print the name and version and exit\r\n"
    "\r\n"
    "Exit status: 0 when the input has ended at a time question, 1 after a\r\n"
    "fault, 2 for an unknown argument. The manual page is transit(1).\r\n";

constexpr std::string_view VersionText = "transit " TRANSIT_VERSION "\r\n";

void WriteAndEnd(std::string_view text) {
  WriteText(text);
  // main returns right after this without entering RunProgram, whose closing FlushOutput would
  // otherwise write the text out.
  FlushOutput();
}

// The argument as it was typed, with control characters shown as '?' so that
// nothing typed can drive the terminal.
std::string Printable(std::string_view argument) {
  std::string shown(argument);
  for (char& character : shown) {
    // Where char is signed, byte 0xE9 is -23 and would count as below 32; the cast makes it 233,
    // so it is kept.
    auto code = static_cast<unsigned char>(character);
    if (code < 32 || code == 127) character = '?';
  }
  return shown;
}

}  // namespace

int HandleArguments(int argumentCount, char** arguments) {
  if (argumentCount < 2) return -1;
  for (int index = 1; index < argumentCount; ++index) {
    std::string_view argument = arguments[index];
    if (argument == "--help" || argument == "--version") continue;
    std::string line = "transit: unknown argument \"" + Printable(argument) +
                       "\"; the answers come on standard input: transit < FILE (see transit --help)\r\n";
    Console().WriteError(line.data(), static_cast<long>(line.size()));
    return 2;
  }
  // The first argument alone picks the text: "--version --help" writes the version.
  WriteAndEnd(std::string_view(arguments[1]) == "--help" ? UsageText : VersionText);
  return 0;
}
