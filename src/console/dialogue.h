// Asking a question with a remembered default. The remembered text
// (EntryText) is the caller's; every non-empty answer replaces it before it
// is examined, so a refused answer becomes the next default.
#pragma once

#include <string>

/// Writes the prompt (console-converted) with " (" entry ") " when the entry
/// is non-empty, flushes, reads one line and keeps a non-empty answer in
/// entry. Returns false when the input had ended (no character at all was
/// left), which counts as an empty answer.
bool AskText(const std::string& prompt, std::string& entry);

/// Asks until the entry fits the number syntax (a comma counting as the
/// point), ringing the bell after each refusal, and stores the number in
/// value. At the end of the input with an entry that does not convert, ends
/// the program with the report of a read beyond the end.
void AskNumber(const std::string& prompt, std::string& entry, long double& value);

/// Asks until the entry has the form hh:mm:ss and returns it in decimal
/// hours. When the input is found at its end, onEndOfInput (if given) is
/// called first and may end the program; otherwise an entry of the wrong form
/// then ends it with the report of a read beyond the end.
long double AskClockTime(const std::string& prompt, std::string& entry, void (*onEndOfInput)() = nullptr);

/// Resets the standard input to its state at start-up (for tests).
void ResetStandardInput();
