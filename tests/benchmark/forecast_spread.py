#!/usr/bin/python3
"""Whether `transit-kit plan`'s forecasts are what the kit's own combination
gives: a planned network observed over many noise draws, its timings run
through `timings` and its pictures' positions through `campaign`, and the
spread of their AU set beside the forecast.

The network is five schools of the Venus transit of 2012 that see all four
contacts. Each draw times every contact inside a window at its true
instant (the kit's contacts at the IAU parallax) with a normal error of
the forecast's --timing-error and a black drop of BLACK_DROP_S (T2 late,
T3 early, the same everywhere, which the fit's biases take up); and writes
a position at every sheet moment, its true place (the sheet's) plus a
shift common to the site and an error of its own, splitting the forecast's
per-picture error by the campaign's common share. The timings' spread is
the rms of their AU about the truth; the campaign's about its AU on the
noiseless positions (the program's method error is no noise). Prints per
route the forecast, the spread, their ratio with its sampling error, and
the median of the errors the commands print; held when the ratio lies
within SPREAD_TOLERANCE of 1.

    tests/benchmark/forecast_spread.py                     # 100 draws a route (two minutes)
    tests/benchmark/forecast_spread.py --draws 5           # a quick look
"""

import argparse
import csv
import math
import os
import sys
import tempfile

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "kit"))
sys.path.insert(0, os.path.join(ROOT, "tools"))

import make_timings  # noqa: E402

from transit_kit import clock, plan, zones  # noqa: E402
from transit_kit.campaign import campaign  # noqa: E402
from transit_kit.timings import timings  # noqa: E402

BODY, DATE = "venus", "2012-06-05"
NETWORK = ("Tromso,69.649,18.956,20", "Anchorage,61.218,-149.900,30", "Honolulu,21.307,-157.858,5",
           "Tokyo,35.690,139.692,40", "Hobart,-42.882,147.327,50")
EVERY = 15.0          # minutes between pictures, as planned and as the campaign pairs them
TIMING_ERROR = 2.0    # seconds, the plan's default
SUN_PX = 1000.0       # the plan's default Sun
BLACK_DROP_S = 3.0    # T2 late and T3 early by this at every site
# The forecast holds when the spread of the simulated results lies within
# this share of it.
SPREAD_TOLERANCE = 0.25
POSITION_COLUMNS = ["file", "site", "latitude", "longitude", "height", "date", "time", "x", "y", "position_error"]


def planned(texts=NETWORK):
    """Returns (the SitePlans, the timings' network Forecast, the
    photographs' network Forecast) of the sites as `plan` makes them."""
    sites = [zones.parse_site(text) for text in texts]
    transit, plans, (xyz, latitude, longitude) = plan.make_plan(BODY, DATE, sites, 0.0, EVERY)
    timed, _, _ = plan.forecasts(transit, xyz, latitude, longitude, plans, TIMING_ERROR)
    photo = plan.photo_forecast(plans, DATE, EVERY, SUN_PX)[0]
    return plans, timed, photo


def timing_draw(plans, seed, folder):
    """Returns (AU, printed standard error), Earth radii, of `timings` on one
    draw of the plans' visible contacts."""
    rng = np.random.default_rng(seed)
    rows = []
    for p in plans:
        for kind in np.nonzero(p.visible)[0]:
            drop = {1: BLACK_DROP_S, 2: -BLACK_DROP_S}.get(int(kind), 0.0)
            rows.append(make_timings.row(p.where.site, kind, p.seconds[kind] + drop + rng.normal(0, TIMING_ERROR),
                                         TIMING_ERROR))
    path = os.path.join(folder, "timings.csv")
    make_timings.write(path, rows)
    record = timings.summary_record(timings.run([path], BODY, DATE))
    return record["au_re"], record["au_re_standard_error"]


