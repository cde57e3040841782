// How the program ends: the arithmetic faults, input/output errors and
// exhausted memory all end it with one report on the standard error stream
// and exit code 1. This is the only place that touches the floating-point
// environment and signals.
#pragma once

/// Prepares the report's texts through the given console conversion, unmasks
/// the faults on invalid operation, division by zero and overflow, and
/// installs the handlers. Call once at start-up, before any arithmetic.
void InstallFaultHandling(char (*toConsole)(char));

/// Ends the program with the report of an input/output error with one of the
/// program's own codes (100: read beyond the end of the input).
[[noreturn]] void RaiseIoFault(int code);

/// Ends the program with the report of an input/output error given as the
/// system's error number, mapped onto the program's codes where one fits.
[[noreturn]] void RaiseSystemIoFault(int systemError);

/// Masks the arithmetic faults, for a conversion that may overflow on purpose.
void SuspendArithmeticFaults();

/// Clears any flag raised meanwhile and unmasks again the faults that were
/// unmasked before the suspension.
void ResumeArithmeticFaults();
