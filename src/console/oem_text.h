// The program's texts are Windows-1252; the console shows its OEM code page
// (437 or 850). Only the seven German letters differ between them here.
#pragma once

#include <string>

/// Returns the console character for a Windows-1252 character: the seven
/// letters Ä Ö Ü ß ä ö ü get their OEM codes, every other code maps to itself.
char OemChar(char character);

/// Returns a new text of the same length, each character through OemChar.
std::string ToOemText(const std::string& text);
