"""Clocks kept by the Sun: local mean time and local apparent time, and the
day that astronomers counted from noon.

Tables of the eighteenth century give the time at the place, read from a
clock set by the Sun: local apparent time is the Sun's hour angle plus 12
hours, local mean time the same of the mean Sun. Greenwich's mean time is the
kit's clock (UTC, or UT1 before the Earth-orientation table: `timescale`):

    mean time at the place     = clock + longitude / 15 h
    apparent time at the place = mean time at the place + the equation of time

The equation of time is computed here for the instant, from the Greenwich
apparent sidereal time and the Sun's apparent right ascension of date
(astropy, ERFA), never from a typed table. An astronomical day began at
noon: "June 2, 21h 44m" of the astronomical day is June 3, 09:44 civil.

    seconds, equation = to_clock(date, hours_from_midnight_in_seconds,
                                 longitude, "local-apparent", astronomical_day=True)

Given/Returned/Notes of `equation_of_time`:
    Given: an astropy Time (scalar or array), any scale the kit makes.
    Returned: seconds, apparent minus mean solar time (+16 min in early
        November, -14 min in February).
    Notes: the Sun's place is ephemeris.apparent's (the true equator and
        equinox of date, light time and aberration); the sidereal time
        astropy's (IAU 2006/2000A). The difference of the two is the
        Sun's Greenwich hour angle; the clock's own hour angle is UT1's time
        of day, so the result carries UT1 - UTC out. Accurate to well under
        0.1 s over 1600-2200, far below the seconds of a timed contact.
"""

import numpy as np
from astropy import units as u

from . import ephemeris

CLOCKS = ("utc", "local-mean", "local-apparent")
SECONDS_A_DAY = 86400.0
NOON = 43200.0
# Two rounds of the equation of time at a first guess of the instant and
# again at the instant found: the equation changes by 0.03 s a minute at
# most, so the second round leaves under a millisecond.
ROUNDS = 2


def equation_of_time(times):
    """Returns the equation of time in seconds (apparent minus mean solar
    time) at the astropy Times; see the module's Notes."""
    sun = ephemeris.apparent("sun", times)
    sidereal = np.asarray(times.sidereal_time("apparent", "greenwich").hour)
    hour_angle = sidereal - np.asarray(sun.ra.hour)
    ut1 = times.ut1
    day_fraction = np.asarray((ut1.jd1 - 0.5) % 1.0 + ut1.jd2 % 1.0) % 1.0
    difference = (hour_angle + 12.0 - 24.0 * day_fraction) % 24.0
    difference = np.where(difference > 12.0, difference - 24.0, difference)
    return difference * 3600.0


def to_clock(date, seconds, longitude, clock="utc", astronomical_day=False):
    """Returns (seconds from 0h of the date in the kit's clock, the
    equation of time in seconds used or None) of a time written as
    `seconds` after the start of the date's day in the given clock (one of
    CLOCKS) at a place of that longitude (degrees east). With
    astronomical_day the written day began at its noon. Works on numbers or
    numpy arrays alike."""
    if clock not in CLOCKS:
        raise ValueError("no clock %r" % clock)
    written = np.asarray(seconds, dtype=float) + (NOON if astronomical_day else 0.0)
    if clock == "utc":
        return written, None
    mean = written - np.asarray(longitude, dtype=float) / 15.0 * 3600.0
    if clock == "local-mean":
        return mean, None
    midnight = ephemeris.midnight(date)
    equation = np.zeros_like(mean)
    for _ in range(ROUNDS):
        equation = equation_of_time(midnight + (mean - equation) * u.s)
    return mean - equation, equation
