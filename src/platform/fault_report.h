// The fault report, shared by the operating systems' fault handling: its
// texts are prepared at start-up so that writing it needs no heap and is safe
// in a signal or exception handler.
#pragma once

#include <cstdint>

enum FaultKind { DivideByZero, InvalidOperation, Overflow, OutOfMemory, InputOutput };

/// Returns the offset of a code address from the start of the executable's
/// image: the same on every run, whatever the load address. Per system.
std::uint32_t ImageOffset(std::uintptr_t address);

/// Returns the program's input/output code for a system error number, or 0
/// when none means the same. Per system.
int ProgramCodeOf(int systemError);

/// Keeps the console conversion of every byte (table[code]) and the program's
/// file name for the report.
void PrepareFaultReport(const char table[256], const char* moduleName);

/// Returns the German message of an arithmetic or memory fault.
const char* FaultMessage(FaultKind kind);

/// Returns the message of one of the program's input/output codes, or null
/// when it has none (the report then says "E/A-Fehler" and the number).
const char* IoCodeText(int code);

/// Writes out the queued output (ignoring a failure), writes the report with
/// the given code offset and message (or "E/A-Fehler number" for a null
/// message) to standard error, and ends the program with exit code 1 through
/// the console's EndAfterFault.
[[noreturn]] void ReportFault(FaultKind kind, std::uint32_t offset, const char* message, long number,
                              bool fromSignal);
