// The command line. The answers come on standard input, so the program takes
// no file name and no option beyond asking for its usage or its version.
#pragma once

/// Looks at the command line before anything else is written: returns -1
/// when there are no arguments (the dialogue runs), otherwise the exit code
/// after writing the usage or the version (0) or, for any other argument, one
/// line on standard error that names it (2). A failing write of the usage or
/// version ends the program with the fault report.
int HandleArguments(int argumentCount, char** arguments);
