"""The Sun, the planet and the sites from astropy, offline.

It uses astropy's built-in ephemeris (ERFA's epv00 for the Earth and plan94
for the planets) and the Earth-orientation table astropy ships; nothing is
downloaded. Places are apparent, of date: the true equator and equinox
(astropy's TETE), with light time and aberration, geocentric or seen from a
site. Times are clock times on the given date, UTC inside the table and UT1
outside it (`timescale`); hours from 24 on count into the next day, as the
program counts them.
"""

import datetime
import functools
import math
import warnings
from dataclasses import dataclass

import numpy as np
from astropy import units as u
from astropy.coordinates import TETE, EarthLocation, get_body, solar_system_ephemeris
from astropy.time import Time
from astropy.utils import iers
from astropy.utils.exceptions import AstropyWarning
from erfa import ErfaWarning

from . import clock as clock_module, timescale
from .notes import note
from .constants import EARTH_RADIUS_KM, PLANET_RADIUS_KM, SUN_RADIUS_KM
from .errors import UserError


def work_offline():
    """Sets astropy up for the kit's offline work: no download, the bundled
    Earth-orientation table and the built-in ephemeris; returns nothing."""
    iers.conf.auto_download = False
    iers.conf.auto_max_age = None
    # A time that spills over the table's edge from a date inside it takes
    # the edge values; dates outside it get rows of their own (timescale).
    iers.conf.iers_degraded_accuracy = "ignore"
    # Dates that the time-scale tables or the ephemeris cover only roughly
    # warn at every step; answers and plot say so once, in one line.
    warnings.filterwarnings("ignore", category=ErfaWarning)
    warnings.filterwarnings("ignore", category=AstropyWarning)
    solar_system_ephemeris.set("builtin")
    iers.earth_orientation_table.set(bundled_table())


# The bundled Earth-orientation table's columns, in the file's order, and
# their units; the file holds them as plain numbers from its 15th line.
TABLE_COLUMNS = (("year", None), ("month", None), ("day", None), ("MJD", u.d), ("PM_x", u.arcsec),
                 ("PM_y", u.arcsec), ("UT1_UTC", u.s), ("LOD", u.s), ("dX_2000A", u.arcsec), ("dY_2000A", u.arcsec),
                 ("e_PM_x", u.arcsec), ("e_PM_y", u.arcsec), ("e_UT1_UTC", u.s), ("e_LOD", u.s),
                 ("e_dX_2000A", u.arcsec), ("e_dY_2000A", u.arcsec))


def bundled_table():
    """Returns astropy's bundled Earth-orientation table (IERS B) as astropy
    reads it, the same numbers and units: read as plain columns, since the
    reader of its self-describing form takes half a second, longer than
    measuring a picture."""
    data = np.loadtxt(iers.IERS_B_FILE, skiprows=14, ndmin=2)
    columns = [data[:, i].astype(int) if unit is None else data[:, i] * unit
               for i, (_, unit) in enumerate(TABLE_COLUMNS)]
    table = iers.IERS_B(columns, names=[name for name, _ in TABLE_COLUMNS])
    table.meta["data_path"] = iers.IERS_B_FILE
    return table


work_offline()


def table_range():
    """Returns the first and last date (YYYY-MM-DD) of the bundled
    Earth-orientation table."""
    return timescale.table_range()


def clock_name(date):
    """Returns the time scale of the date's clock times, "UTC" inside the
    Earth-orientation table and "UT1" outside it."""
    return "UTC" if timescale.inside_table(date) else "UT1"


def utc_time(instant):
    """Returns the astropy Time (UTC) of a timezone-aware datetime."""
    return Time(instant.astimezone(datetime.timezone.utc).replace(tzinfo=None), scale="utc")


def midnight(date):
    """Returns the astropy Time of 0h of the date's clock (UTC or UT1); fails
    with one line when a date outside the table needs skyfield and it is missing."""
    return Time(date + " 00:00:00", scale=timescale.clock_scale(date))


def instant(date, clock):
    """Returns the astropy Time of a clock time HH:MM:SS on the date (UTC or
    UT1, as `clock_name` says); hours from 24 on fall on the following days."""
    return midnight(date) + clock_module.whole_seconds(clock) * u.s


def instants(date, clocks):
    """Returns an array Time of the clock times HH:MM:SS on the date."""
    seconds = [clock_module.whole_seconds(c) for c in clocks]
    return midnight(date) + np.array(seconds, dtype=float) * u.s


def _location(site):
    """Returns the site as an astropy EarthLocation on the WGS84 ellipsoid."""
    return EarthLocation.from_geodetic(site.longitude * u.deg, site.latitude * u.deg, site.height * u.m)


def apparent(body, time, site=None):
    """Returns the apparent place of date (TETE) of "sun" or a planet at the
    Time (scalar or array), geocentric or seen from the site."""
    if site is None:
        return get_body(body, time).transform_to(TETE(obstime=time))
    location = _location(site)
    return get_body(body, time, location=location).transform_to(TETE(obstime=time, location=location))


