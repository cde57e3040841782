"""The disc frame: east and north on the solar disc as one site, or the
Earth's centre, sees it at one instant, scalar and for many instants at once.

A photograph measures the planet against the Sun seen from its site at its
own instant: x east and y north at that Sun, in its apparent radius
(`site_frame`, `site_views` for many instants). An answer file holds every
position in one frame, east and north at the geocentric Sun of its first
instant in the geocentric semidiameter (`disc_frame`). The two differ by a
turn of a few hundredths of a degree and a scale of about 1e-5 an hour, more
than a measurement's error, so positions are carried from one frame to the
other through the vector of the planet's offset from the Sun's centre
(`convert`). Every frame's axes come from `axes`, every place on the disc
from `on_disc`, every Sun's radius from `ephemeris.solar_radius`, every
planet's from `ephemeris.planet_radius_at` and every zenith from
`ephemeris.zeniths` (or `ephemeris.zenith_at`).
"""

import math
from dataclasses import dataclass

import numpy as np
from astropy import units as u

from . import ephemeris


@dataclass(frozen=True)
class DiscFrame:
    """East and north on the disc at the Sun of one instant, and the solar
    radius (radians) that makes disc positions solar radii."""
    east: object
    north: object
    radius: float


def axes(centre):
    """Returns (east, north): the unit vectors east and north on the sky at
    the Sun's direction `centre` (a unit vector (3,) or many (n, 3)), east
    along the equator of date; never fails off the poles."""
    east = np.cross([0.0, 0.0, 1.0], centre)
    east /= np.linalg.norm(east, axis=-1, keepdims=True)
    return east, np.cross(centre, east)


def frame_at(sun, radius):
    """Returns the DiscFrame of east and north at the Sun's apparent place (a
    scalar), with radius (radians) as its unit."""
    return DiscFrame(*axes(ephemeris.unit_vectors(sun)), radius)


def disc_frame(time, semidiameter):
    """Returns the DiscFrame at the geocentric Sun of the Time; semidiameter
    in arcminutes."""
    return frame_at(ephemeris.apparent("sun", time), math.radians(semidiameter / 60))


def site_frame(site, time):
    """Returns the DiscFrame at the Sun seen from the site at the Time
    (scalar), with the Sun's apparent radius there (radians) as its unit."""
    sun = ephemeris.apparent("sun", time, site)
    return frame_at(sun, ephemeris.solar_radius(sun))


def on_disc(offset, east, north, radius):
    """Returns the offsets (n, 3) of the planet's unit vector from the Sun's
    as east and north (n, 2) in solar radii: projected on the axes (one
    frame's (3,), or one row an instant (n, 3)) over the radius (radians, a
    number or (n,))."""
    return np.stack([np.sum(offset * east, axis=-1), np.sum(offset * north, axis=-1)], axis=-1) / _column(radius)


def disc_positions(body, times, site, frame):
    """Returns the planet's places relative to the Sun's centre seen from the
    site at the Times (an array Time), as an array (n, 2) of east and north in
    solar radii of the one frame."""
    offset = ephemeris.unit_vectors(ephemeris.apparent(body, times, site)) - \
        ephemeris.unit_vectors(ephemeris.apparent("sun", times, site))
    return on_disc(offset, frame.east, frame.north, frame.radius)


@dataclass
class DiscFrames:
    """The DiscFrames of many instants: their axes and the Sun's radius,
    one row an instant."""
    east: np.ndarray         # (n, 3)
    north: np.ndarray        # (n, 3)
    radius: np.ndarray       # (n,) radians

    def frame(self, index):
        """Returns the DiscFrame of one instant."""
        return DiscFrame(self.east[index], self.north[index], float(self.radius[index]))

    def rows(self, indices):
        """Returns the DiscFrames of some instants."""
        return type(self)(*(getattr(self, name)[indices] for name in self.__dataclass_fields__))


