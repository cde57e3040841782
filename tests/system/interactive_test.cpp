// Drives the real program through pipes as a person at the console would:
// each answer is written only once the whole prompt has arrived, and the
// program must then be waiting, with nothing more to say.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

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

// Reads until the output seen so far ends with the text; false on timeout.
bool WaitFor(Child& child, const std::string& text) {
  for (;;) {
    if (child.Seen.size() >= text.size() && child.Seen.compare(child.Seen.size() - text.size(), text.size(), text) == 0)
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

}  // namespace
