"""The clock and TT outside the bundled Earth-orientation table.

Inside the table (from 1962-01-01) the clock is UTC and the table gives
UT1 - UTC: nothing here changes that. Before it there is no UTC (ERFA takes
TAI - UTC as 0, which would make TT - UT1 32.184 s where it was about 20 s
in 1769 and 17 s in 1914), and after its end no leap second is known: there
the clock time is read as UT1 and TT = UT1 + Delta T, Delta T from
skyfield's built-in table (the splines of Morrison, Stephenson, Hohenkerk and
Zawilski from the observed eclipses and occultations, the measured values
from 1973, joined to the long-term parabola beyond them).

The Earth-orientation table astropy uses is extended on both sides with rows
whose UT1 - UTC gives that TT, UT1 - UTC = 32.184 s + (TAI - UTC) - Delta T,
so every Time astropy makes in the UT1 scale, and its arithmetic, carries it.
The rows are five days apart: Delta T changes by less than 0.05 s in five
days, and linear interpolation between them errs by less than 0.001 s.
The kit reaches this module through `ephemeris`, which sets astropy up to
work offline.
"""

import functools
import math

import numpy as np
from astropy import units as u
from astropy.table import vstack
from astropy.time import Time
from astropy.utils import iers

FIRST_DAY, LAST_DAY = "1599-11-01", "2201-02-01"   # the range of years taken, with a margin
STEP_DAYS = 5
JD_MJD = 2400000.5


@functools.cache
def skyfield_timescale():
    """Returns skyfield's built-in timescale; raises ModuleNotFoundError when
    skyfield is not installed (it is needed only outside the table)."""
    from skyfield.api import load
    return load.timescale(builtin=True)


@functools.cache
def _bundled_days():
    """Returns the first and last MJD of the bundled Earth-orientation table,
    as it was before any extension."""
    table = iers.earth_orientation_table.get()
    return float(table["MJD"][0].value), float(table["MJD"][-1].value)


@functools.cache
def table_range():
    """Returns the first and last date (YYYY-MM-DD) of the bundled
    Earth-orientation table, as it was before any extension."""
    return tuple(Time(mjd, format="mjd").strftime("%Y-%m-%d") for mjd in _bundled_days())


def inside_table(date):
    """Returns whether the date (YYYY-MM-DD) lies inside the bundled table."""
    first, last = table_range()
    return first <= date <= last


def delta_t(julian_days_tt):
    """Returns Delta T = TT - UT1 in seconds at the TT Julian days (a number
    or a numpy array), from skyfield's table."""
    return skyfield_timescale().tt_jd(julian_days_tt).delta_t


@functools.cache
def _previous_table():
    """Returns the table of Delta T that skyfield used before its current one
    (Morrison and Stephenson 2004 and the older historical table)."""
    from skyfield import timelib
    table_tt, table_delta_t = (np.asarray(column) for column in skyfield_timescale().delta_t_table)
    return timelib.build_delta_t_table(np.array([table_tt, table_delta_t]))


def delta_t_uncertainty(julian_day_tt):
    """Returns a rough standard error of Delta T (seconds) at the TT Julian day.

    Up to skyfield's measured values (from 1973) it is the largest
    difference, within 25 years of the date, between the table in use and
    the one skyfield used before (Morrison and Stephenson 2004 and the older
    historical table): how far the values moved when they were last derived
    anew, 7.6 s in 1769, 2 s in 1914. Beyond the measured values the
    fluctuations of the day's length add up unforeseen; the allowance grows
    with the square of the years: 1 s after 10 years, 100 s after 100."""
    table_tt = np.asarray(skyfield_timescale().delta_t_table[0])
    if julian_day_tt > table_tt[-1]:
        years = (julian_day_tt - table_tt[-1]) / 365.25
        return max(0.1, (years / 10) ** 2)
    if julian_day_tt >= table_tt[0]:
        return 0.1
    previous = _previous_table()
    window = julian_day_tt + np.linspace(-25, 25, 101) * 365.25
    return float(max(0.1, np.max(np.abs(delta_t(window) - np.interp(window, previous[0], previous[1])))))


@functools.cache
def extend_table():
    """Extends astropy's Earth-orientation table before its first day and
    after its last with the UT1 - UTC that makes TT - UT1 skyfield's Delta T;
    does it once. Raises ModuleNotFoundError when skyfield is not installed."""
    first_mjd, last_mjd = _bundled_days()
    start, end = (Time(day, scale="utc").mjd for day in (FIRST_DAY, LAST_DAY))
    before = first_mjd - STEP_DAYS * np.arange(math.ceil((first_mjd - start) / STEP_DAYS), 0, -1)
    after = last_mjd + STEP_DAYS * np.arange(1, math.ceil((end - last_mjd) / STEP_DAYS) + 1)
    table = iers.earth_orientation_table.get()
    parts = []
    for mjd in (before, after):
        # TAI - UTC as ERFA converts with it: 0 before 1960, the last leap second after the table.
        utc = Time(mjd, format="mjd", scale="utc")
        tai_utc = (utc.tai.mjd - mjd) * 86400.0
        dut = 32.184 + tai_utc - delta_t(mjd + JD_MJD + (32.184 + tai_utc) / 86400.0)
        columns = {name: np.zeros(len(mjd)) * table[name].unit if table[name].unit else np.zeros(len(mjd))
                   for name in table.colnames}
        dates = utc.ymdhms
        columns.update(year=dates["year"], month=dates["month"], day=dates["day"], MJD=mjd * u.d,
                       UT1_UTC=dut * u.s)
        rows = type(table)([columns[name] for name in table.colnames], names=table.colnames)
        parts.append(rows)
    extended = vstack([parts[0], table, parts[1]], metadata_conflicts="silent")
    iers.earth_orientation_table.set(type(table)(extended))


def clock_scale(date):
    """Returns the astropy scale in which the clock times of the date are
    read: "utc" inside the bundled table, "ut1" outside it (extending the
    table then). Raises ModuleNotFoundError when skyfield is needed and missing."""
    if inside_table(date):
        return "utc"
    extend_table()
    return "ut1"
