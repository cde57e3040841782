/*
 * Turns arithmetic signals, failed input or output and exhausted memory into one report and the
 * end of the process. InstallFaultHandling prepares the texts and handlers and then unmasks the
 * faults; from there each kind of failure finds its message and code address and meets the others
 * in ReportFault. That function flushes the queued output, writes the report and leaves through
 * EndHook or _exit. Suspending and resuming share SuspendedFaults, so the two calls belong in
 * pairs.
 */
#include "platform/faults.h"

#include <cerrno>
#include <cfenv>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ucontext.h>
#include <unistd.h>

#include "platform/console_io.h"

extern "C" char __executable_start;  // first byte of the executable's image

namespace {

// Underflow and inexact results are left out, since ordinary rounding raises the inexact flag all
// the time.
constexpr int ArithmeticFaults = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// The values index KindNames and KindMessages, so a new kind needs an entry at the same place in
// both.
enum FaultKind { DivideByZero, InvalidOperation, Overflow, OutOfMemory, InputOutput };

// Kind names and messages, as the program's own Windows-1252 texts.
const char* const KindNames[] = {"ArithmeticDivideByZero", "ArithmeticInvalidOperation",
                                 "ArithmeticOverflow", "MemoryExhausted", "InputOutputFailure"};
const char* const KindMessages[] = {"Gleitkommadivision durch Null",
                                    "Ung\xFC" "ltige Gleitkommaoperation",
                                    "Gleitkomma\xFC" "berlauf", "Zu wenig Arbeitsspeicher", ""};

struct IoText {
  int Code;
  const char* Text;
};
const IoText IoTexts[] = {{2, "Datei nicht gefunden"},
                          {3, "Ung\xFC" "ltiger Dateiname"},
                          {4, "Zu viele ge\xF6" "ffnete Dateien"},
                          {5, "Dateizugriff verweigert"},
                          {100, "Versuch hinter dem Dateiende zu lesen"},
                          {101, "Zu wenig Speicherplatz"},
                          {106, "Ung\xFC" "ltige numerische Eingabe"}};

// Everything the report needs is prepared here beforehand, so that writing it
// needs neither the heap nor anything else that is unsafe in a signal handler.
char ConsoleTable[256];
char ModuleName[256] = "transit";
// Gets the exit code and whether a signal handler is running; while it is null, the process ends
// directly.
void (*EndHook)(int, bool) = nullptr;
int SuspendedFaults = 0;  // the faults that were unmasked before a suspension

struct ReportBuffer {
  char Bytes[1024];
  long Used = 0;
};

void Append(ReportBuffer& report, const char* text) {
  // The unsigned cast keeps bytes such as \xFC from becoming a negative index where char is
  // signed.
  for (; *text != '\0' && report.Used < static_cast<long>(sizeof report.Bytes); ++text)
    report.Bytes[report.Used++] = ConsoleTable[static_cast<unsigned char>(*text)];
}

void AppendDecimal(ReportBuffer& report, long value) {
  char digits[24];
  int count = 0;
  // Unsigned negation gives the right magnitude even for the smallest long.
  unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) Append(report, "-");
  char text[2] = {0, 0};
  // The digits lie lowest first, so 120 is stored as 0, 2, 1 and sent from the end.
  while (count > 0) {
    text[0] = digits[--count];
    Append(report, text);
  }
}

// The address is given as an offset into the executable's image, the same on
// every run whatever the load address, and as such what addr2line expects.
void AppendAddress(ReportBuffer& report, std::uintptr_t address) {
  // With the image at 0x400000, address 0x401234 is reported as 00001234.
  std::uint32_t offset = static_cast<std::uint32_t>(address - reinterpret_cast<std::uintptr_t>(&__executable_start));
  char text[9];
  for (int i = 7; i >= 0; --i) {
    text[i] = "0123456789ABCDEF"[offset & 15];
    offset >>= 4;
  }
  text[8] = '\0';
  Append(report, text);
}

[[noreturn]] void EndAfterFault(bool fromSignal) {
  if (EndHook != nullptr) EndHook(1, fromSignal);
  // Unlike std::exit, _exit runs no destructors or exit handlers, which would be unsafe in a
  // signal handler.
  _exit(1);
}

// Writes the report: output flushed first, then the report on standard error.
[[noreturn]] void ReportFault(FaultKind kind, std::uintptr_t address, const char* message, long ioNumber,
                              bool fromSignal) {
  // The quiet form is needed: a flush that raised its own write error would enter ReportFault
  // again.
  FlushOutputQuietly();
  ReportBuffer report;
  Append(report, "Exception ");
  Append(report, KindNames[kind]);
  Append(report, " in Modul ");
  Append(report, ModuleName);
  Append(report, " bei ");
  AppendAddress(report, address);
  Append(report, ".\n");
  if (message != nullptr) {
    Append(report, message);
  } else {
    Append(report, "E/A-Fehler ");
    AppendDecimal(report, ioNumber);
  }
  Append(report, ".\r\n");
  WriteStandardError(report.Bytes, report.Used);
  EndAfterFault(fromSignal);
}

const char* IoCodeText(int code) {
  for (const IoText& entry : IoTexts)
    if (entry.Code == code) return entry.Text;
  return nullptr;
}

