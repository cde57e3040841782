// The system's error numbers that mean one of the program's own input/output
// codes, so that the report carries the program's text for them.
#include <cerrno>
#include <gtest/gtest.h>

#include "platform/fault_report.h"

namespace {

TEST(FaultCodes, SystemErrorsMapOntoTheProgramsCodes) {
  const struct {
    int SystemError;
    int Code;
  } cases[] = {
      {ENOENT, 2}, {ENAMETOOLONG, 3}, {EMFILE, 4}, {ENFILE, 4}, {EACCES, 5}, {EPERM, 5},
      {ENOSPC, 101}, {EDQUOT, 101},  // a quota is no space left, to the user
      {EPIPE, 0}, {EBADF, 0}, {EIO, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgramCodeOf(c.SystemError), c.Code) << "errno " << c.SystemError;
}

}  // namespace
