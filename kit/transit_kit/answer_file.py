"""The answer file: its lines and numbers, what the program makes of them,
and how exact its predicted positions are.

The twelve one-time answers are computed for one instant (the first time
given) the way that gives the program its best result: the Sun's apparent
place of date, its semidiameter and distance, the Greenwich apparent sidereal
time at 0h of the clock (UTC, or UT1 outside the Earth-orientation table),
the planet's distance from the Sun for "rMercury/rEarth", and each site's
geocentric distance and latitude. Then come, per time, the time
line and the four disc positions: predicted, or the user's own. The
`answers` command, the campaign's pairs and the plot all write and read
answer files through this module.
"""

import math
from dataclasses import dataclass, replace

import numpy as np
from astropy import units as u

from . import clock as clock_module, ephemeris, frames, timescale
from .constants import EARTH_RADIUS_KM, SUN_RADIUS_KM
from .errors import UserError


# Decimals written: far below what the program prints (a thousandth of its
# parallax and a tenth of its unit of AU); a test writes more and compares.
DECIMALS = {"degrees": 6, "arcminutes": 5, "distance": 8, "disc": 7}

# How far a predicted position seen from one site can be off: the built-in
# planet series (ERFA's plan94) against a numerical integration, arcseconds.
# The difference between two sites, which carries the parallax, is good to
# 0.002": the series' error is nearly the same from both.
POSITION_ERROR = {"venus": 3.5, "mercury": 1.5}
# That figure holds over the years the series was fitted to; its authors
# bound its error from 1000 to 3000 by 1.5 times that over 1800 to 2050
# (ERFA's plan94 notes; the Earth's epv00 adds under 0.3" by 1600), so
# outside them the kit states 1.5 times as much.
FITTED_YEARS, OUTSIDE_FACTOR = (1800, 2050), 1.5
SITES_DIFFERENCE_ERROR = 0.002
EARTH_TURN_DEGREES_PER_SECOND = 360.98564736629 / 86400
# The program's ratio of sidereal to solar time, by which it turns a moment's
# clock time into a site's sidereal angle.
SIDEREAL_RATE = 1.0027379093


def fixed(value, kind):
    """Returns value with the decimals of its kind."""
    return "%.*f" % (DECIMALS[kind], value)


@dataclass
class Line:
    """One line of the answer file and what it answers."""
    text: str
    meaning: str


def one_time_lines(values, sidereal, sites, site_values, ratio=None, clock="UTC"):
    """Returns the twelve one-time Lines. values is a SunAndPlanet, sidereal
    the hours at 0h of the clock (UTC or UT1), site_values each site's
    (distance RE, latitude deg), ratio the answer to "rMercury/rEarth" (by
    default the planet's distance from the Sun)."""
    ratio = values.planet_from_sun if ratio is None else ratio
    lines = [
        Line(fixed(values.right_ascension, "degrees"), "the Sun's right ascension, degrees (apparent, of date)"),
        Line(fixed(values.declination, "degrees"), "the Sun's declination, degrees (apparent, of date)"),
        Line(fixed(values.semidiameter, "arcminutes"),
             "the Sun's semidiameter, arcminutes (solar radius %s km)" % "{:,.0f}".format(SUN_RADIUS_KM)),
        Line(clock_module.day_text(sidereal), "Greenwich apparent sidereal time at 0h %s" % clock),
        Line(fixed(values.sun_distance, "distance"), "the Sun's distance, AU"),
        Line(fixed(ratio, "distance"),
             "for rMercury/rEarth: the planet's distance from the Sun, AU (the Sun's distance less the planet's)"),
    ]
    for number, (site, (distance, latitude)) in enumerate(zip(sites, site_values), 1):
        lines += [Line(fixed(distance, "distance"), "site %d, %s: geocentric distance, Earth radii of %s km"
                       % (number, site.name, EARTH_RADIUS_KM)),
                  Line(fixed(latitude, "degrees"), "site %d, %s: geocentric latitude, degrees" % (number, site.name)),
                  Line(fixed(site.longitude, "degrees"), "site %d, %s: longitude, degrees east" % (number, site.name))]
    return lines


def measurement_lines(number, clock_time, positions, sites, kind, clock="UTC"):
    """Returns the time Line and the four position Lines of one measurement;
    positions is ((x1, y1), (x2, y2)) in solar radii, numbers or the texts
    the user typed, which are written as they are."""
    lines = [Line(clock_time, "measurement %d: time, %s" % (number, clock))]
    for index, (site, (x, y)) in enumerate(zip(sites, positions), 1):
        x, y = (value if isinstance(value, str) else fixed(value, "disc") for value in (x, y))
        lines += [Line(x, "measurement %d: x%d, %s, %s, solar radii east" % (number, index, kind, site.name)),
                  Line(y, "measurement %d: y%d, %s, %s, solar radii north" % (number, index, kind, site.name))]
    return lines


