#!/usr/bin/python3
"""How honest the standard errors of `transit-kit timings` are: over many
noise draws, the share of the fit's, Delisle's and Halley's AU that fall
within one and within two of their standard errors of the truth.

Each draw is a made-up campaign of the Venus transit of 2012
(tools/make_timings.py) at the IAU parallax: every observer's stated
noise of 2 to 5 s, and beyond it what observers of a transit suffer and do
not state: a clock or longitude error common to a site's timings, a
reaction time delaying all of them, and a black drop of the observer's own
size delaying T2 and advancing T3. Five sites see all four contacts (a few
schools); forty and 1,500 see at least two. Prints per size and method the
draws that gave an error, the shares within 1 and 2 standard errors, the
largest |z|, the median stated error and the spread of the AU about the
truth (both in Earth radii), and how many of the honest timings were set
aside as outliers (no blunder is planted).

    tests/benchmark/coverage_timings.py                       # 40 draws of 5, 40 and 1,500 sites
    tests/benchmark/coverage_timings.py --sites 5 --draws 3   # a quick check
"""

import argparse
import math
import os
import sys
import tempfile

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "kit"))
sys.path.insert(0, os.path.join(ROOT, "tools"))

import make_timings  # noqa: E402
from transit_kit.timings import contacts, timings  # noqa: E402

SITE_ERROR_S = 2.0             # a site's clock or longitude error, standard deviation
REACTION_S = (0.3, 1.5)        # an observer's reaction time, uniform
BLACK_DROP_S = (1.0, 6.0)      # an observer's black drop, uniform
LEAST_CONTACTS = {5: 4}        # a few schools that each see the whole transit; otherwise 2
METHODS = ("fit", "delisle", "halley")
LINES = (("delisle", "contacts", ("T1", "T2", "T3", "T4")), ("halley", "durations", ("T2-T3", "T1-T4")))


def draw(sites, seed, transit, folder):
    """Returns {method or line: (AU, error or None)} of one campaign."""
    rng = np.random.default_rng(seed)
    rows, _ = make_timings.make(sites, seed, transit=transit, black_drop=0.0,
                                least=LEAST_CONTACTS.get(sites, 2))
    shared = {}
    for row in rows:
        clock, reaction, drop = shared.setdefault(row["site"], (rng.normal(0, SITE_ERROR_S),
                                                                rng.uniform(*REACTION_S), rng.uniform(*BLACK_DROP_S)))
        row["seconds"] += clock + reaction + {"T2": drop, "T3": -drop}.get(row["contact"], 0.0)
    path = os.path.join(folder, "draw.csv")
    make_timings.write(path, rows)
    record = timings.summary_record(timings.run([path], "venus", "2012-06-05"))
    methods = record["methods"]
    found = {"set aside": (len(record["set_aside"]), None)}
    found.update({name: (methods[name]["au_re"], methods[name]["au_re_standard_error"]) for name in METHODS})
    for method, key, names in LINES:
        for name in names:
            entry = methods[method][key].get(name, {})
            found["%s %s" % (method, name)] = entry.get("au_re"), entry.get("au_re_standard_error")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sites", type=int, action="append", help="a campaign size (default 5, 40 and 1500)")
    parser.add_argument("--draws", type=int, default=40)
    args = parser.parse_args()
    transit = contacts.prepare("venus", "2012-06-05")
    truth = timings.au_of(1.0, None)[0]
    print("%6s %-14s %6s %8s %8s %8s %10s %10s" % ("sites", "method", "draws", "1 s.e.", "2 s.e.", "max |z|",
                                                 "error RE", "spread RE"))
    with tempfile.TemporaryDirectory() as folder:
        for sites in args.sites or [5, 40, 1500]:
            labels = list(METHODS) + ["%s %s" % (m, n) for m, _, names in LINES for n in names]
            found = {name: [] for name in labels}
            aside = 0
            for number in range(args.draws):
                for name, (au, error) in draw(sites, 7000 + 100 * sites + number, transit, folder).items():
                    if name == "set aside":
                        aside += au
                    elif au is not None and error:
                        found[name].append((au, error))
            for name in labels:
                if not found[name]:
                    print("%6d %-14s %6d %8s" % (sites, name, 0, "none"))
                    continue
                au, error = np.array(found[name]).T
                z = np.abs(au - truth) / error
                print("%6d %-14s %6d %7.0f%% %7.0f%% %8.1f %10.1f %10.1f" % (
                    sites, name, len(z), 100 * np.mean(z < 1), 100 * np.mean(z < 2), z.max(), np.median(error),
                    math.sqrt(np.mean(np.square(au - truth)))), flush=True)
            print("%6d honest timings set aside as outliers in %d draws: %d" % (sites, args.draws, aside))


if __name__ == "__main__":
    main()
