// Whole sessions in the test process end as the program does: by returning
// at the end of the input, and after a fault by the console's end, both from
// the arithmetic fault's signal handler and from an input/output error.
#include <gtest/gtest.h>

#include "session.h"

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(Session, EndsAsTheProgramDoes) {
  const struct {
    const char* Input;
    int ExitCode;
    const char* OutputEnd;
    const char* ReportKind;  // null: no report
    const char* ReportMessage;
  } cases[] = {
      {"", 0, "(14:30:00) \r\n", nullptr, nullptr},
      {"\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n14:31:00\n", 0, "(14:31:00) \r\n", nullptr, nullptr},
      {"\n\n\n\n\n0\n", 1, "(-0.061) ", "ArithmeticDivideByZero", "Gleitkommadivision durch Null.\r\n"},
      {"abc\n", 1, "\a                         Right ascension in deg:  (abc) ", "InputOutputFailure",
       "Versuch hinter dem Dateiende zu lesen.\r\n"},
  };
  for (const auto& c : cases) {
    for (long chunk : {1L, 1L << 16}) {
      SessionResult result = RunSession(c.Input, -1, chunk);
      EXPECT_EQ(result.ExitCode, c.ExitCode) << c.Input;
      EXPECT_TRUE(EndsWith(result.Output, c.OutputEnd)) << c.Input << "\n" << result.Output;
      if (c.ReportKind == nullptr) {
        EXPECT_EQ(result.Error, "");
      } else {
        EXPECT_EQ(result.Error.rfind(std::string("Exception ") + c.ReportKind + " in Modul ", 0), 0u) << result.Error;
        EXPECT_TRUE(EndsWith(result.Error, std::string(".\n") + c.ReportMessage)) << result.Error;
      }
    }
  }
  // Sessions after a fault start afresh: the limit stops one after a report.
  SessionResult limited = RunSession("", 1);
  EXPECT_EQ(limited.ExitCode, -1);
  EXPECT_TRUE(EndsWith(limited.Output, "23071 RE\r\n\r\n"));
}

}  // namespace
