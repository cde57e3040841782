// Hostile input and broken outputs through the real program: it ends at the
// end of its input, or with a well-formed report of a fault it knows, and
// never hangs or dies on a signal.
#include <gtest/gtest.h>
#include <random>
#include <regex>
#include <unistd.h>

#include "program_runner.h"

namespace {

// An empty line takes the default offered. The program asks 12 questions at the start and 5 for
// each measurement, so 17 line feeds answer one whole measurement.
const std::string Enters(size_t count) { return std::string(count, '\n'); }

std::string ReportOf(const char* kind, const char* message) {
  return std::string("Exception ") + kind + " in Modul transit bei ADDRESS.\n" + message + ".\r\n";
}

// Run once, at the first call, and shared by the tests. They count on a run without any input
// giving the same output as one measurement answered with the defaults.
const std::string& DefaultSession() {
  static const std::string output = RunTransit({}).Output;
  return output;
}

TEST(Robustness, AnswerOf100Megabytes) {
  RunOptions options;
  // Leading zeros leave the value at 226.21, the default, and the 16 empty lines complete the 17
  // answers. The equal output also shows that an accepted answer is not echoed.
  options.Input = std::string(100'000'000, '0') + "226.21\n" + Enters(16);
  RunResult result = RunTransit(options);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Error, "");
  EXPECT_TRUE(result.Output == DefaultSession()) << "the output differs from the default session";
}

TEST(Robustness, RefusedAnswerOf100MegabytesBecomesTheDefault) {
  const std::string prompt = "                                             x1: ";
  const std::string junk(100'000'000, 'x');
  RunOptions options;
  // The 13 empty lines lead up to x1, the junk is refused there, -0.3337 answers the repeated
  // question, and three more lines answer y1, x2 and y2.
  options.Input = Enters(13) + junk + "\n-0.3337\n" + Enters(3);
  RunResult result = RunTransit(options);
  std::string expected = DefaultSession();
  size_t at = expected.find(prompt + " (-0.3337) ");
  ASSERT_NE(at, std::string::npos);
  // The 11 characters are the length of " (-0.3337) ", so the bell and the repeated prompt go in
  // right after the first one.
  expected.insert(at + prompt.size() + 11, "\a" + prompt + " (" + junk + ") ");
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_TRUE(result.Output == expected) << "the output differs";
}

#ifndef TRANSIT_SANITIZED  // the sanitizers cannot run under an address-space limit
TEST(Robustness, EndlessLineUnderAMemoryLimit) {
  RunOptions options;
  // The piece holds no line feed, so its repetition is one line that never ends, and only the
  // memory limit can stop it.
  options.Input = std::string(1 << 16, 'x');
  options.Stdin = InputMode::Endless;
  options.AddressSpaceKilobytes = 300 * 1024;
  RunResult result = RunTransit(options);
  EXPECT_FALSE(result.TimedOut);
  EXPECT_EQ(result.Signal, 0);
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(MaskedReport(result.Error), ReportOf("MemoryExhausted", "Zu wenig Arbeitsspeicher"));
  const std::string firstPrompt = "                         Right ascension in deg:  (226.21) ";
  // The first prompt must still have gone out, and nothing after it, although memory ran out while
  // the answer was being read.
  EXPECT_EQ(result.Output, DefaultSession().substr(0, DefaultSession().find(firstPrompt) + firstPrompt.size()));
}
#endif

TEST(Robustness, BrokenStandardStreams) {
  struct Case {
    InputMode Stdin;
    const char* InputFile;
    OutputMode Stdout;
    const char* Message;
  };
  // The numbers agree with Linux's errno values: 9 is EBADF for a closed descriptor, 21 is EISDIR.
  // A full device is reported in words instead.
  const Case cases[] = {
      {InputMode::Closed, "", OutputMode::Capture, "E/A-Fehler 9"},
      {InputMode::Bytes, "/", OutputMode::Capture, "E/A-Fehler 21"},  // a read that fails: a directory
      {InputMode::Bytes, "", OutputMode::Closed, "E/A-Fehler 9"},
      {InputMode::Bytes, "", OutputMode::DevFull, "Zu wenig Speicherplatz"},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.Stdin = c.Stdin;
    options.InputFile = c.InputFile;
    options.Stdout = c.Stdout;
    RunResult result = RunTransit(options);
    EXPECT_EQ(result.ExitCode, 1) << c.Message;
    EXPECT_EQ(MaskedReport(result.Error), ReportOf("InputOutputFailure", c.Message));
  }
}

// What a parent process leaves behind must not change how the program ends.
TEST(Robustness, InheritedMaskBlockingTheFaultSignal) {
  RunOptions options;
  options.Input = Enters(13) + "0\n0\n0\n0\n";  // equal disc positions: parallax 0
  // Linux kills a process whose arithmetic faults while SIGFPE is blocked, so the report and exit
  // code 1 show that the inherited mask did not stay in force.
  options.BlockFaultSignal = true;
  RunResult result = RunTransit(options);
  EXPECT_EQ(result.Signal, 0);
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(MaskedReport(result.Error), ReportOf("ArithmeticDivideByZero", "Gleitkommadivision durch Null"));
  const std::string parallaxLine = "                                   Parallax of the Sun piS : 0.0\"\r\n";
  // The size is checked first because the subtraction below would wrap round on a shorter output.
  // The fault comes after the parallax line, which must not be lost with it.
  ASSERT_GE(result.Output.size(), parallaxLine.size());
  EXPECT_EQ(result.Output.substr(result.Output.size() - parallaxLine.size()), parallaxLine);
}

