// Writing the program's lines: CR LF ends every line on the console.
#pragma once

#include <string_view>

/// Writes the bytes unchanged, without a line end.
void WriteText(std::string_view text);

/// Writes the bytes unchanged and a line end (CR LF).
void WriteLine(std::string_view text);

/// Writes an empty line (CR LF alone).
void WriteEmptyLine();
