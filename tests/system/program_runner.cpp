/*
 * Starts the program in a fresh temporary directory with the streams and limits asked for, then
 * feeds and drains its pipes from a single poll loop, so that neither side can block the other on
 * a full pipe. The loop runs until output and error have both closed or the time is up. Only then
 * is the child reaped and its exit code or signal and peak memory taken.
 */
#include "program_runner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <regex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

RunResult RunTransit(const RunOptions& options) {
  // A child that ends before taking all its input would otherwise kill the test process on the
  // next write. An ignored signal stays ignored across fork and exec, so the program starts with
  // it ignored too.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) std::abort();
  char directory[] = "/tmp/transit-run-XXXXXX";
  if (mkdtemp(directory) == nullptr) std::abort();

  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(directory) != 0) _exit(126);
    if (options.AddressSpaceKilobytes > 0) {
      rlimit limit{static_cast<rlim_t>(options.AddressSpaceKilobytes) * 1024,
                   static_cast<rlim_t>(options.AddressSpaceKilobytes) * 1024};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (options.Stdin == InputMode::Closed)
      close(0);
    else if (!options.InputFile.empty())
      dup2(open(options.InputFile.c_str(), O_RDONLY), 0);
    else
      dup2(in[0], 0);
    switch (options.Stdout) {
      case OutputMode::Closed: close(1); break;
      case OutputMode::DevFull: dup2(open("/dev/full", O_WRONLY), 1); break;
      case OutputMode::DevNull: dup2(open("/dev/null", O_WRONLY), 1); break;
      default: dup2(out[1], 1); break;
    }
    dup2(err[1], 2);
    // A copy of in[1] left open here would keep the program from ever seeing the end of its own
    // input. Descriptors 0 to 2 are spared, being the streams just set up.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      if (fd > 2) close(fd);
    if (options.NonBlockingStreams)
      for (int fd : {0, 1}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (options.BlockFaultSignal) {
      sigset_t blocked;
      sigemptyset(&blocked);
      sigaddset(&blocked, SIGFPE);
      sigprocmask(SIG_BLOCK, &blocked, nullptr);  // kept across exec
    }
    execl(TRANSIT_PROGRAM, "transit", static_cast<char*>(nullptr));
    _exit(127);
  }
  // While the parent held out[1] or err[1], its reads would never report the end and the loop
  // would run to the deadline.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  SetNonBlocking(in[1]);
  SetNonBlocking(out[0]);
  SetNonBlocking(err[0]);

  RunResult result;
  int inFd = in[1], outFd = out[0], errFd = err[0];
  // With an input file Input is normally empty, so the unused pipe is closed here too.
  if (options.Stdin == InputMode::Closed || (options.Stdin == InputMode::Bytes && options.Input.empty())) {
    close(inFd);
    inFd = -1;
  }
  if (options.QuietMilliseconds > 0) usleep(static_cast<useconds_t>(options.QuietMilliseconds) * 1000);
  size_t written = 0;
  long outputSeen = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.TimeoutSeconds);
  while (outFd >= 0 || errFd >= 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      result.TimedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    // poll skips negative descriptors and clears their revents, so a closed stream can keep its
    // place. The wait of 1000 ms lets the deadline be checked even when nothing moves.
    pollfd fds[3] = {{inFd, POLLOUT, 0}, {outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    if (poll(fds, 3, 1000) < 0 && errno != EINTR) break;
    if (inFd >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
      size_t left = options.Input.size() - written;
      ssize_t count = write(inFd, options.Input.data() + written, left < 65536 ? left : 65536);
      if (count > 0) written += static_cast<size_t>(count);
      if (count < 0 && errno != EAGAIN) {
        close(inFd);
        inFd = -1;
      } else if (written == options.Input.size()) {
        if (options.Stdin == InputMode::Endless) {
          written = 0;
        } else {
          close(inFd);
          inFd = -1;
        }
      }
    }
    char buffer[65536];
    if (outFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t count = read(outFd, buffer, sizeof buffer);
      if (count > 0) {
        outputSeen += count;
        if (options.Stdout == OutputMode::Capture) result.Output.append(buffer, static_cast<size_t>(count));
        // The count is checked after a read of up to 65536 bytes, so with ReaderKeeps 1 the first
        // piece to arrive closes the pipe.
        if (options.Stdout == OutputMode::ReaderLeaves && outputSeen >= options.ReaderKeeps) {
          result.Output.append(buffer, static_cast<size_t>(count));
          close(outFd);
          outFd = -1;
        }
      } else if (count == 0 || errno != EAGAIN) {
        close(outFd);
        outFd = -1;
      }
    }
    if (errFd >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t count = read(errFd, buffer, sizeof buffer);
      if (count > 0) {
        result.Error.append(buffer, static_cast<size_t>(count));
      } else if (count == 0 || errno != EAGAIN) {
        close(errFd);
        errFd = -1;
      }
    }
  }
  // The input may still be open here; closing it before wait4 gives a program that is still
  // reading its end of input.
  for (int fd : {inFd, outFd, errFd})
    if (fd >= 0) close(fd);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  result.PeakKilobytes = usage.ru_maxrss;
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
  rmdir(directory);
  return result;
}

std::string MaskedReport(const std::string& error) {
  return std::regex_replace(error, std::regex(" bei [0-9A-F]{8}\\."), " bei ADDRESS.");
}
