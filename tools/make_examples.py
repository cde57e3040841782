#!/usr/bin/python3
"""Writes the answer files of examples/ from a real ephemeris.

For four real transits (Venus 2004 and 2012, Mercury 2016 and 2019), each
seen from two sites far apart in latitude at several instants, it computes
what an observer would enter: the Sun's apparent place of date, its apparent
semidiameter and distance, the Greenwich apparent sidereal time at 0h UT, the
planet's distance from the Sun, each site's geocentric distance and latitude,
and the planet's position on the solar disc seen from each site.

It needs numpy and astropy (Debian's python3-numpy and python3-astropy) and
runs with Debian's /usr/bin/python3; it uses astropy's built-in ephemeris and
the Earth-orientation table it ships; nothing is downloaded. Run it from the
project's root:

    tools/make_examples.py            # writes examples/*.txt and *.expected
    tools/make_examples.py --table    # also prints the README's table

Each examples/NAME.txt is the program's input; NAME.expected lists, one line
a measurement, the parallax and astronomical-unit fields the program prints.
"""

import math
import os
import subprocess
import sys
import tempfile

try:
    import numpy as np
    from astropy import units as u
    from astropy.coordinates import TETE, EarthLocation, get_body, solar_system_ephemeris
    from astropy.time import Time
    from astropy.utils import iers
except ImportError as missing:
    sys.exit(f"make_examples.py: needs numpy and astropy (Debian: apt-get install python3-numpy "
             f"python3-astropy) and Debian's /usr/bin/python3 to run it ({missing})")

iers.conf.auto_download = False
iers.conf.auto_max_age = None
solar_system_ephemeris.set("builtin")

EARTH_RADIUS_KM = 6378.137  # equatorial: the solar parallax is defined on it
SUN_RADIUS_KM = 695700.0
IAU_PARALLAX = 8.794143  # arcseconds
ARCSEC_PER_RADIAN = 180 * 3600 / math.pi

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


def unit_vector(coord):
    xyz = coord.cartesian.xyz.value
    return xyz / np.linalg.norm(xyz)


def apparent(body, time, location=None):
    """Apparent place of date (true equator and equinox), geocentric or topocentric."""
    if location is None:
        return get_body(body, time).transform_to(TETE(obstime=time))
    return get_body(body, time, location=location).transform_to(TETE(obstime=time, location=location))


def hms(hours):
    seconds = int(round((hours % 24) * 3600))
    return "%02d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)


def site_answers(latitude, longitude, geocentric=True):
    """Distance (Earth radii) and latitude (deg) of a site at sea level."""
    if not geocentric:
        return 1.0, latitude
    x, y, z = EarthLocation.from_geodetic(longitude * u.deg, latitude * u.deg, 0 * u.m).geocentric
    x, y, z = (c.to_value(u.km) for c in (x, y, z))
    return math.sqrt(x * x + y * y + z * z) / EARTH_RADIUS_KM, math.degrees(math.atan2(z, math.hypot(x, y)))


def observation(name, body, day, instants, site1, site2, variant="best"):
    """Returns the answer lines and the measurements of one transit."""
    middle = Time(day + " " + instants[len(instants) // 2], scale="utc")
    sun = apparent("sun", middle)
    planet = apparent(body, middle)
    sun_distance = sun.distance.to_value(u.au)
    planet_distance = planet.distance.to_value(u.au)
    semidiameter = math.degrees(math.asin(SUN_RADIUS_KM / sun.distance.to_value(u.km))) * 60
    kind = "apparent" if variant != "mean-sidereal" else "mean"
    sidereal = Time(day + " 00:00:00", scale="utc").sidereal_time(kind, "greenwich").hour
    ratio = sun_distance - planet_distance  # the planet's distance from the Sun, AU
    if variant == "ratio-of-distances":
        ratio = (sun_distance - planet_distance) / sun_distance
    geocentric = variant != "geodetic"
    answers = ["%.6f" % sun.ra.deg, "%.6f" % sun.dec.deg, "%.5f" % semidiameter, hms(sidereal),
               "%.8f" % sun_distance, "%.8f" % ratio]
    for _, latitude, longitude in (site1, site2):
        distance, lat = site_answers(latitude, longitude, geocentric)
        answers += ["%.8f" % distance, "%.6f" % lat, "%.6f" % longitude]

    # A common frame on the disc: east and north at the geocentric Sun.
    centre = unit_vector(sun)
    north_pole = np.array([0.0, 0.0, 1.0])
    east = np.cross(north_pole, centre)
    east /= np.linalg.norm(east)
    north = np.cross(centre, east)
    radius = math.radians(semidiameter / 60)
    measurements = []
    for instant in instants:
        time = Time(day + " " + instant, scale="utc")
        answers.append(instant)
        for _, latitude, longitude in (site1, site2):
            location = EarthLocation.from_geodetic(longitude * u.deg, latitude * u.deg, 0 * u.m)
            offset = unit_vector(apparent(body, time, location)) - unit_vector(apparent("sun", time, location))
            answers += ["%.7f" % (offset @ east / radius), "%.7f" % (offset @ north / radius)]
        measurements.append(instant)
    return answers, measurements


def run_transit(program, answers):
    """Runs the program on the answers; returns the (parallax, AU) fields of each block."""
    with tempfile.TemporaryDirectory() as folder:
        result = subprocess.run([program], input=("\n".join(answers) + "\n").encode(), cwd=folder,
                                capture_output=True, check=False)
    fields = []
    parallax = None
    for line in result.stdout.decode("latin-1").split("\r\n"):
        if "Parallax of the Sun piS :" in line:
            parallax = line.split(":")[1].rstrip('"').strip()
        if "1 Astronomical Unit (AU) :" in line:
            fields.append((parallax, line.split(":")[1].replace("RE", "").strip()))
    return fields


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    program = os.path.join(root, "build", "default", "transit")
    folder = os.path.join(root, "examples")
    os.makedirs(folder, exist_ok=True)
    rows = []
    for name, body, day, instants, site1, site2 in TRANSITS:
        answers, _ = observation(name, body, day, instants, site1, site2)
        with open(os.path.join(folder, name + ".txt"), "w", newline="\n") as out:
            out.write("\n".join(answers) + "\n")
        fields = run_transit(program, answers)
        with open(os.path.join(folder, name + ".expected"), "w", newline="\n") as out:
            for parallax, au in fields:
                out.write("%s %s\n" % (parallax, au))
        variants = {}
        for variant in ("best", "geodetic", "mean-sidereal", "ratio-of-distances"):
            variant_answers, _ = observation(name, body, day, instants, site1, site2, variant)
            values = [ARCSEC_PER_RADIAN / float(au) for _, au in run_transit(program, variant_answers)]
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
    main()
