// Asking a question with a remembered default. The remembered text
// (EntryText) is the caller's; every non-empty answer replaces it before it
// is examined, so a refused answer becomes the next default.
#pragma once

#include <string>
#include <string_view>

/// A question's prompt as the console shows it: converted by ToOemText once,
/// when the prompt is made, and not at every asking.
struct ConsolePrompt {
  std::string Shown;
};

/// Returns the prompt of one of the program's own (Windows-1252) texts.
ConsolePrompt MakePrompt(std::string_view text);

/// Writes the prompt with " (" entry ") " when the entry is non-empty, reads
/// one line and keeps a non-empty answer in entry. Returns false when the
/// input had ended (no character at all was left), which counts as an empty
/// answer.
bool AskText(const ConsolePrompt& prompt, std::string& entry);

/// Asks until the entry fits the number syntax (a comma counting as the
/// point), ringing the bell after each refusal, and stores the number in
/// value. At the end of the input with an entry that does not convert, ends
/// the program with the report of a read beyond the end.
void AskNumber(const ConsolePrompt& prompt, std::string& entry, long double& value);

/// Asks until the entry has the form hh:mm:ss with fields that are taken
/// (HasClockTimeForm) and stores it in hours, in decimal hours; returns true.
/// Returns false, hours untouched, as soon as a question finds the input at
/// its end: the caller ends its dialogue there or takes the remembered time
/// by RememberedClockTime.
bool AskClockTime(const ConsolePrompt& prompt, std::string& entry, long double& hours);

/// Returns the remembered time in decimal hours once the input has ended; an
/// entry of the wrong form ends the program with the report of a read beyond
/// the end.
long double RememberedClockTime(const std::string& entry);