// Each code returned other than 0 has an entry in IoTexts, so a mapped error gets a message; 0
// makes the caller report the system's number instead.
int ProgramCodeOf(int systemError) {
  switch (systemError) {
    case ENOENT: return 2;
    case ENAMETOOLONG: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM: return 5;
    case ENOSPC: return 101;
    default: return 0;
  }
}

// Tests the flags in a fixed order, so with several pending invalid operation wins over division
// by zero, and that over overflow. The FE_ constants can be tested directly because on x86 they
// equal the status word's bits.
FaultKind KindOfStatus(unsigned status, FaultKind otherwise) {
  if (status & FE_INVALID) return InvalidOperation;
  if (status & FE_DIVBYZERO) return DivideByZero;
  if (status & FE_OVERFLOW) return Overflow;
  return otherwise;
}

void OnArithmeticFault(int, siginfo_t* info, void* context) {
  // First guess from the signal's own code; whatever is neither a division nor an overflow counts
  // as an invalid operation.
  FaultKind kind = info->si_code == FPE_FLTDIV || info->si_code == FPE_INTDIV ? DivideByZero
                   : info->si_code == FPE_FLTOVF                           ? Overflow
                                                                           : InvalidOperation;
  std::uintptr_t address = reinterpret_cast<std::uintptr_t>(info->si_addr);
#if defined(__x86_64__)
  // An x87 fault is taken at the next x87 instruction; the unit itself keeps
  // the address of the instruction that failed.
  const ucontext_t* state = static_cast<const ucontext_t*>(context);
  if (state != nullptr && state->uc_mcontext.fpregs != nullptr) {
    const auto* unit = state->uc_mcontext.fpregs;
    // Keeps the flags that are raised and not masked. Status 0x24 with mask bits 0x32 leaves 0x04,
    // a division by zero; the inexact flag 0x20 is masked and drops out.
    unsigned pending = unit->swd & ~unit->cwd & 0x3F;
    if (pending != 0) {
      kind = KindOfStatus(pending, kind);
      address = static_cast<std::uintptr_t>(unit->rip);
    }
  }
#else
  (void)context;
#endif
  ReportFault(kind, address, KindMessages[kind], 0, true);
}

void OnMemoryExhausted() {
  // The handler has no address of the failed allocation, so it gives its own. It must not return,
  // or operator new would try the allocation again.
  ReportFault(OutOfMemory, reinterpret_cast<std::uintptr_t>(&OnMemoryExhausted), KindMessages[OutOfMemory], 0,
              false);
}

void ReadModuleName() {
  char path[4096];
  // readlink adds no terminating zero, so one byte is kept back for it. On failure the default
  // name stays.
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return;
  path[length] = '\0';
  const char* name = std::strrchr(path, '/');
  name = name != nullptr ? name + 1 : path;
  if (*name == '\0') return;
  std::strncpy(ModuleName, name, sizeof ModuleName - 1);
  ModuleName[sizeof ModuleName - 1] = '\0';
}

}  // namespace

void InstallFaultHandling(char (*toConsole)(char)) {
  // The conversion is run for all 256 bytes now, so that the signal handler needs only a table
  // lookup.
  for (int code = 0; code < 256; ++code) ConsoleTable[code] = toConsole(static_cast<char>(code));
  ReadModuleName();

  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  // SA_SIGINFO selects the three-argument handler, which needs the signal's details and the saved
  // x87 state.
  action.sa_sigaction = OnArithmeticFault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, nullptr);
  // A reader that goes away must show as a failing write, not a silent death.
  signal(SIGPIPE, SIG_IGN);
  std::set_new_handler(OnMemoryExhausted);
  // Old flags are cleared before unmasking, because a flag still set would fault at a later x87
  // instruction. Unmasking comes last, when the handler is already in place.
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(ArithmeticFaults);
}

void RaiseIoFault(int code) {
  // Taken here and not in a helper, so that the address is that of the code calling RaiseIoFault.
  // A code without a text is reported by its number.
  ReportFault(InputOutput, reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)), IoCodeText(code), code,
              false);
}

void RaiseSystemIoFault(int systemError) {
  // ENOENT becomes 2 and reports "Datei nicht gefunden"; EPIPE has no code and reports its number.
  int code = ProgramCodeOf(systemError);
  ReportFault(InputOutput, reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)),
              code != 0 ? IoCodeText(code) : nullptr, systemError, false);
}

void SuspendArithmeticFaults() {
  // Saves only what is unmasked now. A second suspension before the resume would save 0, and the
  // faults would then stay masked.
  SuspendedFaults = fegetexcept() & ArithmeticFaults;
  fedisableexcept(ArithmeticFaults);
}

void ResumeArithmeticFaults() {
  // Must come before the unmasking, or an overflow tolerated during the suspension would fault
  // afterwards.
  feclearexcept(FE_ALL_EXCEPT);
  if (SuspendedFaults != 0) feenableexcept(SuspendedFaults);
}

void EndProgram(int exitCode) {
  // The hook comes first and may end the program its own way; if it returns, std::exit follows
  // with its usual clean-up.
  if (EndHook != nullptr) EndHook(exitCode, false);
  std::exit(exitCode);
}

// Null removes the hook. It also runs after arithmetic faults, inside the signal handler, with
// true as its second argument.
void SetProgramEndHook(void (*hook)(int, bool)) { EndHook = hook; }
