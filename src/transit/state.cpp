#include "transit/state.h"

#include "console/output.h"

TransitStateRecord TransitState;
std::string TextTable[2][30];
unsigned char LanguageIndex = 0;

const std::string& Label(int slot) { return TextTable[LanguageIndex][slot]; }

void WriteHeading(const std::string& text) {
  WriteLine(text);
  WriteRepeated('=', static_cast<long>(text.size()));
  WriteEmptyLine();
}