// The first read finds nothing yet: that is no end of the input, and the
// second measurement, typed later, is still taken.
TEST(Robustness, NonBlockingInputThatComesLate) {
  RunOptions options;
  // 17 answers for the first measurement, then a new time and four defaults for the second.
  options.Input = Enters(17) + "14:31:00\n" + Enters(4);
  RunResult reference = RunTransit(options);
  ASSERT_EQ(reference.ExitCode, 0);
  options.NonBlockingStreams = true;
  // The driver sleeps before its first write, so the program's early reads meet an empty pipe that
  // is still open.
  options.QuietMilliseconds = 300;
  RunResult result = RunTransit(options);
  EXPECT_EQ(result.Error, "");
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_TRUE(result.Output == reference.Output) << "the output differs from the same answers on a blocking input";
  size_t blocks = 0;
  for (size_t at = result.Output.find("Results:"); at != std::string::npos; at = result.Output.find("Results:", at + 1))
    ++blocks;
  EXPECT_EQ(blocks, 2u);
}

TEST(Robustness, NonBlockingOutputIntoASlowPipe) {
  // About 1.7 MB of results against a pipe that holds 64 KB.
  char path[] = "/tmp/transit-answers-XXXXXX";
  int file = mkstemp(path);
  ASSERT_GE(file, 0);
  // 12 opening answers and 5 for each of 2000 measurements. They come from a file, so only the
  // output can hold the program up.
  const std::string answers = Enters(12 + 5 * 2000);
  ASSERT_EQ(write(file, answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
  close(file);
  RunOptions options;
  options.InputFile = path;
  options.NonBlockingStreams = true;
  // Nobody reads for this long, so the pipe fills and the program's writes are turned away. The
  // 2000 blocks counted below show that it tried again.
  options.QuietMilliseconds = 300;
  RunResult result = RunTransit(options);
  unlink(path);
  EXPECT_EQ(result.Error, "");
  EXPECT_EQ(result.ExitCode, 0);
  size_t blocks = 0;
  for (size_t at = result.Output.find("Results:"); at != std::string::npos; at = result.Output.find("Results:", at + 1))
    ++blocks;
  EXPECT_EQ(blocks, 2000u);
}

TEST(Robustness, ReaderOfThePipeGoesAway) {
  // One reader leaves after the first piece, the other after at least 10000 bytes; both go long
  // before the output is complete.
  for (long keeps : {1L, 10000L}) {
    RunOptions options;
    options.Input = Enters(12) + Enters(5 * 2000);
    options.Stdout = OutputMode::ReaderLeaves;
    options.ReaderKeeps = keeps;
    RunResult result = RunTransit(options);
    EXPECT_EQ(result.Signal, 0);
    EXPECT_EQ(result.ExitCode, 1);
    // 32 is EPIPE: the runner has SIGPIPE ignored, so the write fails instead of ending the
    // program by a signal.
    EXPECT_EQ(MaskedReport(result.Error), ReportOf("InputOutputFailure", "E/A-Fehler 32"));
  }
}

// Random streams, biased toward the bytes that the dialogue treats specially.
TEST(Robustness, RandomBinaryStreams) {
  // The doubled backslash leaves \x81 to the regex, which takes exactly two hex digits. A C++
  // literal would read on through the "be" of "berlauf".
  const std::regex wellFormed(
      "Exception (ArithmeticInvalidOperation|ArithmeticDivideByZero|ArithmeticOverflow|InputOutputFailure) in Modul "
      "transit bei [0-9A-F]{8}\\.\n(Ung\\x81ltige Gleitkommaoperation|Gleitkommadivision durch Null|"
      "Gleitkomma\\x81berlauf|Versuch hinter dem Dateiende zu lesen)\\.\r\n");
  const char special[] = {'\n', '\n', '\n', '\r', 26, 0, ' ', '.', ',', ':', '-', '+', 'e', '0', '1', '5', '9'};
  // The fixed seed makes the run number in a failure message name the same input every time.
  std::mt19937 random(20261222);
  int ended = 0, faulted = 0;
  for (int run = 0; run < 150; ++run) {
    std::string input;
    size_t length = random() % 3000;
    // About one byte in three is arbitrary and the others come from the table, where 3 of 17
    // entries are line feeds, so that lines stay short and the streams get past the first
    // questions.
    for (size_t i = 0; i < length; ++i)
      input += random() % 3 == 0 ? static_cast<char>(random() % 256) : special[random() % sizeof special];
    RunOptions options;
    options.Input = input;
    options.TimeoutSeconds = 20;
    RunResult result = RunTransit(options);
    ASSERT_FALSE(result.TimedOut) << "run " << run;
    ASSERT_EQ(result.Signal, 0) << "run " << run;
    ASSERT_TRUE(result.ExitCode == 0 || result.ExitCode == 1) << "run " << run;
    if (result.ExitCode == 0) {
      ++ended;
      EXPECT_EQ(result.Error, "") << "run " << run;
      EXPECT_TRUE(result.Output.size() >= 2 && result.Output.compare(result.Output.size() - 2, 2, "\r\n") == 0);
    } else {
      ++faulted;
      EXPECT_TRUE(std::regex_match(result.Error, wellFormed)) << "run " << run << ": " << result.Error;
    }
  }
  // Both endings must occur, or one branch of the checks above would have tested nothing.
  EXPECT_GT(ended, 0);
  EXPECT_GT(faulted, 0);
}

}  // namespace
