// The headings and labels in two languages, and the slots of them that reach
// the screen. The prompts of the dialogues are fixed English texts of their
// own and do not come from here.
#pragma once

#include <string>

/// Slots per row of TextTable.
inline constexpr int TextSlots = 30;
/// Slots that FillTextTable fills, from 0 on; the rest stay empty.
inline constexpr int FilledSlots = 20;

// The slots that reach the screen; the other filled ones hold texts that
// nothing writes.
/// Heading of the Sun's questions, "Position and size of the Sun:".
inline constexpr int SunHeadingSlot = 1;
/// Heading of each site's questions, "Site of observation", then " 1:" or " 2:".
inline constexpr int SiteHeadingSlot = 7;
/// Heading of the disc positions, "Venus's rectangular coordinates on the Sun's disc".
inline constexpr int DiscHeadingSlot = 11;
/// Heading of the results block, "Results:".
inline constexpr int ResultsHeadingSlot = 12;
/// Label of the displacement, "Parallactic displacement beta :".
inline constexpr int DisplacementLabelSlot = 13;
/// Label of the baseline's length, "Linear distance of the two observers Delta :".
inline constexpr int BaselineLabelSlot = 14;
/// Label of the projected baseline, "Projected distance Delta*sin(w) :".
inline constexpr int ProjectedLabelSlot = 15;
/// Label of the solar parallax, "Parallax of the Sun piS :".
inline constexpr int SolarParallaxLabelSlot = 16;

/// Headings and labels: row 0 German, row 1 English.
extern std::string TextTable[2][TextSlots];

/// The row of TextTable in use; 1 (English) from start-up on.
extern unsigned char LanguageIndex;

/// Returns the given slot of the row in use; the slot must be below TextSlots.
const std::string& Label(int slot);

/// Writes the text as one line and under it one "=" per character; fails
/// only as every write does, with the fault report.
void WriteHeading(const std::string& text);

/// Writes the first FilledSlots slots of both rows of TextTable; fails only
/// when memory is exhausted, with the fault report.
void FillTextTable();