def predicted_positions(body, date, times, sites, frame):
    """Returns per time ((x1, y1), (x2, y2)), the predicted disc positions.
    Fails naming the first time and site from which the planet is off the disc."""
    instants = ephemeris.instants(date, times)
    per_site = [frames.disc_positions(body, instants, site, frame) for site in sites]
    for index, clock_time in enumerate(times):
        for site, positions in zip(sites, per_site):
            distance = float(np.hypot(*positions[index]))
            if distance >= 1:
                raise UserError("%s is not on the Sun's disc from %s at %s %s on %s (%.2f solar radii from the centre)"
                                % (body.capitalize(), site.name, clock_time, ephemeris.clock_name(date), date,
                                   distance))
    return [tuple((float(p[i][0]), float(p[i][1])) for p in per_site) for i in range(len(times))]


def check_between(body, date, clock_time, values):
    """Fails when the planet is not between the Earth and the Sun at the
    instant, where its distance from the Sun as the program takes it (the
    Sun's distance less the planet's) would not be positive."""
    if float(fixed(values.planet_from_sun, "distance")) <= 0:
        raise UserError("%s is not between the Earth and the Sun at %s %s on %s (%.3f AU from the Earth, the Sun "
                        "%.3f AU): no transit, and the program's distance from the Sun would be %.3f AU"
                        % (body.capitalize(), clock_time, ephemeris.clock_name(date), date, values.planet_distance,
                           values.sun_distance, values.planet_from_sun))


def sidereal_of(date):
    """Returns the sidereal time at 0h of the date as the answer file writes
    it and the program reads it, hours."""
    return sidereal_as_read(ephemeris.sidereal_hours(date))


def sidereal_as_read(hours):
    """Returns the sidereal time (hours) as the program reads it from the
    answer file's hh:mm:ss."""
    return clock_module.program_hours(clock_module.day_text(hours))


def sidereal_angles(longitude, sidereal, seconds):
    """Returns site 2's sidereal angles (radians) at the moments as the
    program takes them: the angle reduced by 2 pi once above 2 pi."""
    angle = (np.radians(sidereal * 15 + np.asarray(longitude))
             + np.radians(np.asarray(seconds) / 3600 * 15) * SIDEREAL_RATE)
    return np.where(angle > 2 * math.pi, angle - 2 * math.pi, angle)


def site_angles(site, sidereal, seconds):
    """Returns the site's sidereal angles (radians) at the moments (seconds
    from 0h) as the program takes them from the answer file: its longitude
    as written there, the sidereal time at 0h in hours as it reads it."""
    return sidereal_angles(float(fixed(site.longitude, "degrees")), sidereal, seconds)


def at_the_centre(latitude, angles=()):
    """Tells whether the program puts site 2 at the Earth's centre: it does
    so when the product of its latitude (degrees, as the answer file writes
    it) and its sidereal angle is exactly zero, that is a latitude of 0 or an
    angle of 0 at one of the moments (radians, as the program reduces them).
    Any other latitude, however small, stays where it was entered."""
    return float(fixed(latitude, "degrees")) == 0 or any(float(angle) == 0 for angle in angles)


def check_sites(sites, site_values, sidereal=None, seconds=()):
    """Fails on sites the program cannot evaluate: two at one place, or a
    second site the program puts at the Earth's centre: one on the equator,
    or, given the sidereal time at 0h (hours, as the answer file writes it)
    and the moments (seconds from 0h), one whose sidereal angle is exactly 0
    at a moment."""
    if (sites[0].latitude, sites[0].longitude, sites[0].height) == (sites[1].latitude, sites[1].longitude,
                                                                   sites[1].height):
        raise UserError("the two sites %s and %s are at the same place" % (sites[0].name, sites[1].name))
    if at_the_centre(site_values[1][1]):
        raise UserError("site 2, %s, lies on the equator, where the program puts site 2 at the Earth's centre: "
                        "give it as the first site, or a latitude such as 0.0001" % sites[1].name)
    if sidereal is not None and len(seconds):
        angles = site_angles(sites[1], sidereal, seconds)
        zero = [moment for moment, angle in zip(seconds, angles) if float(angle) == 0]
        if zero:
            raise UserError("site 2, %s, has a sidereal angle of exactly 0 at %s, where the program puts site 2 "
                            "at the Earth's centre: give it as the first site" % (sites[1].name,
                                                                                clock_module.text(zero[0])))


