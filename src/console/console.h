// The console of a session: its streams, chosen once, and standard input
// read line by line. Standard output is written out whenever the line source
// has to ask the system for more bytes, so everything written is out before
// the program can wait for input; a line already read ahead needs no write.
#pragma once

#include <string>

#include "platform/console_streams.h"

/// Makes the streams (the program's own, or memory in tests) the console's,
/// with an empty output queue and nothing read of standard input yet.
void OpenConsole(const ConsoleStreams& streams);

/// Reads one line of standard input into line, whose storage is reused;
/// returns false when no character at all was left, the line then being
/// empty. A failing read ends the program with the fault report.
bool ReadConsoleLine(std::string& line);
