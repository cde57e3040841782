// The console's three streams as raw bytes. The program uses the process's
// standard input, output and error; tests and fuzzers put memory buffers in
// their place so that a whole session can run inside one process.
#pragma once

#include <string>
#include <string_view>

/// Reads up to size bytes of standard input into buffer; returns how many, 0
/// once the input has ended. A failing read ends the program with the fault report.
long ReadStandardInput(char* buffer, long size);

/// Queues bytes for standard output; they reach it at the next FlushOutput,
/// or earlier when the queue is full.
void WriteOutput(std::string_view bytes);

/// Writes every queued byte to standard output; a failing write ends the
/// program with the fault report.
void FlushOutput();

/// Writes the queued bytes and forgets them whatever the outcome; safe in a
/// signal handler, used on the way out after a fault.
void FlushOutputQuietly();

/// Writes bytes to the standard error stream at once, ignoring failures;
/// safe in a signal handler.
void WriteStandardError(const char* bytes, long size);

/// Replaces the three streams by memory: input is read from the given bytes
/// (at most chunk bytes per read), output and error are appended to the given
/// strings. The strings must outlive the use.
void UseMemoryConsole(std::string_view input, long chunk, std::string* output, std::string* error);

/// Goes back to the process's own standard streams.
void UseSystemConsole();