@dataclass
class SiteViews(DiscFrames):
    """The Sun and the planet seen from one site at many instants, computed
    in one call: what measuring and checking pictures need of the ephemeris.
    Each array has one row an instant."""
    positions: np.ndarray = None      # (n, 2) the planet east and north in solar radii of each instant's frame
    planet_to_sun: np.ndarray = None  # (n,) the planet's apparent radius over the Sun's
    altitudes: np.ndarray = None      # (n,) the Sun's geometric altitude, degrees
    zenith_angles: np.ndarray = None  # (n,) position angle of the zenith at the Sun, degrees


def seen(body, times, site):
    """Returns the planet's positions (n, 2) in each instant's own frame at
    the Sun seen from the site, those DiscFrames, the Sun's directions (n, 3)
    and the planet's place, in one ephemeris call; the site's coordinates
    may be arrays of as many sites as times."""
    sun = ephemeris.apparent("sun", times, site)
    planet = ephemeris.apparent(body, times, site)
    centre = ephemeris.unit_vectors(sun)
    east, north = axes(centre)
    radius = ephemeris.solar_radius(sun)
    positions = on_disc(ephemeris.unit_vectors(planet) - centre, east, north, radius)
    return positions, DiscFrames(east, north, radius), centre, planet


def zenith_angles(site, times, centre, frames):
    """Returns the Sun's geometric altitude (degrees, no refraction) and the
    position angle of the zenith at the Sun (degrees from north through
    east, -180 to 180: the parallactic angle that turns a levelled camera's
    picture) at the Times, for the Sun's directions and the DiscFrames."""
    zenith = ephemeris.zeniths(site, times)
    altitudes = np.degrees(np.arcsin(np.sum(zenith * centre, axis=-1)))
    # The vertical projected on the disc: its parts east and north.
    towards = zenith - np.sum(zenith * centre, axis=-1, keepdims=True) * centre
    angles = np.degrees(np.arctan2(np.sum(towards * frames.east, axis=-1), np.sum(towards * frames.north, axis=-1)))
    return altitudes, angles


def site_views(body, site, times):
    """Returns the SiteViews of the body from the site at the Times (an
    array Time, one ephemeris call for all)."""
    positions, frames, centre, planet = seen(body, times, site)
    ratio = ephemeris.planet_radius_at(body, planet.distance.to_value(u.km)) / frames.radius
    altitudes, angles = zenith_angles(site, times, centre, frames)
    return SiteViews(frames.east, frames.north, frames.radius, positions, ratio, altitudes, angles)


def sun_altitudes(site, times):
    """Returns the Sun's geometric altitude (degrees, no refraction) above the
    site's horizon at the Times (an array Time)."""
    centre = ephemeris.unit_vectors(ephemeris.apparent("sun", times, site))
    return zenith_angles(site, times, centre, DiscFrames(*axes(centre), None))[0]


def zenith_angle(site, time):
    """Returns the position angle (degrees from north through east, -180 to
    180) of the zenith at the Sun seen from the site at the Time (scalar);
    never fails for a Sun off the zenith."""
    times = time.reshape((1,))
    centre = ephemeris.unit_vectors(ephemeris.apparent("sun", times, site))
    return float(zenith_angles(site, times, centre, DiscFrames(*axes(centre), None))[1][0])


def convert(positions, source, target):
    """Returns positions (an array (n, 2) of east and north in the source
    DiscFrame's solar radii, or the DiscFrames of as many instants as
    positions) as east and north in the target DiscFrame.

    The offset of the planet's unit vector from the Sun's is rebuilt from
    x*east + y*north (times the radius) and its part along the Sun's
    direction, which keeps the planet's vector a unit one, and projected on
    the target's axes. Without that part a frame an hour away (the Sun 0.04
    degrees along) would be off by 5e-7 solar radii."""
    positions = np.atleast_2d(np.asarray(positions, dtype=float))
    across = (positions[:, :1] * source.east + positions[:, 1:2] * source.north) * _column(source.radius)
    along = np.sqrt(1 - np.sum(across ** 2, axis=-1, keepdims=True)) - 1
    offset = across + along * np.cross(source.east, source.north)
    return np.stack([offset @ target.east, offset @ target.north], axis=-1) / target.radius


def _column(radius):
    """Returns a radius of many instants (n,) as a column (n, 1) to scale
    rows of vectors by; a scalar as it is."""
    return radius[:, None] if np.ndim(radius) == 1 else radius
