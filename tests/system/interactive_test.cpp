// Drives the real program through pipes as a person at the console would:
// each answer is written only once the whole prompt has arrived, and the
// program must then be waiting, with nothing more to say. Answers typed
// ahead are taken from what was read already; the output then goes out only
// when the program has to wait again.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "program_runner.h"

namespace {

struct Child {
  pid_t Pid = -1;
  int In = -1;   // the program's standard input
  int Out = -1;  // its standard output
  std::string Seen;
};

Child Start() {
  int in[2], out[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  Child child;
  child.Pid = fork();
  if (child.Pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    if (chdir("/") != 0) _exit(126);  // no start text there
    execl(TRANSIT_PROGRAM, "transit", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  child.In = in[1];
  child.Out = out[0];
  return child;
}

// Reads until the output seen so far, from the byte at from on, ends with
// the text; false on timeout.
bool WaitFor(Child& child, const std::string& text, size_t from = 0) {
  for (;;) {
    if (child.Seen.size() >= from + text.size() &&
        child.Seen.compare(child.Seen.size() - text.size(), text.size(), text) == 0)
      return true;
    pollfd ready{child.Out, POLLIN, 0};
    if (poll(&ready, 1, 10000) <= 0) return false;
    char buffer[4096];
    ssize_t count = read(child.Out, buffer, sizeof buffer);
    if (count <= 0) return false;
    child.Seen.append(buffer, static_cast<size_t>(count));
  }
}

// True when the program writes nothing more within a short time.
bool Quiet(Child& child) {
  pollfd ready{child.Out, POLLIN, 0};
  return poll(&ready, 1, 200) == 0;
}

void Answer(Child& child, const std::string& prompt, const std::string& answer) {
  ASSERT_TRUE(WaitFor(child, prompt)) << "waiting for \"" << prompt << "\", seen:\n" << child.Seen;
  ASSERT_TRUE(Quiet(child)) << "the program went on after \"" << prompt << "\"";
  ASSERT_EQ(write(child.In, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
}

TEST(Interactive, AnswersTypedAfterEachWholePrompt) {
  Child child = Start();
  Answer(child, "                         Right ascension in deg:  (226.21) ", "abc\n");
  Answer(child, "\a                         Right ascension in deg:  (abc) ", "226,21\n");
  Answer(child, "                             Declination in deg:  (-17.376) ", "\n");
  Answer(child, "        Angular radius of the Sun in arcminutes:  (16.15) ", "\n");
  Answer(child, "Sideral time in Greenwich at 0.00 UT (hh:mm:ss):  (03:19:25) ", "3:19\n");
  Answer(child, "Sideral time in Greenwich at 0.00 UT (hh:mm:ss):  (3:19) ", "03:19:25\n");
  Answer(child, "                      Distance of the Sun in AU:  (0.99) ", "\n");
  Answer(child, "                                  rMercury/rEarth:  (0.314) ", "\n");
  for (const char* prompt : {"                  distance from geocentre in RE:  (1.0) ",
                             "                         geogr. latitude in deg:  (52.374) ",
                             "                        geogr. longitude in deg:  (9.763) ",
                             "                  distance from geocentre in RE:  (1.0) ",
                             "                         geogr. latitude in deg:  (-32.42) ",
                             "                        geogr. longitude in deg:  (-58.3) ",
                             "                          Time (UT in hh:mm:ss):  (14:30:00) ",
                             "                                             x1:  (-0.3337) ",
                             "                                             y1:  (-0.066) ",
                             "                                             x2:  (-0.3367) ",
                             "                                             y2:  (-0.061) "})
    Answer(child, prompt, "\n");
  ASSERT_TRUE(WaitFor(child, "1 Astronomical Unit (AU) : 23071 RE\r\n\r\n\r\n"
                             "                          Time (UT in hh:mm:ss):  (14:30:00) "));
  ASSERT_TRUE(Quiet(child));
  close(child.In);  // the end of the input at the time question ends the session
  ASSERT_TRUE(WaitFor(child, "(14:30:00) \r\n"));
  int status = 0;
  ASSERT_EQ(waitpid(child.Pid, &status, 0), child.Pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(child.Out);
}

// Several answers at once, as typed ahead or pasted, and refused numbers
// with their corrections in the same piece: each piece of output ends with
// the prompt at which the program waits, bell included, and the whole is the
// same as from a file.
TEST(Interactive, AnswersTypedAheadAndTheBell) {
  const char* const distance = "                      Distance of the Sun in AU: ";
  const char* const ratio = "                                  rMercury/rEarth: ";
  struct Step {
    std::string WaitingAt;  // the end of what must have arrived
    std::string Typed;
  };
  const Step steps[] = {
      {"                         Right ascension in deg:  (226.21) ", "abc\n"},
      {"\a                         Right ascension in deg:  (abc) ", "226.21\n-17.376\n\n"},
      {"\r\nSideral time in Greenwich at 0.00 UT (hh:mm:ss):  (03:19:25) ", "\n"},
      {std::string(distance) + " (0.99) ", "x\n1e\n0,99\n"},
      {"\a" + std::string(distance) + " (1e) " + ratio + " (0.314) ", "\n\n\n\n\n\n\n\n\n\n\n\n"},
      {"1 Astronomical Unit (AU) : 23071 RE\r\n\r\n\r\n                          Time (UT in hh:mm:ss):  (14:30:00) ",
       "14:30\n14:30:00\nbad\n-0.3337\n\n\n\n"},
      {"1 Astronomical Unit (AU) : 23071 RE\r\n\r\n\r\n                          Time (UT in hh:mm:ss):  (14:30:00) ",
       ""},
  };
  Child child = Start();
  std::string typed;
  size_t answered = 0;  // the output seen when the last answer was typed
  for (const Step& step : steps) {
    ASSERT_TRUE(WaitFor(child, step.WaitingAt, answered)) << "waiting for \"" << step.WaitingAt << "\", seen:\n" << child.Seen;
    ASSERT_TRUE(Quiet(child)) << "the program went on after \"" << step.WaitingAt << "\"";
    if (step.Typed.empty()) break;
    ASSERT_EQ(write(child.In, step.Typed.data(), step.Typed.size()), static_cast<ssize_t>(step.Typed.size()));
    typed += step.Typed;
    answered = child.Seen.size();
  }
  close(child.In);
  ASSERT_TRUE(WaitFor(child, "(14:30:00) \r\n"));
  int status = 0;
  ASSERT_EQ(waitpid(child.Pid, &status, 0), child.Pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(child.Out);

  RunOptions fromFile;
  fromFile.Input = typed;
  RunResult reference = RunTransit(fromFile);
  EXPECT_TRUE(child.Seen == reference.Output) << "the output through the pipes differs from the output for a file";
  // abc, x, 1e and bad each rang the bell once, the refused clock time not at all.
  EXPECT_EQ(std::count(child.Seen.begin(), child.Seen.end(), '\a'), 4);
}

// The output of a file of answers goes out in pieces of the queue's 64 KB:
// wherever the piece ends, in a prompt, a heading or a number written in
// place, not one byte may be lost or doubled. A refused answer of L
// characters moves everything after it by L, so that the sweep puts the end
// of a piece at every byte of a measurement's output (831 bytes), and lets
// the long prompt itself just fit the queue or just not. The reference is
// the same answers given one at a time, when the queue only ever holds what
// the program wrote since its last read.
TEST(Interactive, OutputQueueBoundaryAgainstAnswersOneAtATime) {
  const int measurements = 150;
  const std::string rest = "226.21\n" + std::string(11 + 5 * measurements, '\n');
  Child child = Start();
  std::istringstream lines("x\n" + rest);
  size_t answered = 0;  // every question ends in ") ", and then the program waits
  for (std::string line; std::getline(lines, line); answered = child.Seen.size()) {
    ASSERT_TRUE(WaitFor(child, ") ", answered)) << "seen:\n" << child.Seen.substr(answered);
    line += '\n';
    ASSERT_EQ(write(child.In, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  ASSERT_TRUE(WaitFor(child, ") ", answered));
  close(child.In);
  ASSERT_TRUE(WaitFor(child, ") \r\n", answered));
  int status = 0;
  ASSERT_EQ(waitpid(child.Pid, &status, 0), child.Pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(child.Out);
  const std::string oneAtATime = child.Seen;
  const std::string refusedShown = "  (x) ";
  const size_t refusedAt = oneAtATime.find(refusedShown);
  ASSERT_NE(refusedAt, std::string::npos);
  ASSERT_GT(oneAtATime.size(), 65536u);

  char path[] = "/tmp/transit-answers-XXXXXX";
  int file = mkstemp(path);
  ASSERT_GE(file, 0);
  close(file);
  int mismatches = 0;
  for (long length = 65536 - 900; length <= 65536 + 10 && mismatches < 5; ++length) {
    const std::string refused(static_cast<size_t>(length), 'x');
    std::string expected = oneAtATime;
    expected.replace(refusedAt, refusedShown.size(), "  (" + refused + ") ");
    const std::string answers = refused + "\n" + rest;
    FILE* out = fopen(path, "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(fwrite(answers.data(), 1, answers.size(), out), answers.size());
    fclose(out);
    RunOptions options;
    options.InputFile = path;
    RunResult result = RunTransit(options);
    if (result.ExitCode != 0 || result.Output != expected) {
      ++mismatches;
      size_t at = std::mismatch(expected.begin(), expected.end(), result.Output.begin(), result.Output.end()).first -
                  expected.begin();
      ADD_FAILURE() << "refused answer of " << length << " characters: exit code " << result.ExitCode << ", "
                    << result.Output.size() << " bytes instead of " << expected.size() << ", the first difference at byte "
                    << at;
    }
  }
  unlink(path);
}

}  // namespace
