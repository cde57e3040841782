#!/usr/bin/python3
"""Times the kit's one CSV reader on a large timings file and a large
positions file.

Writes a timings file of many rows (1,000,000 by default, 1,000 sites
repeated with their four contacts) and a positions file of a tenth as many,
then reads each in a child process of its own, once through tables.read
and once through the command's reader (timings.read, picture_rows.records),
and prints the rows, the bytes, the wall time and the child's peak memory
(its resident set, the interpreter and numpy included).

    tests/benchmark/tables_speed.py
    tests/benchmark/tables_speed.py --rows 100000      # a quick check
"""

import argparse
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

CHILD = r"""
import resource, sys, time
sys.path.insert(0, %(kit)r)
from transit_kit import picture_rows, tables
from transit_kit.timings import timings
start = time.perf_counter()
if %(how)r == "tables":
    found = tables.read(%(path)r, "timings", timings.REQUIRED, timings.OPTIONAL).rows
elif %(how)r == "timings":
    found = timings.read(%(path)r, "2012-06-05")
else:
    found = picture_rows.records(%(path)r)
seconds = time.perf_counter() - start
print(len(found), seconds, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
"""


def write_timings(path, rows):
    """Writes a timings file of that many rows."""
    with open(path, "w", newline="") as handle:
        handle.write("site,latitude,longitude,height,contact,time,uncertainty_s\n")
        for i in range(rows):
            site = i // 4 % 1000
            handle.write("Site %04d,%.4f,%.4f,%d,T%d,%02d:%02d:%05.2f,%.1f\n" % (
                site, -60 + site * 0.12, -170 + site * 0.34, site % 900, i % 4 + 1, 22 + i % 4 * 2, i % 60,
                (i * 7 % 6000) / 100, 2 + site % 4))


def write_positions(path, rows):
    """Writes a positions file of that many rows, measure's columns."""
    columns = picture_rows.COLUMNS
    with open(path, "w", newline="") as handle:
        handle.write(",".join(columns) + "\n")
        for i in range(rows):
            site = i % 100
            handle.write("p%07d.jpg,Site %03d,%.4f,%.4f,%d,2012-06-06,%02d:%02d:%02d,%.7f,%.7f,%s,linear,1,"
                         "0.99900,12.00,0.0010,\n" % (i, site, -60 + site, -170 + site * 3, site, 1 + i // 3600 % 5,
                                                     i // 60 % 60, i % 60, -0.5 + (i % 1000) / 1000, 0.3,
                                                     ",".join(["1000.000"] * 7 + ["0.0000", "no"])))


def measure(how, path):
    """Returns (rows, seconds, peak kilobytes) of one read in a child."""
    code = CHILD % dict(kit=os.path.join(ROOT, "kit"), how=how, path=path)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=False)
    if done.returncode != 0:
        sys.exit("tables_speed.py: the %s read failed: %s" % (how, done.stderr.strip()))
    rows, seconds, peak = done.stdout.split()
    return int(rows), float(seconds), int(peak)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rows", type=int, default=1_000_000, help="timings rows (positions: a tenth)")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        timings_path = os.path.join(folder, "timings.csv")
        positions_path = os.path.join(folder, "positions.csv")
        write_timings(timings_path, args.rows)
        write_positions(positions_path, args.rows // 10)
        print("%-34s %10s %8s %10s %9s" % ("read", "rows", "MB", "seconds", "peak MB"))
        for how, path in (("tables", timings_path), ("timings", timings_path), ("positions", positions_path)):
            rows, seconds, peak = measure(how, path)
            label = {"tables": "tables.read of timings", "timings": "timings.read",
                     "positions": "picture_rows.records of positions"}[how]
            print("%-34s %10d %8.1f %10.2f %9.0f" % (label, rows, os.path.getsize(path) / 2 ** 20, seconds,
                                                     peak / 1024))


sys.path.insert(0, os.path.join(ROOT, "kit"))
from transit_kit import picture_rows  # noqa: E402

if __name__ == "__main__":
    main()
