/*
 * Holds a pointer to the streams in use, not a copy.
 */
#include "platform/console_streams.h"

namespace {

const ConsoleStreams* Current = &SystemConsole;

}  // namespace

const ConsoleStreams& Console() { return *Current; }

void UseConsoleStreams(const ConsoleStreams& streams) { Current = &streams; }