def unit_vectors(coordinates):
    """Returns the unit vectors of coordinates, shape (..., 3)."""
    xyz = np.moveaxis(np.asarray(coordinates.cartesian.xyz.value), 0, -1)
    return xyz / np.linalg.norm(xyz, axis=-1, keepdims=True)


@dataclass(frozen=True)
class SunAndPlanet:
    """The one-time values of an instant."""
    right_ascension: float   # the Sun's, degrees
    declination: float       # the Sun's, degrees
    semidiameter: float      # the Sun's apparent angular radius, arcminutes
    sun_distance: float      # the Sun's distance from the Earth's centre, AU
    planet_distance: float   # the planet's distance from the Earth's centre, AU

    @property
    def planet_from_sun(self):
        """The planet's distance from the Sun, AU, as the program takes it:
        the Sun's distance less the planet's."""
        return self.sun_distance - self.planet_distance


def solar_radius(sun):
    """Returns the Sun's apparent radius in radians at its apparent place,
    from the nominal solar radius: a float for a scalar place, an array for
    an array of them. Every radius of the Sun in the kit is this one."""
    radius = solar_radius_at(np.asarray(sun.distance.to_value(u.km)))
    return float(radius) if radius.ndim == 0 else radius


def solar_radius_at(distance_km):
    """Returns the Sun's apparent radius in radians at the distances (km, an
    array), from the nominal solar radius."""
    return np.arcsin(SUN_RADIUS_KM / distance_km)


def planet_radius_at(body, distance_km):
    """Returns the body's apparent radius in radians at the distances (km, a
    number or an array), from its equatorial radius. Every radius of a
    planet in the kit is this one."""
    return np.arcsin(PLANET_RADIUS_KM[body] / distance_km)


def sun_and_planet(body, time):
    """Returns the SunAndPlanet of the body at the Time, geocentric."""
    sun = apparent("sun", time)
    planet = apparent(body, time)
    semidiameter = math.degrees(solar_radius(sun)) * 60
    return SunAndPlanet(float(sun.ra.deg), float(sun.dec.deg), semidiameter, float(sun.distance.to_value(u.au)),
                        float(planet.distance.to_value(u.au)))


def sun_distance(time):
    """Returns the Earth-Sun distance in AU at the astropy Time (the Sun's
    apparent place's, geocentric): the distance of the day that the
    astronomers of a transit quoted their parallax at."""
    return float(apparent("sun", time).distance.to_value(u.au))


def parallax_on_the_day(parallax_arcsec, distance_au):
    """Returns the solar parallax (arcseconds) at the Earth-Sun distance
    (AU) of a parallax at the mean distance: sin p_day = sin p / distance."""
    return math.degrees(math.asin(math.sin(math.radians(parallax_arcsec / 3600)) / distance_au)) * 3600


@functools.lru_cache(maxsize=8)
def transit_middle(body, date):
    """Returns the astropy Time halfway between the first and the last
    contact (geocentric) of the transit of find_transit (kept: a summary
    asks twice); fails as it does."""
    first, last = find_transit(body, date)
    return first + (last - first) / 2


def on_the_day_line(parallax, error, distance):
    """Returns the summary line of the parallax on the day (arcseconds, its
    standard error or None) at the Earth-Sun distance (AU)."""
    spread = "" if error is None else ", standard error %.4f\"" % error
    return ("solar parallax on the day: %.4f\"%s, at the Earth-Sun distance of the transit, %.5f AU (the line "
            "above is at the mean distance, 1 AU)" % (parallax, spread, distance))


def sidereal_hours(date, kind="apparent"):
    """Returns the Greenwich sidereal time at 0h of the date's clock (UTC or
    UT1) in hours (0 to 24), "apparent" or "mean"."""
    return float(midnight(date).sidereal_time(kind, "greenwich").hour)


def geocentric(site):
    """Returns (distance in Earth radii of 6378.137 km, geocentric latitude in
    degrees) of the site on the WGS84 ellipsoid."""
    x, y, z = (c.to_value(u.km) for c in _location(site).geocentric)
    return math.sqrt(x * x + y * y + z * z) / EARTH_RADIUS_KM, math.degrees(math.atan2(z, math.hypot(x, y)))


def zeniths(site, times):
    """Returns the site's vertical (geodetic) in the true equator and equinox
    of date at the Times, (n, 3): at the local apparent sidereal time and the
    geodetic latitude (polar motion turns it by under 0.5"). The site's
    coordinates may be arrays of as many sites as times. Every zenith of the
    kit is this one or, where the sidereal time is known already, `zenith_at`."""
    angle = np.radians(np.atleast_1d(np.asarray(times.sidereal_time("apparent", "greenwich").deg)) + site.longitude)
    return zenith_at(np.radians(site.latitude), angle)


