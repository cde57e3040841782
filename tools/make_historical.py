#!/usr/bin/python3
"""Writes the worked historical example of doc/KIT.md: contact times of the
Venus transit of 1769 as a table of the period would print them, made from
the kit's own prediction.

The numbers are made, not observed: each site's contacts are what
`transit-kit contacts` predicts at the IAU solar parallax, with a few
seconds of normal noise, then written the way the eighteenth century kept
them: local apparent time (the UTC instant plus the longitude in time plus
the equation of time at that instant), the day counted from its noon (so
"June 2, 21h 25m" is June 3, 9:25 civil), to the whole second, latitudes in
degrees, minutes and seconds and longitudes in time. One site gives only the
duration between the inner contacts, as many tables do.

    tools/make_historical.py -o examples/transit-1769.csv
    transit-kit timings examples/transit-1769.csv --body venus --date 1769-06-03 \\
        --clock local-apparent --astronomical-day -o transit-1769
"""

import argparse
import csv
import datetime
import os
import sys

import numpy as np
from astropy import units as u

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "kit"))

from transit_kit import clock, ephemeris, solar_clock  # noqa: E402
from transit_kit.inputs import Site  # noqa: E402
from transit_kit.timings import contacts  # noqa: E402

BODY, DATE = "venus", "1769-06-03"
COLUMNS = ["site", "latitude", "longitude", "contact", "date", "time", "uncertainty_s"]
UNCERTAINTY = 4.0           # seconds, the stated uncertainty of each time; the noise drawn is this too
# (name, latitude, longitude in degrees east, contacts written: "T1".."T4" or a duration)
SITES = [
    ("Vardo", 70.3723, 31.1035, ("T1", "T2", "T3", "T4")),
    ("Point Venus", -17.4958, -149.4953, ("T1", "T2", "T3", "T4")),
    ("Prince of Wales Fort", 58.7833, -94.2, ("T1", "T2", "T3", "T4")),
    ("Philadelphia", 39.95, -75.15, ("T1", "T2")),
    ("Greenwich", 51.4769, -0.0005, ("T1", "T2")),
    ("Baja California", 23.05, -109.70, ("T1", "T2", "T3", "T4")),
    ("Kola", 68.88, 33.02, ("T2-T3",)),
]


def sexagesimal(value, letters):
    """Returns degrees as "70 22 20 N" (whole seconds)."""
    seconds = int(round(abs(value) * 3600))
    return "%d %02d %02d %s" % (seconds // 3600, seconds // 60 % 60, seconds % 60, letters[value < 0])


def in_time(longitude):
    """Returns a longitude as "9h 57m 58.9s W" (a tenth of a second of time)."""
    tenths = int(round(abs(longitude) * 240 * 10))
    return "%dh %02dm %04.1fs %s" % (tenths // 36000, tenths // 600 % 60, tenths % 600 / 10, "EW"[longitude < 0])


def make(seed=1769):
    """Returns the rows (dicts of COLUMNS) of the table."""
    rng = np.random.default_rng(seed)
    transit = contacts.prepare(BODY, DATE)
    sites = [Site(name, lat, lon, 0.0) for name, lat, lon, _ in SITES]
    xyz, latitude, longitude = contacts.site_vectors(sites)
    predicted = contacts.solve(transit, xyz, latitude, longitude)
    midnight = ephemeris.midnight(DATE)
    origin = datetime.date.fromisoformat(DATE)
    rows = []
    for (name, lat, lon, written), times in zip(SITES, predicted):
        for what in written:
            cells = dict(site=name, latitude=sexagesimal(lat, "NS"), longitude=in_time(lon), contact=what,
                         uncertainty_s="%g" % UNCERTAINTY)
            if "-" in what:
                first, last = (contacts.CONTACTS.index(part) for part in what.split("-"))
                duration = times[last] - times[first] + rng.normal(0, UNCERTAINTY * np.sqrt(2))
                rows.append(dict(cells, date="", time=clock.text(round(duration))))
                continue
            utc = float(times[contacts.CONTACTS.index(what)] + rng.normal(0, UNCERTAINTY))
            equation = float(solar_clock.equation_of_time(midnight + utc * u.s))
            apparent = utc + lon * 240 + equation - solar_clock.NOON
            day, seconds = divmod(round(apparent), 86400)
            rows.append(dict(cells, date=(origin + datetime.timedelta(days=int(day))).isoformat(),
                             time=clock.text(seconds)))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-o", "--output", required=True, help="the CSV file to write")
    args = parser.parse_args()
    with open(args.output, "w", newline="", encoding="utf-8") as handle:
        writer = csv.DictWriter(handle, COLUMNS, lineterminator="\n")
        writer.writeheader()
        writer.writerows(make())
    return 0


if __name__ == "__main__":
    sys.exit(main())
