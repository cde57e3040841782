// Fault handling on POSIX systems: the x87 faults arrive as SIGFPE.
#include <cerrno>
#include <cfenv>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <new>
#include <ucontext.h>
#include <unistd.h>

#include "platform/fault_report.h"
#include "platform/faults.h"

extern "C" char __executable_start;  // first byte of the executable's image

namespace {

constexpr int ArithmeticFaults = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
int SuspendedFaults = 0;  // the faults that were unmasked before a suspension

}  // namespace

// Offsets into the executable's image are also what addr2line expects.
std::uint32_t ImageOffset(std::uintptr_t address) {
  return static_cast<std::uint32_t>(address - reinterpret_cast<std::uintptr_t>(&__executable_start));
}

int ProgramCodeOf(int systemError) {
  switch (systemError) {
    case ENOENT: return 2;
    case ENAMETOOLONG: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM: return 5;
    case ENOSPC:
    case EDQUOT: return 101;
    default: return 0;
  }
}

namespace {

FaultKind KindOfStatus(unsigned status, FaultKind otherwise) {
  if (status & FE_INVALID) return InvalidOperation;
  if (status & FE_DIVBYZERO) return DivideByZero;
  if (status & FE_OVERFLOW) return Overflow;
  return otherwise;
}

void OnArithmeticFault(int, siginfo_t* info, void* context) {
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
    unsigned pending = unit->swd & ~unit->cwd & 0x3F;
    if (pending != 0) {
      kind = KindOfStatus(pending, kind);
      address = static_cast<std::uintptr_t>(unit->rip);
    }
  }
#else
  (void)context;
#endif
  ReportFault(kind, ImageOffset(address), FaultMessage(kind), 0, true);
}

void OnMemoryExhausted() {
  ReportFault(OutOfMemory, ImageOffset(reinterpret_cast<std::uintptr_t>(&OnMemoryExhausted)),
              FaultMessage(OutOfMemory), 0, false);
}

// The running program's file name without its folder; empty when unknown.
const char* ModuleName() {
  static char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  path[length] = '\0';
  const char* base = std::strrchr(path, '/');
  return base != nullptr ? base + 1 : path;
}

}  // namespace

void InstallFaultHandling(char (*toConsole)(char)) {
  char table[256];
  for (int code = 0; code < 256; ++code) table[code] = toConsole(static_cast<char>(code));
  PrepareFaultReport(table, ModuleName());

  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnArithmeticFault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, nullptr);
  // A parent may hand down a mask that blocks SIGFPE; a blocked fault signal
  // would let the kernel kill the program without a report.
  sigset_t faults;
  sigemptyset(&faults);
  sigaddset(&faults, SIGFPE);
  sigprocmask(SIG_UNBLOCK, &faults, nullptr);
  // A reader that goes away must show as a failing write, not a silent death.
  signal(SIGPIPE, SIG_IGN);
  std::set_new_handler(OnMemoryExhausted);
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(ArithmeticFaults);
}

void SuspendArithmeticFaults() {
  SuspendedFaults = fegetexcept() & ArithmeticFaults;
  fedisableexcept(ArithmeticFaults);
}

void ResumeArithmeticFaults() {
  feclearexcept(FE_ALL_EXCEPT);
  if (SuspendedFaults != 0) feenableexcept(SuspendedFaults);
}
