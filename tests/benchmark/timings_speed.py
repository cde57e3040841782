#!/usr/bin/python3
"""Times `transit-kit timings` on made-up timing campaigns of the Venus
transit of 2012.

For each size (40, 200 and 1,510 sites by default) writes the timings of
that many sites, each seeing at least three contacts, with 2 to 5 s of
noise, the black drop and planted blunders (tools/make_timings.py), and runs
the whole command on them, start-up, the report page and the files
included. Prints the timings, the wall time of each run and the best, and
the AU found against the truth.

    tests/benchmark/timings_speed.py
    tests/benchmark/timings_speed.py --sites 1510 --runs 3
    tests/benchmark/timings_speed.py --sites 40 --runs 1     # a quick check
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sites", type=int, action="append", help="a campaign size (default 40, 200 and 1510)")
    parser.add_argument("--runs", type=int, default=2)
    args = parser.parse_args()
    for sites in args.sites or [40, 200, 1510]:
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "timings.csv")
            subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make_timings.py"), "--sites", str(sites),
                            "--least", "3", "--blunders", "-o", path], capture_output=True, text=True, check=True)
            times = []
            for run in range(args.runs):
                output = os.path.join(folder, "run%d" % run)
                start = time.perf_counter()
                done = subprocess.run([sys.executable, os.path.join(ROOT, "kit", "transit-kit"), "timings", path,
                                       "--body", "venus", "--date", "2012-06-05", "-o", output],
                                      capture_output=True, text=True, check=False)
                times.append(time.perf_counter() - start)
                if done.returncode != 0:
                    sys.exit("timings_speed.py: the run ended with exit code %d: %s"
                             % (done.returncode, done.stderr.strip()))
            with open(os.path.join(output, "summary.json")) as handle:
                summary = json.load(handle)
            print("%5d sites, %5d timings (%d set aside): %s s, best %.2f s; AU %.1f RE +/- %.1f (truth 23454.8)"
                  % (sites, summary["timings"], len(summary["set_aside"]),
                     " ".join("%.2f" % t for t in times), min(times), summary["au_re"],
                     summary["au_re_standard_error"]))


if __name__ == "__main__":
    main()
