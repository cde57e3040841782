/*
 * Builds the text of a fault in a stack buffer, converting it byte by byte through ConsoleTable,
 * and sends it to the error stream before the process ends. PrepareFaultReport must have filled
 * the table first, or the characters would come out as zero bytes. The Raise functions find the
 * message and the code address, then hand over to ReportFault.
 */
#include "platform/fault_report.h"

#include <cstdlib>
#include <cstring>

#include "platform/console_streams.h"
#include "platform/faults.h"
#include "platform/output_queue.h"

namespace {

// Kind names and messages, as the program's own Windows-1252 texts.
const char* const KindNames[] = {"ArithmeticDivideByZero", "ArithmeticInvalidOperation", "ArithmeticOverflow",
                                 "MemoryExhausted", "InputOutputFailure"};
// Indexed by FaultKind like KindNames, so the orders must match. The literals are split after \xFC
// because a hex escape would also take in a following b or e.
const char* const KindMessages[] = {"Gleitkommadivision durch Null", "Ung\xFC" "ltige Gleitkommaoperation",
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

char ConsoleTable[256];
char ModuleName[256] = "transit";

struct ReportBuffer {
  char Bytes[1024];
  long Used = 0;
};

// Once the 1024 bytes are full the rest of the text is dropped; no zero byte is added, so Used
// alone gives the length.
void Append(ReportBuffer& report, const char* text) {
  for (; *text != '\0' && report.Used < static_cast<long>(sizeof report.Bytes); ++text)
    report.Bytes[report.Used++] = ConsoleTable[static_cast<unsigned char>(*text)];
}

void AppendDecimal(ReportBuffer& report, long value) {
  char digits[24];
  int count = 0;
  // Negating in unsigned arithmetic also works for the smallest long, whose magnitude a long
  // cannot hold.
  unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[count++] = '-';
  char text[25];
  // The digits were gathered lowest first: -120 is held as 0, 2, 1, - and turned round here.
  for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
  text[count] = '\0';
  Append(report, text);
}

void AppendHex(ReportBuffer& report, std::uint32_t value) {
  char text[9];
  // Fills from the right and keeps leading zeros: 0x1A2B gives 00001A2B.
  for (int i = 7; i >= 0; --i) {
    text[i] = "0123456789ABCDEF"[value & 15];
    value >>= 4;
  }
  text[8] = '\0';
  Append(report, text);
}

}  // namespace

void PrepareFaultReport(const char table[256], const char* moduleName) {
  std::memcpy(ConsoleTable, table, sizeof ConsoleTable);
  if (moduleName != nullptr && *moduleName != '\0') {
    std::strncpy(ModuleName, moduleName, sizeof ModuleName - 1);
    // strncpy leaves a name of 255 or more bytes without a terminating zero.
    ModuleName[sizeof ModuleName - 1] = '\0';
  }
}

const char* FaultMessage(FaultKind kind) { return KindMessages[kind]; }

const char* IoCodeText(int code) {
  for (const IoText& entry : IoTexts)
    if (entry.Code == code) return entry.Text;
  return nullptr;
}

void ReportFault(FaultKind kind, std::uint32_t offset, const char* message, long number, bool fromSignal) {
  WriteOutQueue();  // what was written stays written, whatever the outcome
  ReportBuffer report;
  Append(report, "Exception ");
  Append(report, KindNames[kind]);
  Append(report, " in Modul ");
  Append(report, ModuleName);
  Append(report, " bei ");
  AppendHex(report, offset);
  Append(report, ".\n");
  if (message != nullptr) {
    Append(report, message);
  } else {
    Append(report, "E/A-Fehler ");
    AppendDecimal(report, number);
  }
  Append(report, ".\r\n");
  Console().WriteError(report.Bytes, report.Used);
  Console().EndAfterFault(fromSignal);
  // Reached only if EndAfterFault returns, so that this function still never does.
  std::_Exit(1);
}

void RaiseIoFault(int code) {
  // The return address lies in the caller, so the report points there and not at this function.
  ReportFault(InputOutput, ImageOffset(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0))),
              IoCodeText(code), code, false);
}

void RaiseSystemIoFault(int systemError) {
  int code = ProgramCodeOf(systemError);
  // Without a matching code the message is null and the report shows the system's own number, as
  // in "E/A-Fehler 32".
  ReportFault(InputOutput, ImageOffset(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0))),
              code != 0 ? IoCodeText(code) : nullptr, systemError, false);
}
