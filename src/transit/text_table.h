// The headings and labels in two languages, and the slots of them that reach
// the screen. The prompts of the dialogues are fixed English texts of their
// own and do not come from here.
#pragma once

#include <string>

/// Slots per row of TextTable; FillTextTable fills the first FilledSlots.
inline constexpr int TextSlots = 30;
inline constexpr int FilledSlots = 20;

// The slots that are shown; the others hold texts that nothing writes.
inline constexpr int SunHeadingSlot = 1;            // "Position and size of the Sun:"
inline constexpr int SiteHeadingSlot = 7;           // "Site of observation", then " 1:" or " 2:"
inline constexpr int DiscHeadingSlot = 11;          // "Venus's rectangular coordinates on the Sun's disc"
inline constexpr int ResultsHeadingSlot = 12;       // "Results:"
inline constexpr int DisplacementLabelSlot = 13;    // "Parallactic displacement beta :"
inline constexpr int BaselineLabelSlot = 14;        // "Linear distance of the two observers Delta :"
inline constexpr int ProjectedLabelSlot = 15;       // "Projected distance Delta*sin(w) :"
inline constexpr int SolarParallaxLabelSlot = 16;   // "Parallax of the Sun piS :"

/// Headings and labels: row 0 German, row 1 English.
extern std::string TextTable[2][TextSlots];

/// The row of TextTable in use; 1 (English) from start-up on.
extern unsigned char LanguageIndex;

/// Returns the given slot of the row in use; the slot must be below TextSlots.
const std::string& Label(int slot);

/// Writes the text as one line and under it one "=" per character; fails
/// only as every write does, with the fault report.
void WriteHeading(const std::string& text);

/// Writes slots 0 to FilledSlots - 1 of both rows of TextTable; the rest stay
/// empty. Cannot fail short of exhausted memory.
void FillTextTable();
