"""Clocks kept by the Sun: the equation of time against an independent
series, and local times turned into the kit's clock."""

import math

import numpy as np
import pytest
from astropy import units as u

from transit_kit import ephemeris, solar_clock


def smart_equation(julian_day):
    """The equation of time in seconds from the Sun's mean elements (the
    low-precision series of the almanacs, good to a few seconds): an
    independent check of the kit's own, which comes from the apparent place."""
    t = (julian_day - 2451545.0) / 36525
    mean_longitude = math.radians((280.46646 + 36000.76983 * t) % 360)
    anomaly = math.radians(357.52911 + 35999.05029 * t)
    eccentricity = 0.016708634 - 0.000042037 * t
    obliquity = math.radians(23.439291 - 0.0130042 * t)
    y = math.tan(obliquity / 2) ** 2
    radians = (y * math.sin(2 * mean_longitude) - 2 * eccentricity * math.sin(anomaly)
               + 4 * eccentricity * y * math.sin(anomaly) * math.cos(2 * mean_longitude)
               - 0.5 * y * y * math.sin(4 * mean_longitude) - 1.25 * eccentricity ** 2 * math.sin(2 * anomaly))
    return math.degrees(radians) * 240


@pytest.mark.parametrize("instant", ["1761-06-06 05:00:00", "1769-06-03 19:00:00", "1874-12-09 03:00:00",
                                     "2004-06-08 08:00:00", "2026-02-11 12:00:00", "2032-11-13 08:00:00"])
def test_the_equation_of_time_agrees_with_the_mean_elements(instant):
    time = ephemeris.midnight(instant[:10]) + (int(instant[11:13]) * 3600) * u.s
    assert float(solar_clock.equation_of_time(time)) == pytest.approx(smart_equation(time.tt.jd), abs=6.0)


def test_local_times_turn_into_the_clock():
    # Tahiti, 149.48 degrees west: the astronomical day's June 2, 21h 44m is
    # June 3, 09:44 at the place; mean time is ten hours behind Greenwich.
    west = -149.48
    written = -86400 + 21 * 3600 + 44 * 60      # June 2 of a table dated from June 3's 0h
    mean, none = solar_clock.to_clock("1769-06-03", written, west, "local-mean", astronomical_day=True)
    assert none is None
    assert mean == pytest.approx(9 * 3600 + 44 * 60 + 149.48 / 15 * 3600)
    apparent, equation = solar_clock.to_clock("1769-06-03", written, west, "local-apparent", astronomical_day=True)
    assert apparent == pytest.approx(mean - equation, abs=1e-6)
    assert 90 < float(equation) < 160      # early June: the Sun a minute or two ahead of the mean
    east, _ = solar_clock.to_clock("1769-06-03", 3600.0, 30.0, "local-mean")
    assert east == pytest.approx(3600.0 - 7200.0)
    same, _ = solar_clock.to_clock("2012-06-06", np.array([100.0, 200.0]), [10.0, 20.0], "utc")
    assert list(same) == [100.0, 200.0]