def write_positions(folder, plans, rng=None):
    """Writes one positions file a site of its sheet's moments, with the
    position_error column of the forecast (noise from rng, none without);
    returns their paths. Moments past 24 h are dated the next day."""
    error = plan.picture_error(SUN_PX)
    os.makedirs(folder, exist_ok=True)
    paths = []
    next_day = "%s-%02d" % (DATE[:7], int(DATE[8:]) + 1)
    for p in plans:
        positions = np.array([(x, y) for _, _, x, y in p.sheet])
        if rng is not None:
            positions = positions + rng.normal(0, error.common, 2) + rng.normal(0, error.independent,
                                                                                positions.shape)
        stem = p.where.site.name.lower()
        path = os.path.join(folder, stem + ".csv")
        with open(path, "w", newline="") as handle:
            writer = csv.writer(handle, lineterminator="\n")
            writer.writerow(POSITION_COLUMNS)
            for number, ((seconds, *_), (x, y)) in enumerate(zip(p.sheet, positions), 1):
                day, seconds = (DATE, seconds) if seconds < 86400 else (next_day, seconds - 86400)
                site = p.where.site
                writer.writerow(["%s-%02d.jpg" % (stem, number), site.name, site.latitude, site.longitude, site.height,
                                 day, clock.text(seconds, 1), "%.7f" % x, "%.7f" % y, "%.7f" % error.error])
        paths.append(path)
    return paths


def photo_target(plans, folder, program):
    """Returns the campaign's AU (Earth radii) on the noiseless positions."""
    files = write_positions(os.path.join(folder, "exact"), plans)
    return campaign.run_campaign(files, BODY, DATE, every=EVERY, program=program,
                                 folder=os.path.join(folder, "exact")).au


def photo_draw(plans, seed, folder, program):
    """Returns (AU, printed standard error), Earth radii, of `campaign` on
    one draw of the plans' pictures."""
    noisy = os.path.join(folder, "draw")
    files = write_positions(noisy, plans, np.random.default_rng(seed))
    result = campaign.run_campaign(files, BODY, DATE, every=EVERY, program=program, folder=noisy)
    return result.au, result.error


def spread(found, truth):
    """Returns (the rms of the found AU about the truth over the truth, the
    median printed error over the truth)."""
    au, error = np.array(found, dtype=float).T
    return float(math.sqrt(np.mean(np.square(au - truth))) / truth), float(np.median(error) / truth)


def line(route, forecast, rms, printed, draws):
    """Returns the table's line of one route."""
    ratio = rms / forecast
    return "%-12s %6d  %8.3f %%  %8.3f %%  %5.2f +/- %.2f  %8.3f %%  %s" % (
        route, draws, 100 * forecast, 100 * rms, ratio, ratio / math.sqrt(2 * draws), 100 * printed,
        "yes" if abs(ratio - 1) <= SPREAD_TOLERANCE else "no")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=os.environ.get("TRANSIT_PROGRAM",
                                                            os.path.join(ROOT, "build", "default", "transit")))
    parser.add_argument("--draws", type=int, default=100)
    args = parser.parse_args()
    plans, timed, photo = planned()
    print("%s %s, %d sites, timings to +/- %g s, a picture every %g minutes of a Sun %g pixels across; %d draws "
          "a route" % (BODY, DATE, len(plans), TIMING_ERROR, EVERY, SUN_PX, args.draws))
    print("%-12s %6s  %10s  %10s  %14s  %10s  %s" % ("route", "draws", "forecast", "spread", "ratio", "printed",
                                                    "held"))
    truth = timings.au_of(1.0, None)[0]
    with tempfile.TemporaryDirectory() as folder:
        found = [timing_draw(plans, 100 + n, folder) for n in range(args.draws)]
        print(line("timings", timed.share, *spread(found, truth), args.draws), flush=True)
        target = photo_target(plans, folder, args.program)
        found = [photo_draw(plans, 500 + n, folder, args.program) for n in range(args.draws)]
        print(line("campaign", photo.share, *spread(found, target), args.draws), flush=True)


if __name__ == "__main__":
    main()
