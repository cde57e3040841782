#!/usr/bin/python3
"""Times the campaign's check of each site against its prediction, the step
that sets a wrong site aside before pairing.

For each N of --sites (50, 200 and 1,500 by default) it writes N honest
sites of tools/make_campaign.py --sites N, one of them mirrored, reads them,
computes the sites' predicted positions and fits their tracks as `campaign`
does (not timed), then times site_check.against_prediction: every site's
check and the causes tried for the wrong one. Prints the seconds of each
run, the best, and what was set aside.

    tests/benchmark/site_check_speed.py
    tests/benchmark/site_check_speed.py --sites 200 --runs 3
"""

import argparse
import os
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "kit"))
sys.path.insert(0, os.path.join(ROOT, "tools"))

import make_campaign  # noqa: E402
from transit_kit.campaign import positions  # noqa: E402
from transit_kit.campaign import site_check, tracks


def prepared(count, folder):
    """Returns (date, entries, sigmas) of count made-up sites, the first mirrored."""
    plan = make_campaign.schedule(count)
    truth = make_campaign.true_positions(plan)
    truth[0] = truth[0] * [-1, 1]
    paths = make_campaign.write(folder, plan, truth, 0.0002, 0.01, 1)
    found = positions.read(paths, "venus", "2012-06-06")
    fitted, _ = tracks.fit_all("venus", found.date, found.sites, found.positions)
    entries = site_check.campaign_entries(found.date, found.positions)
    return found.date, entries, {name: track.sigma for name, track in fitted.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sites", type=int, action="append", help="sites (default 50, 200 and 1500)")
    parser.add_argument("--runs", type=int, default=3, help="runs each (default 3)")
    args = parser.parse_args()
    for count in args.sites or [50, 200, 1500]:
        with tempfile.TemporaryDirectory() as folder:
            date, entries, sigmas = prepared(count, folder)
            times = []
            for _ in range(args.runs):
                start = time.perf_counter()
                _, aside, _ = site_check.against_prediction("venus", date, entries, sigmas)
                times.append(time.perf_counter() - start)
        print("%5d sites: %s s, best %.2f s; set aside: %s" % (
            count, ", ".join("%.2f" % t for t in times), min(times),
            ", ".join("%s (%s)" % (v.site, v.cause) for v in aside) or "none"))


if __name__ == "__main__":
    main()