def build(body, date, sites, times, measured=None):
    """Returns the Lines of the answer file: the one-time answers for the
    first time, then per time the predicted positions, or the measured ones
    (a list of ((x1, y1), (x2, y2)) beside times)."""
    reference = ephemeris.instant(date, times[0])
    values = ephemeris.sun_and_planet(body, reference)
    check_between(body, date, times[0], values)
    site_values = [ephemeris.geocentric(site) for site in sites]
    sidereal = ephemeris.sidereal_hours(date)
    check_sites(sites, site_values, sidereal_as_read(sidereal),
                [moment for moment in (clock_module.seconds(time, clock_module.ANSWER) for time in times)
                 if moment is not None])
    clock = ephemeris.clock_name(date)
    lines = one_time_lines(values, sidereal, sites, site_values, clock=clock)
    if measured is None:
        frame = frames.disc_frame(reference, values.semidiameter)
        measured = predicted_positions(body, date, times, sites, frame)
        kind = "predicted"
    else:
        kind = "measured"
    for number, (clock_time, positions) in enumerate(zip(times, measured), 1):
        lines += measurement_lines(number, clock_time, positions, sites, kind, clock)
    return lines


def series_error(body, date):
    """Returns how far the built-in planet series may put the planet seen
    from one site at the date (YYYY-MM-DD), arcseconds: POSITION_ERROR in
    the years the series was fitted to, OUTSIDE_FACTOR times it elsewhere."""
    inside = FITTED_YEARS[0] <= int(date[:4]) <= FITTED_YEARS[1]
    return POSITION_ERROR[body] * (1.0 if inside else OUTSIDE_FACTOR)


def position_error(body, date, motion=0.0):
    """Returns the stated error of one site's predicted position at the date,
    arcseconds: the series' error and `motion`, the planet's motion along its
    track in Delta T's uncertainty (arcseconds; 0 inside the Earth-orientation
    table), added in quadrature as independent errors."""
    return math.hypot(series_error(body, date), motion)


def time_scale_note(body, date, sites, times):
    """Returns, for a date outside the Earth-orientation table, the note on
    how its clock times are read, Delta T and what Delta T's uncertainty
    moves at the times (an array Time); None inside the table."""
    if ephemeris.clock_name(date) == "UTC":
        return None
    first, last = ephemeris.table_range()
    julian_day = float(times[0].tt.jd)
    delta, sigma = float(timescale.delta_t(julian_day)), timescale.delta_t_uncertainty(julian_day)
    values = ephemeris.sun_and_planet(body, times[0])
    frame = frames.disc_frame(times[0], values.semidiameter)
    # Delta T larger by sigma at the same clock (UT1) is TT sigma later with
    # the Earth turned as before: the sites at `later` with their longitudes
    # turned back. Against the sites at `later` as they are, that is the
    # Earth's turn in sigma.
    later = times + sigma * u.s
    turn = sigma * EARTH_TURN_DEGREES_PER_SECOND
    base = [frames.disc_positions(body, times, site, frame) for site in sites]
    moved = [frames.disc_positions(body, later, site, frame) for site in sites]
    turned = [frames.disc_positions(body, later, replace(site, longitude=site.longitude - turn), frame)
              for site in sites]
    arcseconds = math.degrees(frame.radius) * 3600

    def largest(pairs):
        """The largest distance between the positions of pairs, arcseconds."""
        return max(float(np.max(np.linalg.norm(p - q, axis=-1))) for p, q in pairs) * arcseconds
    motion = largest(zip(turned, base))
    rotation = largest(zip(turned, moved))
    between = largest([(turned[0] - turned[1], base[0] - base[1])])
    series = series_error(body, date)
    return ("note: %s is outside the bundled Earth-orientation table (%s to %s): its clock times are read as UT1 "
            "and TT = UT1 + Delta T, Delta T = %.1f s +/- %.1f s (skyfield's table); the +/- moves the positions "
            "by up to %s (the planet's motion in %.1f s), the Earth's turn in that time moves each site's view "
            "by %s, and the difference between the sites by %s; at this date each site's position is good to "
            "about %.1f\" (the built-in planet series' %g\"%s and the +/-, in quadrature) and the difference "
            "between the sites to %.3f\""
            % (date, first, last, delta, sigma, arcsec_text(motion), sigma, arcsec_text(rotation),
               arcsec_text(between), position_error(body, date, motion), series,
               "" if series == POSITION_ERROR[body] else " outside %d to %d, 1.5 times its %g\" there,"
               % (FITTED_YEARS + (POSITION_ERROR[body],)), SITES_DIFFERENCE_ERROR))


def arcsec_text(value):
    """Returns arcseconds written with the decimals that show them."""
    return "%.2f\"" % value if value >= 0.01 else "%.4f\"" % value if value >= 0.0001 else "less than 0.0001\""


