#!/usr/bin/python3
"""Runs every transit-kit command that reads a file on hostile inputs and
checks how each run ends: one line on standard error beginning
"transit-kit:", an exit code of 1 or 2 (0 where the case is a valid input),
no traceback, no Python warning, no "nan" in any output, nothing of the
user's lost, within a time and memory cap.

    tools/hostile_run.py [--program build/default/transit] [--jobs 8] [--only timings]

It prints one line a failed case and a count at the end; exit 1 when a
case failed. The cases are made in a temporary folder from the worked
campaign and timings (tools/make_campaign.py, tools/make_timings.py).
"""

import argparse
import concurrent.futures
import csv
import io
import os
import resource
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LAUNCHER = os.path.join(ROOT, "kit", "transit-kit")
PYTHON = "/usr/bin/python3"
CAP = 2 << 30            # bytes of address space a run may take
TIMEOUT = 60             # seconds a run may take
VENUS_2012 = ["--body", "venus", "--date", "2012-06-06"]
TIMINGS_DAY = ["--body", "venus", "--date", "2012-06-05"]


def capped():
    """Caps the child's address space."""
    resource.setrlimit(resource.RLIMIT_AS, (CAP, CAP))


def sanitized(program):
    """Returns whether the program is built with AddressSanitizer, whose
    shadow memory reserves far more address space than any cap (the kit's
    memory is then held by the other builds' runs)."""
    with open(program, "rb") as handle:
        return b"__asan_init" in handle.read()


def run_case(program, case):
    """Runs one case; returns None when it ends as it should, else why not."""
    name, args, expect, stdout_path, check = case
    env = dict(os.environ, TRANSIT_PROGRAM=program, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1",
               MPLBACKEND="Agg", PYTHONWARNINGS="default",
               PATH=os.path.dirname(os.path.abspath(program)) + os.pathsep + os.environ.get("PATH", ""))
    out = open(stdout_path, "wb") if stdout_path else subprocess.PIPE
    try:
        done = subprocess.run([PYTHON, LAUNCHER] + args, stdout=out, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                              timeout=TIMEOUT, preexec_fn=None if sanitized(program) else capped, env=env)
    except subprocess.TimeoutExpired:
        return "did not end within %d s" % TIMEOUT
    finally:
        if stdout_path:
            out.close()
    err = done.stderr.decode("utf-8", "replace")
    text = err + (done.stdout.decode("utf-8", "replace") if done.stdout else "")
    if done.returncode not in expect:
        return "exit %d, not %s: %s" % (done.returncode, "/".join(map(str, expect)), err.strip()[-300:])
    if "Traceback" in err or "Warning" in err or "warn(" in err:
        return "a traceback or warning: " + err.strip()[-300:]
    if "internal error" in err:
        return "an internal error: " + err.strip()[-300:]
    if done.returncode != 0:
        lines = [line for line in err.split("\n") if line.strip() and not line.startswith("transit-kit: note")
                 and not line.startswith("note:")]
        if len(lines) != 1 or not lines[0].startswith("transit-kit:"):
            return "not one line of the kit's: %r" % err[-300:]
    if "nan" in text.lower().replace("nanometre", "").split() or " nan" in text.lower():
        return "nan in the output"
    if check:
        problem = check()
        if problem:
            return problem
    return None


def write(path, text, mode="w"):
    """Writes text (or bytes with mode "wb") to path; returns the path."""
    with open(path, mode, **({} if "b" in mode else {"newline": "", "encoding": "utf-8"})) as handle:
        handle.write(text)
    return path


