/*
 * Keeps the headings and labels of both languages in one table and writes underlined headings.
 * FillTextTable has to run before Label is of use, since the slots are empty until then.
 * LanguageIndex selects the row at each call of Label, so changing it switches later lookups
 * without refilling.
 */
#include "transit/text_table.h"

#include "console/output.h"

std::string TextTable[2][TextSlots];
// Selects the German row until it is set otherwise.
unsigned char LanguageIndex = 0;

// Hands out a reference into the table, not a copy, and checks neither index.
const std::string& Label(int slot) { return TextTable[LanguageIndex][slot]; }

void WriteHeading(const std::string& text) {
  WriteLine(text);
  // The underline counts bytes, which equals characters for the plain ASCII texts of the table.
  WriteRepeated('=', static_cast<long>(text.size()));
  WriteEmptyLine();
}

void FillTextTable() {
  // Both lists must keep the same order, because a slot number means the same text in either row.
  static const char* const German[FilledSlots] = {
      "Soll Merkur- oder Venustransit ausgewertet werden (m/v) ? ",
      "Position und Groesse der Sonne:",
      "Rektaszension ",
      "Deklination ",
      "Winkelradius der Sonne in Bogenminuten ",
      "Sternzeit in Greenwich um 0.00h UT (hh.mm) ",
      "rPlanet/rErde ",
      "Beobachtungsort",
      "geografische Breite ",
      "geografische Laenge ",
      "Uhrzeit (UT in hh.mm) ",
      "Rechtwinklige Koordinaten des Planeten auf der Sonnenscheibe:",
      "Ergebnisse:",
      "Parallaktische Verschiebung beta :",
      "Linearer Abstand der beiden Beobachter :",
      "Projizierter Abstand der beiden Beobachter Delta*sin(w) :",
      "Parallaxe der Sonne piS :",
      "Abstand vom Erdmittelpunkt in RE",
      "Rektaszension in Grad",
      "Deklination in Grad",
  };
  static const char* const English[FilledSlots] = {
      "Evaluation of a transit of Mercury or of Venus (m/v) ? ",
      "Position and size of the Sun:",
      "Right ascension ",
      "Declination ",
      "Angular radius of the Sun in arcminutes ",
      "Sideral time of Greenwich at 0.00 UT (hh.mm) ",
      "rPlanet/rEarth ",
      "Site of observation",
      "geographical latitude ",
      "gographical longitude ",
      "Time (UT in hh.mm) ",
      "Venus's rectangular coordinates on the Sun's disc",
      "Results:",
      "Parallactic displacement beta :",
      "Linear distance of the two observers Delta :",
      "Projected distance Delta*sin(w) :",
      "Parallax of the Sun piS :",
      "distance from geocentre in RE",
      "right ascension in deg",
      "declination in deg",
  };
  for (int slot = 0; slot < FilledSlots; ++slot) {
    TextTable[0][slot] = German[slot];
    TextTable[1][slot] = English[slot];
  }
}
