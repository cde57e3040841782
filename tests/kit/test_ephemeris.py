"""The kit's Sun, sidereal time and sites against short independent formulas.

The Sun: the Astronomical Almanac's low-precision solar coordinates (good to
0.01 degree from 1950 to 2050). The sidereal time: the USNO polynomial for
GMST with the equation of the equinoxes, good to 0.1 s. The sites: the closed
form of geodetic to geocentric on the WGS84 ellipsoid. A wrong frame (J2000
in place of the equator of date), epoch, time scale or unit shows here.
"""

import math

import pytest

from transit_kit import ephemeris
from transit_kit.inputs import Site

INSTANTS = ["1975-03-21 06:00:00", "2004-06-08 08:20:00", "2012-06-06 01:30:00", "2019-11-11 15:30:00",
            "2021-12-21 12:00:00"]


def almanac_sun(julian_day):
    """Apparent right ascension and declination (degrees), distance (AU)."""
    n = julian_day - 2451545.0
    mean_longitude = 280.460 + 0.9856474 * n
    anomaly = math.radians(357.528 + 0.9856003 * n)
    longitude = math.radians(mean_longitude + 1.915 * math.sin(anomaly) + 0.020 * math.sin(2 * anomaly))
    obliquity = math.radians(23.439 - 0.0000004 * n)
    right_ascension = math.degrees(math.atan2(math.cos(obliquity) * math.sin(longitude), math.cos(longitude))) % 360
    declination = math.degrees(math.asin(math.sin(obliquity) * math.sin(longitude)))
    distance = 1.00014 - 0.01671 * math.cos(anomaly) - 0.00014 * math.cos(2 * anomaly)
    return right_ascension, declination, distance


def julian_day(text):
    date, clock = text.split()
    year, month, day = (int(p) for p in date.split("-"))
    hours, minutes, seconds = (int(p) for p in clock.split(":"))
    if month <= 2:
        year, month = year - 1, month + 12
    century = year // 100
    return (math.floor(365.25 * (year + 4716)) + math.floor(30.6001 * (month + 1)) + day + 2 - century
            + century // 4 - 1524.5 + (hours + minutes / 60 + seconds / 3600) / 24)


@pytest.mark.parametrize("instant", INSTANTS)
def test_sun_against_the_almanac(instant):
    date, clock = instant.split()
    values = ephemeris.sun_and_planet("venus", ephemeris.instant(date, clock))
    # The almanac's formulas take TT; TT - UT is about a minute here, 0.0007 degree of the Sun's motion.
    ra, dec, distance = almanac_sun(julian_day(instant))
    assert abs(((values.right_ascension - ra + 180) % 360 - 180) * math.cos(math.radians(dec))) < 0.01
    assert abs(values.declination - dec) < 0.01
    assert abs(values.sun_distance - distance) < 3e-4
    # The almanac's semidiameter 0.2666 degrees / R rests on 959.63" at 1 AU; the kit's on 695,700 km.
    assert abs(values.semidiameter - 0.2666 * 60 / distance) < 1 / 60


@pytest.mark.parametrize("date", ["1975-03-21", "1999-08-11", "2004-06-08", "2016-05-09", "2021-12-21"])
def test_apparent_sidereal_time_at_zero(date):
    # 0h UTC is UT1 = UTC + (UT1 - UTC), taken from the bundled table.
    time = ephemeris.instant(date, "00:00:00")
    ut1 = julian_day(date + " 00:00:00") + float(time.delta_ut1_utc) / 86400
    days = ut1 - 2451545.0
    centuries = days / 36525
    midnight = math.floor(ut1 - 0.5) + 0.5
    gmst = (6.697374558 + 0.06570982441908 * (midnight - 2451545.0) + 1.00273790935 * 24 * (ut1 - midnight)
            + 0.000026 * centuries ** 2)
    node = math.radians(125.04 - 0.052954 * days)
    sun_longitude = math.radians(280.47 + 0.98565 * days)
    nutation = -0.000319 * math.sin(node) - 0.000024 * math.sin(2 * sun_longitude)
    gast = (gmst + nutation * math.cos(math.radians(23.4393 - 0.0000004 * days))) % 24
    difference = (ephemeris.sidereal_hours(date) - gast + 12) % 24 - 12
    assert abs(difference * 3600) < 0.1


@pytest.mark.parametrize("latitude, height", [(70.663, 0), (-33.925, 0), (45.5, 2500), (0.0, 100), (90.0, 0)])
def test_geocentric_site(latitude, height):
    semi_major, flattening = 6378.137, 1 / 298.257223563
    square = flattening * (2 - flattening)
    phi = math.radians(latitude)
    normal = semi_major / math.sqrt(1 - square * math.sin(phi) ** 2)
    across = (normal + height / 1000) * math.cos(phi)
    up = (normal * (1 - square) + height / 1000) * math.sin(phi)
    distance, geocentric_latitude = ephemeris.geocentric(Site("here", latitude, 12.0, height))
    assert distance == pytest.approx(math.hypot(across, up) / semi_major, abs=1e-9)
    assert geocentric_latitude == pytest.approx(math.degrees(math.atan2(up, across)), abs=1e-8)


def test_the_bundled_earth_orientation_table_as_astropy_reads_it():
    # The kit reads the table's columns itself, for speed: the same numbers and units.
    import numpy as np
    from astropy.utils import iers
    theirs, ours = iers.IERS_B.read(), ephemeris.bundled_table()
    assert ours.colnames == theirs.colnames and len(ours) == len(theirs)
    for name in theirs.colnames:
        assert ours[name].unit == theirs[name].unit, name
        assert np.array_equal(np.asarray(ours[name]), np.asarray(theirs[name])), name


@pytest.mark.parametrize("site, instants", [
    (Site("Tromso", 69.649, 18.956, 20.0), ["2012-06-06 00:30:00", "2012-06-06 03:30:00"]),
    (Site("Quito", -0.18, -78.47, 2850.0), ["2019-11-11 13:00:00", "2019-11-11 17:30:00"]),
])
def test_the_views_of_many_instants_as_one_at_a_time(site, instants):
    # One call for all instants gives what the functions of one instant give.
    import numpy as np
    from astropy.time import Time
    from astropy import units as u
    from transit_kit import frames
    from transit_kit.constants import PLANET_RADIUS_KM
    body = "venus" if instants[0].startswith("2012") else "mercury"
    times = Time(instants, scale="utc")
    views = frames.site_views(body, site, times)
    for index, time in enumerate(times):
        position = frames.disc_positions(body, time.reshape((1,)), site, frames.site_frame(site, time))[0]
        assert views.positions[index] == pytest.approx(position, abs=1e-9)
        assert views.zenith_angles[index] == pytest.approx(frames.zenith_angle(site, time), abs=1e-7)
        distance = ephemeris.apparent(body, time, site).distance.to_value(u.km)
        ratio = math.asin(PLANET_RADIUS_KM[body] / distance) / ephemeris.solar_radius(ephemeris.apparent("sun", time, site))
        assert views.planet_to_sun[index] == pytest.approx(ratio, rel=1e-9)
    assert views.altitudes == pytest.approx(frames.sun_altitudes(site, times), abs=1e-7)
    assert np.all(np.abs(views.positions) < 1)
