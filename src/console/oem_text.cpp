/*
 * Converts text byte by byte, so the length never changes.
 */
#include "console/oem_text.h"

char OemChar(char character) {
  // Where char is signed, code 196 would arrive as -60 and match no case without this cast.
  switch (static_cast<unsigned char>(character)) {
    case 196: return static_cast<char>(142);  // Ä
    case 214: return static_cast<char>(153);  // Ö
    case 220: return static_cast<char>(154);  // Ü
    case 223: return static_cast<char>(225);  // ß
    case 228: return static_cast<char>(132);  // ä
    case 246: return static_cast<char>(148);  // ö
    case 252: return static_cast<char>(129);  // ü
    default: return character;
  }
}

std::string ToOemText(const std::string& text) {
  std::string converted(text);
  for (char& character : converted) character = OemChar(character);
  return converted;
}
