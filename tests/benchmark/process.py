#!/usr/bin/python3
"""Times the whole transit program on a large answer file.

Generates an answer file of many measurements (100,000 by default) with typed
times and disc positions, runs the program on it with its output to /dev/null
and through a pipe, and prints the time a measurement next to `cat` of the
same output bytes, the start-up time to the first prompt and the peak memory.

Examples:

    tests/benchmark/process.py
    tests/benchmark/process.py --program build/default/transit --runs 3
    tests/benchmark/process.py --measurements 1000 --runs 1   # a quick check
"""

import argparse
import logging
import os
import statistics
import subprocess
import sys
import tempfile
import time

VERSION = "1.0"
FIRST_PROMPT = b"Right ascension in deg:  (226.21) "
GNU_TIME = "/usr/bin/time"


def answer_file(path, measurements):
    """Writes the start answers (Enter) and the measurements' typed answers."""
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write("\n" * 12)
        for i in range(measurements):
            out.write("14:%02d:%02d\n" % (i // 60 % 60, i % 60))
            out.write("-0.33%02d\n-0.066\n-0,3367\n-0.0%03d\n" % (i % 100, 600 + i % 50))


def run_once(program, answers, output, pipe):
    """Runs the program once; returns (seconds, exit code)."""
    with open(answers, "rb") as source, open(output, "wb") as sink:
        start = time.perf_counter()
        if pipe:
            child = subprocess.Popen([program], stdin=source, stdout=subprocess.PIPE)
            reader = subprocess.Popen(["cat"], stdin=child.stdout, stdout=sink)
            child.stdout.close()
        else:
            child = subprocess.Popen([program], stdin=source, stdout=sink)
            reader = None
        child.wait()
        if reader is not None:
            reader.wait()
        return time.perf_counter() - start, child.returncode


def peak_memory(program, answers):
    """Returns the program's peak resident memory in kilobytes, or None.

    GNU time measures it: a child of this script would also count the memory
    that it shared with the script before it started the program."""
    if not os.access(GNU_TIME, os.X_OK):
        return None
    with tempfile.NamedTemporaryFile("r") as report, open(answers, "rb") as source:
        subprocess.run([GNU_TIME, "-f", "%M", "-o", report.name, program], stdin=source,
                       stdout=subprocess.DEVNULL, check=True)
        return int(report.read().split()[-1])


def best_of(runs, command):
    """Returns the shortest wall time of running the shell command."""
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, shell=True, check=True)
        times.append(time.perf_counter() - start)
    return min(times)


def start_up(program, runs):
    """Returns the median time from spawning to the first prompt, in seconds."""
    times = []
    with tempfile.TemporaryDirectory() as empty:
        for _ in range(runs):
            start = time.perf_counter()
            child = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=empty)
            seen = b""
            while not seen.endswith(FIRST_PROMPT):
                piece = os.read(child.stdout.fileno(), 65536)
                if not piece:
                    raise RuntimeError("the program ended before its first prompt")
                seen += piece
            times.append(time.perf_counter() - start)
            child.stdin.close()
            child.stdout.read()
            child.wait()
    return statistics.median(times)


def spawn_time(runs):
    """Returns the median time to spawn /bin/true and see it end, in seconds."""
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(["/bin/true"], check=True)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main(args=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default="build/benchmark/transit", help="the program to time")
    parser.add_argument("--measurements", type=int, default=100000, help="measurements in the answer file")
    parser.add_argument("--runs", type=int, default=5, help="runs of each timing; the best one counts")
    parser.add_argument("--version", action="version", version="%(prog)s " + VERSION)
    options = parser.parse_args(args)
    logging.basicConfig(format="process.py: %(message)s")
    if not os.access(options.program, os.X_OK):
        logging.error("no program at %s (build it: cmake --preset benchmark && cmake --build --preset benchmark)",
                      options.program)
        return 2
    if options.measurements < 1 or options.runs < 1:
        logging.error("--measurements and --runs must be at least 1")
        return 2
    program = os.path.abspath(options.program)
    n = options.measurements
    home = os.getcwd()
    try:
        with tempfile.TemporaryDirectory() as work:
            answers = os.path.join(work, "answers.txt")
            output = os.path.join(work, "output.txt")
            answer_file(answers, n)
            os.chdir(work)  # no start text here
            _, code = run_once(program, answers, output, pipe=False)
            if code != 0:
                logging.error("the program ended with exit code %d", code)
                return 1
            size = os.path.getsize(output)
            null = min(run_once(program, answers, os.devnull, False)[0] for _ in range(options.runs))
            piped = min(run_once(program, answers, os.devnull, True)[0] for _ in range(options.runs))
            cat_null = best_of(options.runs, "cat output.txt >/dev/null")
            cat_piped = best_of(options.runs, "cat output.txt | cat >/dev/null")
            peak = peak_memory(program, answers)
            small = max(1, n // 10)
            answer_file(answers, small)
            small_peak = peak_memory(program, answers)
            first_prompt = start_up(program, 20 * options.runs)
            spawn = spawn_time(20 * options.runs)
    except (OSError, RuntimeError, subprocess.CalledProcessError) as error:
        logging.error("%s", error)
        return 1
    finally:
        os.chdir(home)

    sys.stdout.reconfigure(errors="replace")  # the micro sign on a console without it
    print("%s: %d measurements, %.1f MB of output; best of %d runs" % (options.program, n, size / 1e6, options.runs))
    for name, program_time, cat_time in (("to /dev/null", null, cat_null), ("through a pipe", piped, cat_piped)):
        print("  %-15s %8.3f s  %6.2f µs a measurement   cat of the output %6.3f s   ratio %5.1f"
              % (name, program_time, program_time / n * 1e6, cat_time, program_time / max(cat_time, 1e-9)))
    print("  pipe / file     %8.2f" % (piped / null))
    print("  start-up to the first prompt %.2f ms (spawning /bin/true alone: %.2f ms)"
          % (first_prompt * 1e3, spawn * 1e3))
    if peak is None:
        print("  peak memory: not measured (%s, from the package time, is not installed)" % GNU_TIME)
    else:
        print("  peak memory %.1f MB (%d measurements: %.1f MB)" % (peak / 1024, small, small_peak / 1024))
    return 0


if __name__ == "__main__":
    sys.exit(main())
