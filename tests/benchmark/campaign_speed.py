#!/usr/bin/python3
"""Times `transit-kit campaign` on large made-up campaigns and measures its
memory.

For each N of --sites (1,500, 3,000 and 10,000 by default: a national
school campaign; the last takes about ten minutes), writes the positions
of N sites that all observed the Venus transit of 2012 from 00:55 to 02:35
UTC (tools/make_campaign.py --sites N), so that every pair has ten common
moments (1,225 pairs and 12,250 moments for 50 sites; beyond 20,000 pairs
each site keeps its best 30 partners), and runs the whole command on them:
start-up, the program once per pair and the report page included. Prints
the wall time of each run, the best, and the peak resident memory of the
largest process it waited for: the kit's (the pairs' worker processes and
the program runs are smaller).

    tests/benchmark/campaign_speed.py
    tests/benchmark/campaign_speed.py --program build/default/transit --sites 50 200 --runs 3
    tests/benchmark/campaign_speed.py --sites 4 --runs 1     # a quick check
    tools/make_campaign.py --sites 10000 -o big && tests/benchmark/campaign_speed.py --sites 10000 --positions big
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Measures one command's peak RSS: the child's own maximum, read after it ends.
MEASURED = """
import resource, subprocess, sys
done = subprocess.run(sys.argv[1:], capture_output=True, text=True)
sys.stderr.write(done.stderr)
print(done.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
"""


def run_once(args, files, output):
    """Runs the campaign; returns (seconds, peak RSS in MB, summary)."""
    start = time.perf_counter()
    done = subprocess.run([sys.executable, "-c", MEASURED, sys.executable, os.path.join(ROOT, "kit", "transit-kit"),
                           "campaign", *files, "--body", "venus", "--program", args.program, "-o", output],
                          capture_output=True, text=True, check=False)
    seconds = time.perf_counter() - start
    code, peak = (int(part) for part in done.stdout.split())
    if code != 0:
        sys.exit("campaign_speed.py: the campaign ended with exit code %d: %s" % (code, done.stderr.strip()))
    with open(os.path.join(output, "summary.json")) as handle:
        return seconds, peak / 1024, json.load(handle)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "default", "transit"))
    parser.add_argument("--sites", type=int, nargs="+", default=[1500, 3000, 10000])
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--positions", help="a folder of tools/make_campaign.py --sites N, written beforehand "
                        "(10,000 sites take about 20 minutes to write); --sites gives its N")
    args = parser.parse_args()
    for count in args.sites:
        with tempfile.TemporaryDirectory() as folder:
            if args.positions:
                files = sorted(os.path.join(args.positions, name) for name in os.listdir(args.positions))
            else:
                made = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make_campaign.py"), "--sites",
                                       str(count), "-o", os.path.join(folder, "positions")],
                                      capture_output=True, text=True, check=True)
                files = made.stdout.split()
            times = []
            for run in range(args.runs):
                seconds, peak, summary = run_once(args, files, os.path.join(folder, "run%d" % run))
                times.append(seconds)
                print("%d sites, run %d: %.2f s, peak RSS %.0f MB; %d pairs combined of %d, %d moments; AU %.6f RE, "
                      "standard error %.4f RE (propagated %.4f, Birge ratio %.3f); %s" % (
                          count, run + 1, seconds, peak, summary["pairs"], count * (count - 1) // 2,
                          summary["moments"], summary["au_re"], summary["au_re_standard_error"],
                          summary["au_re_standard_error_propagated"] or 0, summary["birge_ratio"] or 0,
                          summary["pairs_chosen"]), flush=True)
            print("%d sites, best: %.2f s on %d cores" % (count, min(times), os.cpu_count()), flush=True)


if __name__ == "__main__":
    main()