def cases(work, program):
    """Returns the cases: (name, arguments, exit codes taken, stdout path or None, check)."""
    path = os.path.dirname(os.path.abspath(program)) + os.pathsep + os.environ.get("PATH", "")
    subprocess.run([PYTHON, os.path.join(ROOT, "tools", "make_campaign.py"), "-o", os.path.join(work, "camp")],
                   check=True, capture_output=True, env=dict(os.environ, TRANSIT_PROGRAM=program, PATH=path))
    subprocess.run([PYTHON, os.path.join(ROOT, "tools", "make_timings.py"), "--sites", "12", "-o",
                    os.path.join(work, "timings.csv")], check=True, capture_output=True)
    camp = sorted(os.path.join(work, "camp", f) for f in os.listdir(os.path.join(work, "camp")) if f.endswith(".csv"))
    timings = open(os.path.join(work, "timings.csv"), encoding="utf-8").read()
    positions = open(camp[0], encoding="utf-8").read()
    header_t, first_t = timings.splitlines()[0], timings.splitlines()[1]
    header_p = positions.splitlines()[0]
    found = []

    def hostile_files(stem, header, good_row):
        """The hostile files of one kind, each (name, path)."""
        files = []
        os.mkfifo(os.path.join(work, stem + "-fifo.csv"))
        files.append(("fifo", os.path.join(work, stem + "-fifo.csv")))
        os.symlink("/dev/zero", os.path.join(work, stem + "-zero.csv"))
        files.append(("dev-zero", os.path.join(work, stem + "-zero.csv")))
        os.mkdir(os.path.join(work, stem + "-folder.csv"))
        files.append(("folder", os.path.join(work, stem + "-folder.csv")))
        files.append(("missing", os.path.join(work, stem + "-missing.csv")))
        files.append(("empty", write(os.path.join(work, stem + "-empty.csv"), "")))
        files.append(("header-only", write(os.path.join(work, stem + "-header.csv"), header + "\n")))
        files.append(("nul", write(os.path.join(work, stem + "-nul.csv"), (header + "\n" + good_row + "\0\n").encode(),
                                   "wb")))
        files.append(("long-line", write(os.path.join(work, stem + "-long.csv"),
                                         header + "\n" + good_row + "," + "x" * (20 << 20) + "\n")))
        files.append(("big-cell", write(os.path.join(work, stem + "-cell.csv"),
                                        header + "\n" + '"' + "y" * 200000 + '"' + good_row[good_row.index(","):]
                                        + "\n")))
        files.append(("form-feed", write(os.path.join(work, stem + "-ff.csv"),
                                         header + "\n" + "A\fB" + good_row[good_row.index(","):] + "\n")))
        files.append(("u2028", write(os.path.join(work, stem + "-u2028.csv"),
                                     header + "\n" + "A\u2028B" + good_row[good_row.index(","):] + "\n")))
        files.append(("latin-1", write(os.path.join(work, stem + "-latin1.csv"),
                                       (header + "\n" + "Troms\xf8" + good_row[good_row.index(","):] + "\n")
                                       .encode("latin-1"), "wb")))
        files.append(("binary", write(os.path.join(work, stem + "-binary.csv"), os.urandom(4096), "wb")))
        files.append(("twice-column", write(os.path.join(work, stem + "-twice.csv"),
                                            header + ",time\n" + good_row + ",23:00:00\n")))
        files.append(("bad-quote", write(os.path.join(work, stem + "-quote.csv"),
                                         header + "\n" + '"unterminated' + good_row + "\n")))
        files.append(("utf16", write(os.path.join(work, stem + "-utf16.csv"),
                                     (header + "\n" + good_row + "\n").encode("utf-16"), "wb")))
        return files

    for kind, path in hostile_files("t", header_t, first_t):
        found.append(("timings %s" % kind, [ "timings", path, os.path.join(work, "timings.csv")] + TIMINGS_DAY
                      + ["-o", os.path.join(work, "out-t-" + kind)], (0, 1, 2), None, None))
    for kind, path in hostile_files("p", header_p, positions.splitlines()[1]):
        found.append(("campaign %s" % kind, ["campaign", path] + camp + VENUS_2012
                      + ["-o", os.path.join(work, "out-c-" + kind)], (0, 1, 2), None, None))
        found.append(("answers --positions %s" % kind, ["answers", "--positions", path, camp[1]] + VENUS_2012
                      + ["-o", os.path.join(work, "out-a-%s.txt" % kind)], (0, 1, 2), None, None))

    # Uncertainties at their extremes: they work or are refused by name.
    rows = list(csv.reader(io.StringIO(timings)))
    column = rows[0].index("uncertainty_s") if "uncertainty_s" in rows[0] else None
    for value in ("1e-300", "1e-9", "1e-3", "1e5", "1e308", "0", "-1", "inf", "nan"):
        if column is None:
            break
        changed = [rows[0]] + [row[:column] + [value] + row[column + 1:] for row in rows[1:]]
        text = io.StringIO()
        csv.writer(text, lineterminator="\n").writerows(changed)
        path = write(os.path.join(work, "u-%s.csv" % value), text.getvalue())
        found.append(("timings uncertainty %s" % value, ["timings", path] + TIMINGS_DAY
                      + ["-o", os.path.join(work, "out-u-" + value)], (0, 1, 2), None, None))

    # Tables of durations alone: Halley's method without a fit, or one line when it cannot run.
    subprocess.run([PYTHON, os.path.join(ROOT, "tools", "make_timings.py"), "--sites", "4", "--least", "4", "-o",
                    os.path.join(work, "four.csv")], check=True, capture_output=True)
    four = list(csv.reader(open(os.path.join(work, "four.csv"), encoding="utf-8")))
    header = four[0]
    ends = {}
    for row in four[1:]:
        cells = dict(zip(header, row))
        hours, minutes, seconds = cells["time"].split(":")
        ends.setdefault(cells["site"], [row, {}])[1][cells["contact"]] = \
            int(hours) * 3600 + int(minutes) * 60 + float(seconds)
    spans = [(row, both["T3"] - both["T2"]) for row, both in ends.values() if "T2" in both and "T3" in both]
    for name, chosen, change, codes in [("durations alone", spans, 0, (0,)), ("one duration", spans[:1], 0, (2,)),
                                        ("durations an hour off", spans, 3600, (2,)),
                                        ("durations of no time", spans, None, (2,))]:
        lines = [",".join(header)]
        for row, duration in chosen:
            cells = dict(zip(header, row), contact="T2-T3")
            seconds = 0 if change is None else duration + change
            cells["time"] = "%02d:%02d:%05.2f" % (seconds // 3600, seconds // 60 % 60, seconds % 60)
            lines.append(",".join(cells[column] for column in header))
        path = write(os.path.join(work, name.replace(" ", "-") + ".csv"), "\n".join(lines) + "\n")
        found.append(("timings " + name, ["timings", path] + TIMINGS_DAY + ["-o", os.path.join(work, "out-" + name)],
                      codes, None, None))

    # Standard output that cannot be written.
    site = ["--site", "Tromso,69.649,18.956,20"]
    for name, args in [("contacts", ["contacts"] + TIMINGS_DAY + site),
                       ("predict", ["predict"] + VENUS_2012 + site + ["--site", "Perth,-31.952,115.861,30",
                                                                      "--time", "01:30:00"]),
                       ("check", ["check", os.path.join(ROOT, "examples", "venus-2012.txt")]),
                       ("summary", ["summary", os.path.join(ROOT, "examples", "venus-2012.txt")]),
                       ("timings", ["timings", os.path.join(work, "timings.csv")] + TIMINGS_DAY
                        + ["-o", os.path.join(work, "out-full-t")]),
                       ("campaign", ["campaign"] + camp + VENUS_2012 + ["-o", os.path.join(work, "out-full-c")])]:
        found.append(("%s > /dev/full" % name, args, (1,), "/dev/full", None))

    # An output folder that holds the user's own files is never emptied.
    keep = os.path.join(work, "keep")
    os.makedirs(os.path.join(keep, "photos"))
    write(os.path.join(keep, "photos", "notes.txt"), "precious\n")
    inputs = []
    for path in camp:
        inputs.append(shutil.copy(path, keep))

    def kept():
        """The user's files are all there, as they were."""
        if not os.path.exists(os.path.join(keep, "photos", "notes.txt")):
            return "the output folder's own files were deleted"
        if any(not os.path.exists(path) for path in inputs):
            return "an input in the output folder was deleted"
        return None
    found.append(("campaign into a folder of the user's", ["campaign"] + inputs + VENUS_2012 + ["-o", keep],
                  (1, 2), None, kept))
    found.append(("timings into a folder of the user's", ["timings", os.path.join(work, "timings.csv")]
                  + TIMINGS_DAY + ["-o", keep], (1, 2), None, kept))

    # Options at their edges.
    for args in (["predict"] + VENUS_2012 + site + site + ["--time", "-01:00:00"],
                 ["predict"] + VENUS_2012 + site + site + ["--time", "25:99:00"],
                 ["contacts"] + TIMINGS_DAY + ["--site", "X,91,0,0"],
                 ["contacts"] + TIMINGS_DAY + site + ["--ephemeris", os.path.join(work, "t-fifo.csv")],
                 ["contacts"] + TIMINGS_DAY + site + ["--ephemeris", work],
                 ["contacts"] + TIMINGS_DAY + site + ["--ephemeris", "/dev/zero"],
                 ["contacts", "--body", "pluto", "--date", "2012-06-05"] + site):
        found.append((" ".join(args[:1] + args[-2:]), args, (2,), None, None))
    return found


def main(args=None):
    """Makes and runs the cases; returns 0 when every one ends as it should."""
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=os.environ.get("TRANSIT_PROGRAM",
                                                            os.path.join(ROOT, "build", "default", "transit")))
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    parser.add_argument("--only", help="run the cases whose name holds this text")
    options = parser.parse_args(args)
    work = tempfile.mkdtemp(prefix="transit-hostile-")
    try:
        found = [case for case in cases(work, options.program) if not options.only or options.only in case[0]]
        with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
            results = list(pool.map(lambda case: run_case(options.program, case), found))
        failed = 0
        for case, problem in zip(found, results):
            if problem:
                failed += 1
                print("FAIL %s: %s" % (case[0], problem))
        print("%d cases, %d ended as they should, %d did not" % (len(found), len(found) - failed, failed))
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
