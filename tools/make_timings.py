#!/usr/bin/python3
"""Writes a made-up timing campaign for `transit-kit timings`: the contact
times of many observers of the Venus transit of 2012, one CSV.

The times are what `transit-kit contacts` predicts for each site (the kit's
own ephemeris, the IAU solar parallax unless --scale says otherwise), with
normal errors of 2 to 5 s (each observer's own, written as uncertainty_s),
the black drop (T2 late and T3 early by --black-drop seconds) and, with
--blunders, one planted blunder of each kind for every 40 sites: a time an
hour off, one posted under the wrong contact, a contact timed where the Sun
was below the horizon (a mistyped longitude), a row given twice and a time
a minute off. The sites are spread over the Earth where the Sun
is up for at least two contacts.

    tools/make_timings.py -o timings-2012.csv
    transit-kit timings timings-2012.csv --body venus --date 2012-06-05 -o timings-2012
"""

import argparse
import csv
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "kit"))

from transit_kit import clock  # noqa: E402
from transit_kit.inputs import Site  # noqa: E402
from transit_kit.timings import contacts  # noqa: E402

BODY, DATE = "venus", "2012-06-05"
COLUMNS = ["site", "latitude", "longitude", "height", "contact", "time", "uncertainty_s"]
BLUNDER_KINDS = ("far", "wrong contact", "not visible", "duplicate", "outlier")


def spread_sites(count, rng, transit, least=2):
    """Returns count Sites uniform over the Earth's sphere where at least
    `least` contacts have the Sun above the horizon, and their Contacts."""
    chosen, found = [], []
    while len(chosen) < count:
        latitudes = np.degrees(np.arcsin(rng.uniform(-1, 1, 4 * count)))
        longitudes = rng.uniform(-180, 180, 4 * count)
        heights = rng.uniform(0, 1500, 4 * count).round()
        sites = [Site("Site %04d" % 0, round(float(a), 4), round(float(b), 4), float(h))
                 for a, b, h in zip(latitudes, longitudes, heights)]
        xyz, latitude, longitude = contacts.site_vectors(sites)
        seen = contacts.describe(transit, xyz, latitude, longitude, contacts.solve(transit, xyz, latitude, longitude))
        for index in np.nonzero(seen.visible.sum(axis=1) >= least)[0][:count - len(chosen)]:
            site = sites[index]
            chosen.append(Site("Site %04d" % (len(chosen) + 1), site.latitude, site.longitude, site.height))
            found.append((seen.seconds[index], seen.visible[index]))
    return chosen, found


def make(count, seed, scale=1.0, along=0.0, across=0.0, noise=(2.0, 5.0), black_drop=3.0, blunders=False,
         transit=None, least=2):
    """Returns (rows, planted): the timing rows (dicts of COLUMNS, floats
    for the times' seconds under "seconds") and the planted blunders as
    (row index, kind). The times are the contacts at the scale and the
    planet's offsets along and across its track (arcseconds)."""
    rng = np.random.default_rng(seed)
    transit = transit or contacts.prepare(BODY, DATE)
    sites, _ = spread_sites(count, rng, transit, least)
    xyz, latitude, longitude = contacts.site_vectors(sites)
    true = contacts.solve(transit, xyz, latitude, longitude, scale, along, across)
    seen = contacts.describe(transit, xyz, latitude, longitude, true, scale, along, across).visible
    rows = []
    for index, site in enumerate(sites):
        sigma = float(rng.uniform(*noise))
        for kind in np.nonzero(seen[index])[0]:
            bias = black_drop if kind == 1 else -black_drop if kind == 2 else 0.0
            rows.append(row(site, kind, true[index, kind] + bias + rng.normal(0, sigma), sigma))
    planted = []
    if blunders:
        for _ in range(max(1, count // 40)):
            planted += plant(rows, rng, sites, true, seen)
    return rows, planted


def row(site, kind, seconds, sigma):
    """Returns one timing row."""
    return dict(site=site.name, latitude=site.latitude, longitude=site.longitude, height=site.height,
                contact="T%d" % (kind + 1), seconds=float(seconds), uncertainty_s=round(sigma, 1))


def plant(rows, rng, sites, true, seen):
    """Plants one blunder of each kind into rows; returns [(row index, kind)]."""
    planted = []
    by_name = {s.name: i for i, s in enumerate(sites)}
    honest = [i for i, r in enumerate(rows) if not r.get("planted") and not r.get("copied")]
    picks = rng.choice(honest, size=4, replace=False)
    far = rows[picks[0]]
    far["seconds"] += 3600 * (1 if far["contact"] in ("T1", "T2") else -1)
    wrong = rows[picks[1]]
    # An observer of the end who wrote down the start's number, or the other way.
    wrong["contact"] = {"T1": "T3", "T2": "T4", "T3": "T1", "T4": "T2"}[wrong["contact"]]
    outlier = rows[picks[2]]
    outlier["seconds"] += 60 * rng.choice([-1, 1])
    for index, kind in zip(picks[:3], ("far", "wrong contact", "outlier")):
        rows[index]["planted"] = kind
        planted.append((int(index), kind))
    # A contact the site cannot see: one of its contacts with the Sun down, timed all the same.
    site_index = by_name[rows[picks[3]]["site"]]
    hidden = [k for k in range(4) if not seen[site_index, k] and np.isfinite(true[site_index, k])]
    candidates = [i for i in range(len(sites)) if (~seen[i] & np.isfinite(true[i])).any()]
    if not hidden and candidates:
        site_index = int(rng.choice(candidates))
        hidden = [k for k in range(4) if not seen[site_index, k]]
    if hidden:
        kind = hidden[0]
        rows.append(dict(row(sites[site_index], kind, true[site_index, kind] + rng.normal(0, 3), 3.0),
                         planted="not visible"))
        planted.append((len(rows) - 1, "not visible"))
    honest = [i for i in honest if i not in picks]
    original = int(rng.choice(honest))
    rows[original]["copied"] = True
    duplicate = dict(rows[original])
    duplicate["planted"] = "duplicate"
    rows.append(duplicate)
    planted.append((len(rows) - 1, "duplicate"))
    return planted


def write(path, rows):
    """Writes the rows as a timings CSV."""
    with open(path, "w", newline="") as handle:
        writer = csv.writer(handle, lineterminator="\n")
        writer.writerow(COLUMNS)
        for r in rows:
            writer.writerow([r["site"], "%.4f" % r["latitude"], "%.4f" % r["longitude"], "%g" % r["height"],
                             r["contact"], clock.text(r["seconds"], 2), "%g" % r["uncertainty_s"]])


def main():
    """Writes the campaign of the command line."""
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-o", "--output", default="timings-2012.csv", help="the CSV to write")
    parser.add_argument("--sites", type=int, default=40, help="how many sites (default 40)")
    parser.add_argument("--seed", type=int, default=2012)
    parser.add_argument("--scale", type=float, default=1.0, help="the true parallax over the IAU one")
    parser.add_argument("--black-drop", type=float, default=3.0, help="seconds T2 is late and T3 early")
    parser.add_argument("--blunders", action="store_true", help="plant blunders of every kind")
    parser.add_argument("--least", type=int, default=2, choices=(1, 2, 3, 4),
                        help="the contacts each site sees at least (default 2)")
    args = parser.parse_args()
    rows, planted = make(args.sites, args.seed, args.scale, black_drop=args.black_drop, blunders=args.blunders,
                         least=args.least)
    write(args.output, rows)
    print("%s: %d timings of %d sites, %d blunders planted" % (args.output, len(rows), args.sites, len(planted)))


if __name__ == "__main__":
    main()
