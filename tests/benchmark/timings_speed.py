#!/usr/bin/python3
"""Times `transit-kit timings` on made-up timing campaigns of the Venus
transit of 2012.

For each size (40, 200 and 1,510 sites by default) writes the timings of
that many sites, each seeing at least three contacts, with 2 to 5 s of
noise, the black drop and planted blunders (tools/make_timings.py), and runs
the whole command on them, start-up, the report page and the files
included. Prints the timings, the wall time of each run and the best, the
peak memory (resident set) of the run, and the AU found against the truth.

With --rows, campaigns of about that many timings instead (each site seeing
at least two contacts, the same noise and one blunder of each kind for
every 40 sites, made here on arrays: the tool plants its blunders one by
one), with the time the reading of the file takes on its own, which is part
of the run's.

    tests/benchmark/timings_speed.py
    tests/benchmark/timings_speed.py --sites 1510 --runs 3
    tests/benchmark/timings_speed.py --rows 10000 --rows 100000 --rows 1000000 --runs 1
    tests/benchmark/timings_speed.py --sites 40 --runs 1     # a quick check
"""

import argparse
import csv
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "kit"))

from transit_kit import clock  # noqa: E402

BATCH = 50000               # sites drawn at once while making a campaign of rows


def made_rows(rows, seed, path):
    """Writes a campaign of at least `rows` timings to path; returns its sites."""
    from astropy import units as u
    from astropy.coordinates import EarthLocation
    from transit_kit.timings import contacts
    rng = np.random.default_rng(seed)
    transit = contacts.prepare("venus", "2012-06-05")
    parts, count = [], 0
    while count < rows:
        batch = min(BATCH, rows)
        latitude = np.degrees(np.arcsin(rng.uniform(-1, 1, batch))).round(4)
        longitude = rng.uniform(-180, 180, batch).round(4)
        height = rng.uniform(0, 1500, batch).round()
        location = EarthLocation.from_geodetic(longitude * u.deg, latitude * u.deg, height * u.m)
        xyz = np.stack([c.to_value(u.km) for c in location.geocentric], axis=-1)
        angles = np.radians(latitude), np.radians(longitude)
        true = contacts.solve(transit, xyz, *angles)
        seen = contacts.describe(transit, xyz, *angles, true).visible
        keep = seen.sum(axis=1) >= 2
        parts.append((latitude[keep], longitude[keep], height[keep], true[keep], seen[keep]))
        count += int(seen[keep].sum())
    latitude, longitude, height, true, seen = (np.concatenate(p) for p in zip(*parts))
    sites = int(np.searchsorted(np.cumsum(seen.sum(axis=1)), rows)) + 1
    latitude, longitude, height, true, seen = (a[:sites] for a in (latitude, longitude, height, true, seen))
    sigma = rng.uniform(2.0, 5.0, sites).round(1)
    site, kind = np.nonzero(seen)
    bias = np.select([kind == 1, kind == 2], [3.0, -3.0], 0.0)
    seconds = true[site, kind] + bias + rng.normal(0, sigma[site])
    uncertainty = sigma[site]
    blunders = max(1, sites // 40)
    far, wrong, outlier, copied = rng.choice(len(site), size=(4, blunders), replace=False)
    seconds[far] += np.where(kind[far] <= 1, 3600, -3600)
    kind[wrong] = (kind[wrong] + 2) % 4          # T1 posted as T3, T2 as T4 and back
    seconds[outlier] += 60 * rng.choice([-1, 1], blunders)
    # A contact its site cannot see (the Sun down), timed all the same.
    hidden_site, hidden_kind = np.nonzero(~seen & np.isfinite(true))
    chosen = rng.choice(len(hidden_site), size=min(blunders, len(hidden_site)), replace=False)
    hidden_site, hidden_kind = hidden_site[chosen], hidden_kind[chosen]
    site = np.concatenate([site, hidden_site, site[copied]])
    kind = np.concatenate([kind, hidden_kind, kind[copied]])
    seconds = np.concatenate([seconds, true[hidden_site, hidden_kind] + rng.normal(0, 3, len(chosen)),
                              seconds[copied]])
    uncertainty = np.concatenate([uncertainty, np.full(len(chosen), 3.0), uncertainty[copied]])
    with open(path, "w", newline="") as handle:
        writer = csv.writer(handle, lineterminator="\n")
        writer.writerow(["site", "latitude", "longitude", "height", "contact", "time", "uncertainty_s"])
        writer.writerows(zip(["Site %06d" % (s + 1) for s in site.tolist()],
                             ["%.4f" % v for v in latitude[site].tolist()],
                             ["%.4f" % v for v in longitude[site].tolist()],
                             ["%g" % v for v in height[site].tolist()], ["T%d" % (k + 1) for k in kind.tolist()],
                             clock.texts(seconds, 2), ["%g" % v for v in uncertainty.tolist()]))
    return sites


def timed(command):
    """Runs the command; returns (its wall time, its peak resident set in
    MB, the completed run's code and standard error)."""
    start = time.perf_counter()
    with subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True) as child:
        error = child.stderr.read()
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
    return time.perf_counter() - start, usage.ru_maxrss / 1024, child.returncode, error


