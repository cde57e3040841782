#!/usr/bin/python3
"""Times `transit-kit campaign` on a large made-up campaign.

Writes the positions of N sites (50 by default) that all observed the Venus
transit of 2012 from 00:55 to 02:35 UTC (tools/make_campaign.py --sites N),
so that every pair has ten common moments (1,225 pairs and 12,250 moments
for 50 sites), and runs the whole command on them, start-up, the program
once per pair and the report page included. Prints the wall time of each run
and the best.

    tests/benchmark/campaign_speed.py
    tests/benchmark/campaign_speed.py --program build/default/transit --runs 3
    tests/benchmark/campaign_speed.py --sites 6 --runs 1     # a quick check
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
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "default", "transit"))
    parser.add_argument("--sites", type=int, default=50)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        made = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make_campaign.py"), "--sites",
                               str(args.sites), "-o", os.path.join(folder, "positions")],
                              capture_output=True, text=True, check=True)
        files = made.stdout.split()
        times = []
        for run in range(args.runs):
            output = os.path.join(folder, "run%d" % run)
            start = time.perf_counter()
            done = subprocess.run([sys.executable, os.path.join(ROOT, "kit", "transit-kit"), "campaign", *files,
                                   "--body", "venus", "--program", args.program, "-o", output],
                                  capture_output=True, text=True, check=False)
            times.append(time.perf_counter() - start)
            if done.returncode != 0:
                sys.exit("campaign_speed.py: the campaign ended with exit code %d: %s"
                         % (done.returncode, done.stderr.strip()))
            with open(os.path.join(output, "summary.json")) as handle:
                summary = json.load(handle)
            print("run %d: %.2f s for %d sites, %d pairs combined of %d, %d moments" % (
                run + 1, times[-1], args.sites, summary["pairs"], args.sites * (args.sites - 1) // 2,
                summary["moments"]))
        print("best: %.2f s on %d cores" % (min(times), os.cpu_count()))


if __name__ == "__main__":
    main()
