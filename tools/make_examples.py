#!/usr/bin/python3
"""Writes the answer files of examples/ with transit-kit's ephemeris.

For four real transits (Venus 2004 and 2012, Mercury 2016 and 2019), each
seen from two sites far apart in latitude at several instants, it writes what
an observer would enter, as `transit-kit answers --predict` computes it, with
the one-time answers taken at the middle instant.

It needs numpy and astropy (Debian's python3-numpy and python3-astropy) and
runs with Debian's /usr/bin/python3; nothing is downloaded. Run it from the
project's root with the program built:

    tools/make_examples.py            # writes examples/*.txt and *.expected
    tools/make_examples.py --table    # also prints the table of doc/USING.md

Each examples/NAME.txt is the program's input; NAME.expected lists, one line
a measurement, the parallax and astronomical-unit fields the program prints.
The table's last three columns show how far the result goes off when one
answer is given the usual wrong way: the geodetic latitude with distance 1.0,
the mean sidereal time, and the ratio of the distances for "rMercury/rEarth".
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "kit"))

from transit_kit import answer_file, ephemeris, frames, runner  # noqa: E402
from transit_kit.errors import UserError  # noqa: E402
from transit_kit.inputs import Site  # noqa: E402
from transit_kit.constants import ARCSEC_PER_RADIAN, IAU_PARALLAX  # noqa: E402

TRANSITS = [
    ("venus-2004", "venus", "2004-06-08", ["07:30:00", "08:50:00", "10:10:00"],
     ("Hammerfest", 70.663, 23.682), ("Cape Town", -33.925, 18.424)),
    ("venus-2012", "venus", "2012-06-06", ["00:30:00", "01:45:00", "03:30:00"],
     ("Longyearbyen", 78.223, 15.647), ("Hobart", -42.882, 147.327)),
    ("mercury-2016", "mercury", "2016-05-09", ["13:00:00", "15:00:00", "17:00:00"],
     ("Reykjavik", 64.147, -21.940), ("Santiago de Chile", -33.449, -70.669)),
    ("mercury-2019", "mercury", "2019-11-11", ["14:00:00", "15:30:00", "17:00:00"],
     ("Montreal", 45.502, -73.567), ("Ushuaia", -54.801, -68.303)),
]
VARIANTS = ("best", "geodetic", "mean-sidereal", "ratio-of-distances")


def observation(body, day, instants, sites, variant="best"):
    """Returns the answer lines of one transit, the one-time answers given the
    variant's way."""
    middle = ephemeris.instant(day, instants[len(instants) // 2])
    values = ephemeris.sun_and_planet(body, middle)
    sidereal = ephemeris.sidereal_hours(day, "mean" if variant == "mean-sidereal" else "apparent")
    site_values = [(1.0, site.latitude) if variant == "geodetic" else ephemeris.geocentric(site) for site in sites]
    ratio = values.planet_from_sun / values.sun_distance if variant == "ratio-of-distances" else None
    lines = answer_file.one_time_lines(values, sidereal, sites, site_values, ratio)
    frame = frames.disc_frame(middle, values.semidiameter)
    positions = [frames.disc_positions(body, ephemeris.instants(day, instants), site, frame) for site in sites]
    for number, instant in enumerate(instants):
        lines += answer_file.measurement_lines(number + 1, instant, [p[number] for p in positions], sites, "predicted")
    return [line.text for line in lines]


def printed_fields(program, lines):
    """Runs the program on the lines; returns the (parallax, AU) fields of each block."""
    run = runner.run_bytes(program, ("\n".join(lines) + "\n").encode())
    return [(m.results["parallax"], m.results["au"]) for m in run.measurements]


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    program = os.path.join(root, "build", "default", "transit")
    folder = os.path.join(root, "examples")
    os.makedirs(folder, exist_ok=True)
    rows = []
    for name, body, day, instants, site1, site2 in TRANSITS:
        sites = [Site(*site1, 0.0), Site(*site2, 0.0)]
        lines = observation(body, day, instants, sites)
        with open(os.path.join(folder, name + ".txt"), "w", newline="\n") as out:
            out.write("\n".join(lines) + "\n")
        fields = printed_fields(program, lines)
        with open(os.path.join(folder, name + ".expected"), "w", newline="\n") as out:
            for parallax, au in fields:
                out.write("%s %s\n" % (parallax, au))
        variants = {}
        for variant in VARIANTS:
            values = [ARCSEC_PER_RADIAN / float(au)
                      for _, au in printed_fields(program, observation(body, day, instants, sites, variant))]
            variants[variant] = sum(values) / len(values)
        rows.append((name, "%s and %s" % (site1[0], site2[0]), fields, variants))
    if "--table" in sys.argv:
        print("| transit | sites | printed piS | printed AU (RE) | piS from the AU, mean | error | "
              "geodetic latitude, 1.0 | mean sidereal time | ratio of distances |")
        print("|---|---|---|---|---|---|---|---|---|")
        for name, sites, fields, variants in rows:
            best = variants["best"]
            print("| %s | %s | %s | %s | %.4f\" | %+.2f %% | %+.2f %% | %+.2f %% | %+.2f %% |" % (
                name, sites, ", ".join(p for p, _ in fields), ", ".join(a for _, a in fields), best,
                100 * (best / IAU_PARALLAX - 1), 100 * (variants["geodetic"] / IAU_PARALLAX - 1),
                100 * (variants["mean-sidereal"] / IAU_PARALLAX - 1),
                100 * (variants["ratio-of-distances"] / IAU_PARALLAX - 1)))


if __name__ == "__main__":
    try:
        main()
    except UserError as error:
        sys.exit("make_examples.py: %s (and Debian's /usr/bin/python3 to run it)" % error)