def measure(path, label, runs, folder):
    """Times the runs of timings on path and prints one line of figures."""
    times, peaks = [], []
    for run in range(runs):
        output = os.path.join(folder, "run%d" % run)
        seconds, peak, code, error = timed([sys.executable, os.path.join(ROOT, "kit", "transit-kit"), "timings", path,
                                            "--body", "venus", "--date", "2012-06-05", "-o", output])
        if code != 0:
            sys.exit("timings_speed.py: the run ended with exit code %d: %s" % (code, error.strip()))
        times.append(seconds)
        peaks.append(peak)
    with open(os.path.join(output, "summary.json")) as handle:
        summary = json.load(handle)
    print("%s, %7d timings (%d set aside): %s s, best %.2f s, peak %.0f MB; AU %.1f RE +/- %.1f (truth 23454.8)"
          % (label, summary["timings"], len(summary["set_aside"]), " ".join("%.2f" % t for t in times), min(times),
             max(peaks), summary["au_re"], summary["au_re_standard_error"]), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sites", type=int, action="append", help="a campaign size (default 40, 200 and 1510)")
    parser.add_argument("--rows", type=int, action="append", help="a campaign of about this many timings")
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--write-rows", nargs=2, metavar=("ROWS", "PATH"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.write_rows:
        # Made in a process of its own: a child's peak memory counts the
        # pages of the parent it was forked from.
        print(made_rows(int(args.write_rows[0]), 2012, args.write_rows[1]))
        return
    for sites in args.sites or ([] if args.rows else [40, 200, 1510]):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "timings.csv")
            subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make_timings.py"), "--sites", str(sites),
                            "--least", "3", "--blunders", "-o", path], capture_output=True, text=True, check=True)
            measure(path, "%6d sites" % sites, args.runs, folder)
    for rows in args.rows or []:
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "timings.csv")
            sites = int(subprocess.run([sys.executable, os.path.abspath(__file__), "--write-rows", str(rows), path],
                                       capture_output=True, text=True, check=True).stdout)
            reading, peak, code, error = timed([sys.executable, "-c", "import sys; sys.path.insert(0, %r); "
                                                "from transit_kit.timings import timings; "
                                                "timings.read(%r, '2012-06-05')" % (os.path.join(ROOT, "kit"), path)])
            if code != 0:
                sys.exit("timings_speed.py: reading the file failed: %s" % error.strip())
            print("%7d rows of %d sites: reading the file alone %.2f s, peak %.0f MB (the start-up included)"
                  % (rows, sites, reading, peak), flush=True)
            measure(path, "%6d sites" % sites, args.runs, folder)


if __name__ == "__main__":
    main()