def zenith_at(latitude, angle):
    """Returns the unit vertical (..., 3) in the true equator and equinox of
    date of a geodetic latitude at a local apparent sidereal angle (radians,
    numbers or arrays that broadcast). Never fails."""
    latitude, angle = np.broadcast_arrays(latitude, angle)
    return np.stack([np.cos(latitude) * np.cos(angle), np.cos(latitude) * np.sin(angle), np.sin(latitude)], axis=-1)


def transit_span(body, date, step_minutes=5):
    """Returns the Times of the first and the last contact (the planet's disc
    touching the Sun's from outside, geocentric) of the transit nearest the
    date, searched from 12 h before its 0h to 36 h after; fails when the
    planet does not cross the disc then."""
    start = midnight(date) - 12 * u.hour
    minutes = np.arange(0, 48 * 60 + step_minutes, step_minutes, dtype=float)
    times = start + minutes * u.min
    sun = apparent("sun", times)
    planet = apparent(body, times)
    radius = solar_radius(sun)
    touching = 1 + planet_radius_at(body, planet.distance.to_value(u.km)) / radius
    separation = np.linalg.norm(unit_vectors(planet) - unit_vectors(sun), axis=-1) / radius - touching
    inside = np.nonzero(separation < 0)[0]
    if len(inside) == 0 or inside[0] == 0 or inside[-1] == len(times) - 1:
        nearest = int(np.argmin(separation))
        raise UserError("%s does not cross the Sun's disc around %s (nearest %.1f solar radii from the limb at %s %s)"
                        % (body.capitalize(), date, separation[nearest], times[nearest].strftime("%Y-%m-%d %H:%M"),
                           clock_name(date)))

    def crossing(before, after):
        """The Time between two samples at which the separation is zero."""
        share = separation[before] / (separation[before] - separation[after])
        return start + (minutes[before] + share * step_minutes) * u.min
    return crossing(inside[0] - 1, inside[0]), crossing(inside[-1], inside[-1] + 1)


def find_transit(body, date):
    """Returns the Times of the first and the last contact (geocentric) of the
    transit that overlaps the clock times 00:00:00 to 47:59:59 of the date,
    the times that `answers` takes; fails when there is none."""
    start = instant(date, "00:00:00")
    # Each search spans 12 h before a day's 0h to 36 h after: a transit late
    # on the next day lies in the next day's, one across noon of the day
    # before in that day's.
    failure = None   # the date's own search says why, when none finds it
    for offset in (0, 1, -1):
        try:
            first, last = transit_span(body, (start + offset * u.day).strftime("%Y-%m-%d"))
            break
        except UserError as error:
            failure = failure or error
    else:
        raise failure
    name = transit_name(body, first, last)
    if last <= start:
        raise UserError("the %s ends before 0h %s on %s: give --date %s"
                        % (name, clock_name(date), date, first.strftime("%Y-%m-%d")))
    if first >= start + 2 * u.day:
        raise UserError("the %s begins after the clock time 47:59:59 of %s: give --date %s"
                        % (name, date, first.strftime("%Y-%m-%d")))
    return first, last


def first_day(body, date):
    """Returns the date whose 0h the transit nearest the date is counted
    from: the date itself, or the day before when the transit begins before
    its 0h (a date that names the transit's second UTC day), so that no
    contact falls at a negative clock time."""
    first, _ = transit_span(body, date)
    if first < midnight(date):
        return first.strftime("%Y-%m-%d")
    return date


def counted_from(body, date):
    """Returns first_day(body, date), with a note when that is the day
    before the date given (the commands that print contacts call it)."""
    first = first_day(body, date)
    if first != date:
        note("the transit of %s begins on %s, before 0h of %s: the times count from 0h of %s" % (
            body.capitalize(), first, date, first))
    return first


MONTHS = ("January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
          "November", "December")


def moment(time):
    """Returns the clock time HH:MM (its minute begun), the day and month, and
    the year of a Time."""
    rounded = time.ymdhms
    return "%02d:%02d" % (rounded["hour"], rounded["minute"]), \
        "%d %s" % (rounded["day"], MONTHS[rounded["month"] - 1]), int(rounded["year"])


def transit_name(body, first, last):
    """Returns "transit of Venus, 22:10 UTC on 5 June to 04:50 on 6 June 2012",
    the transit named by its own first and last contact in the clock's scale
    (UTC, or UT1 outside the Earth-orientation table)."""
    clock = "UT1" if first.scale == "ut1" else "UTC"
    (clock1, day1, year1), (clock2, day2, year2) = moment(first), moment(last)
    if (day1, year1) == (day2, year2):
        span = "%s to %s %s on %s %d" % (clock1, clock2, clock, day1, year1)
    elif year1 == year2:
        span = "%s %s on %s to %s on %s %d" % (clock1, clock, day1, clock2, day2, year1)
    else:
        span = "%s %s on %s %d to %s on %s %d" % (clock1, clock, day1, year1, clock2, day2, year2)
    return "transit of %s, %s" % (body.capitalize(), span)
