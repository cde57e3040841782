// Fault handling on Windows: the x87 faults arrive as structured exceptions.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "platform/fault_report.h"
#include "platform/faults.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;  // first byte of the executable's image

namespace {

// x87 control word: exception masks in bits 0-5, precision in 8-9, rounding
// in 10-11; the same masks sit in bits 7-12 of MXCSR.
constexpr unsigned short X87Faults = 0x01 | 0x04 | 0x08;  // invalid, zero divide, overflow
constexpr unsigned SseFaults = 0x80 | 0x200 | 0x400;
unsigned short SuspendedFaults = 0;

unsigned short ControlWord() {
  unsigned short word;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}

void SetControlWord(unsigned short word) { __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(word)); }

unsigned Mxcsr() {
  unsigned word;
  __asm__ volatile("stmxcsr %0" : "=m"(word));
  return word;
}

void SetMxcsr(unsigned word) { __asm__ volatile("ldmxcsr %0" : : "m"(word)); }

// Unmasks the given x87 faults (and their SSE counterparts) with every flag cleared.
void UnmaskFaults(unsigned short faults) {
  SetControlWord(static_cast<unsigned short>((ControlWord() | 0x3F) & ~faults));
  unsigned sse = (Mxcsr() | 0x1F80) & ~0x3Fu;
  if (faults != 0) sse &= ~SseFaults;
  SetMxcsr(sse);
}

}  // namespace

std::uint32_t ImageOffset(std::uintptr_t address) {
  return static_cast<std::uint32_t>(address - reinterpret_cast<std::uintptr_t>(&__ImageBase));
}

int ProgramCodeOf(int systemError) {
  switch (systemError) {
    case ERROR_FILE_NOT_FOUND: return 2;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return 3;
    case ERROR_TOO_MANY_OPEN_FILES: return 4;
    case ERROR_ACCESS_DENIED: return 5;
    case ERROR_HANDLE_EOF: return 100;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return 101;
    default: return 0;
  }
}

namespace {

LONG CALLBACK OnException(EXCEPTION_POINTERS* exception) {
  FaultKind kind;
  switch (exception->ExceptionRecord->ExceptionCode) {
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_DIVIDE_BY_ZERO: kind = DivideByZero; break;
    case EXCEPTION_FLT_OVERFLOW: kind = Overflow; break;
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_STACK_CHECK:
    case STATUS_FLOAT_MULTIPLE_FAULTS:
    case STATUS_FLOAT_MULTIPLE_TRAPS: kind = InvalidOperation; break;
    default: return EXCEPTION_CONTINUE_SEARCH;
  }
  std::uintptr_t address = reinterpret_cast<std::uintptr_t>(exception->ExceptionRecord->ExceptionAddress);
  // The x87 unit keeps the address of the instruction that failed; the
  // exception itself is taken at the next x87 instruction.
  const XMM_SAVE_AREA32& unit = exception->ContextRecord->FltSave;
  unsigned pending = unit.StatusWord & ~unit.ControlWord & 0x3F;
  if (pending != 0) {
    kind = (pending & 0x01) ? InvalidOperation : (pending & 0x04) ? DivideByZero : Overflow;
    std::uint32_t base = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&__ImageBase));
    ReportFault(kind, unit.ErrorOffset - base, FaultMessage(kind), 0, true);
  }
  ReportFault(kind, ImageOffset(address), FaultMessage(kind), 0, true);
}

void OnMemoryExhausted() {
  ReportFault(OutOfMemory, ImageOffset(reinterpret_cast<std::uintptr_t>(&OnMemoryExhausted)),
              FaultMessage(OutOfMemory), 0, false);
}

}  // namespace

void InstallFaultHandling(char (*)(char)) {
  // The report goes through the system's own conversion to the OEM code page.
  char table[256];
  for (int code = 0; code < 256; ++code) {
    char ansi[2] = {static_cast<char>(code), 0};
    char oem[2] = {static_cast<char>(code), 0};
    if (code != 0) CharToOemBuffA(ansi, oem, 1);
    table[code] = oem[0];
  }
  char path[MAX_PATH] = "";
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  const char* name = path;
  for (DWORD i = 0; i < length; ++i)
    if (path[i] == '\\' || path[i] == '/') name = path + i + 1;
  PrepareFaultReport(table, name);

  AddVectoredExceptionHandler(1, OnException);
  std::set_new_handler(OnMemoryExhausted);
  // Extended precision and rounding to nearest, whatever the start-up left.
  SetControlWord(static_cast<unsigned short>((ControlWord() & ~0x0F00) | 0x0300));
  UnmaskFaults(X87Faults);
}

void SuspendArithmeticFaults() {
  SuspendedFaults = static_cast<unsigned short>(~ControlWord() & X87Faults);
  UnmaskFaults(0);
}

void ResumeArithmeticFaults() { UnmaskFaults(SuspendedFaults); }
