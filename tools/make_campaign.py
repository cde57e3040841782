#!/usr/bin/python3
"""Writes a made-up campaign for `transit-kit campaign`: one positions file
per site, as `measure` would write them from the pictures.

The positions are what `transit-kit answers --predict` computes for each
site and time, carried from the answer file's frame into each picture's own
frame (east and north at the Sun seen from the site at that instant), with
normal errors of --noise solar radii in x and in y and, with --outlier, one
position of the third site off by that much in x. By default the six sites
of the worked campaign in doc/KIT.md of the Venus transit of 2012; --sites N
spreads N sites over the Pacific, all observing from 00:55 to 02:35 UTC,
which gives every pair ten common moments (the speed benchmark).

    tools/make_campaign.py -o campaign-2012
    transit-kit campaign campaign-2012/*.csv --body venus --date 2012-06-06 -o campaign-2012/result
"""

import argparse
import csv
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "kit"))

from transit_kit import answer_file, clock, ephemeris, frames  # noqa: E402
from transit_kit.campaign import tracks
from transit_kit.inputs import Site  # noqa: E402

BODY, DATE = "venus", "2012-06-06"
# Six schools and their hours of the transit (UTC on 2012-06-06), pictures every 15 minutes.
SCHOOLS = [
    (Site("Tromso", 69.649, 18.956, 20), "00:05:00", "04:20:00"),
    (Site("Anchorage", 61.218, -149.900, 30), "00:15:00", "04:15:00"),
    (Site("Honolulu", 21.307, -157.858, 5), "00:25:00", "03:55:00"),
    (Site("Tokyo", 35.690, 139.692, 40), "00:35:00", "03:50:00"),
    (Site("Perth", -31.952, 115.861, 30), "00:45:00", "03:45:00"),
    (Site("Hobart", -42.882, 147.327, 50), "00:55:00", "03:40:00"),
]
STEP_SECONDS = 900


def schedule(count):
    """Returns [(Site, [seconds])]: the six schools, or count sites over the
    Pacific with pictures every 5 minutes from 00:55 to 02:35."""
    if count is None:
        return [(site, list(range(clock.whole_seconds(first), clock.whole_seconds(last) + 1, STEP_SECONDS)))
                for site, first, last in SCHOOLS]
    rng = np.random.default_rng(2012)
    latitudes = rng.uniform(-45, 70, count)
    longitudes = rng.uniform(110, 210, count)
    times = list(range(clock.whole_seconds("00:55:00"), clock.whole_seconds("02:35:00") + 1, 300))
    return [(Site("Site %02d" % (i + 1), round(float(lat), 3), round(float(lon), 3), 0.0), times)
            for i, (lat, lon) in enumerate(zip(latitudes, longitudes))]


def true_positions(plan):
    """Returns per site the noise-free positions (n, 2) in the pictures'
    frames: predicted as `answers --predict` does, then carried over."""
    result = []
    for site, seconds in plan:
        clocks = [clock.day_text(s / 3600) for s in seconds]
        reference = ephemeris.instant(DATE, clocks[0])
        frame = frames.disc_frame(reference, ephemeris.sun_and_planet(BODY, reference).semidiameter)
        predicted = np.array([p[0] for p in answer_file.predicted_positions(BODY, DATE, clocks, [site], frame)])
        (_, pictures), = tracks.predict(BODY, DATE, [(site, [float(s) for s in seconds])])
        result.append(np.concatenate([frames.convert(predicted[i], frame, pictures.frame(i))
                                      for i in range(len(seconds))]))
    return result


def write(folder, plan, truth, noise, outlier, seed, bias=0.0, position_error=None):
    """Writes one positions file per site with the errors (noise per
    position, and bias: the standard deviation of a shift in x and in y
    common to a site's positions), with a position_error column of that
    value when one is given; returns their paths."""
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(seed)
    paths = []
    for index, ((site, seconds), positions) in enumerate(zip(plan, truth)):
        positions = positions + rng.normal(0, noise, positions.shape)
        if bias:
            positions = positions + rng.normal(0, bias, 2)
        if outlier and index == 2:
            positions[len(positions) // 2, 0] += outlier
        path = os.path.join(folder, site.name.lower().replace(" ", "-") + ".csv")
        with open(path, "w", newline="") as handle:
            writer = csv.writer(handle, lineterminator="\n")
            extra = [] if position_error is None else ["position_error"]
            writer.writerow(["file", "site", "latitude", "longitude", "height", "date", "time", "x", "y"] + extra)
            for number, (second, (x, y)) in enumerate(zip(seconds, positions), 1):
                writer.writerow(["%s-%02d.jpg" % (site.name.lower().replace(" ", "-"), number), site.name,
                                 site.latitude, site.longitude, site.height, DATE, clock.day_text(second / 3600),
                                 "%.7f" % x, "%.7f" % y] + ["%.7f" % position_error for _ in extra])
        paths.append(path)
    return paths


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-o", "--output", default="campaign-2012", help="the folder to write")
    parser.add_argument("--sites", type=int, help="N sites over the Pacific in place of the six schools")
    parser.add_argument("--noise", type=float, default=0.0002, help="solar radii in x and y (default 0.0002)")
    parser.add_argument("--outlier", type=float, default=0.01, help="one position off by this (default 0.01)")
    parser.add_argument("--seed", type=int, default=1, help="of the errors (default 1)")
    args = parser.parse_args()
    plan = schedule(args.sites)
    for path in write(args.output, plan, true_positions(plan), args.noise, args.outlier, args.seed):
        print(path)


if __name__ == "__main__":
    main()
