"""The four contacts of a transit at many sites at once, and how they move
with the scale of the Earth and the ephemeris's offsets.

T1 and T4 are the instants at which the planet's disc touches the Sun's
from outside, T2 and T3 from inside: the roots of the separation of the
centres less the sum (outer) or the difference (inner) of the apparent
radii, seen from the site. The geocentric apparent places of the Sun and
the planet (`ephemeris.apparent`, light time and aberration) and the
Greenwich apparent sidereal time come from astropy once, on a grid of two
minutes, and are interpolated by cubic splines; everything per site is
numpy over arrays of sites, so that thousands of sites take a second.

The site's geocentric vector (WGS84, turned by the sidereal time into the
true equator and equinox of date; polar motion, a few metres, left out) is
multiplied by a scale k before it is taken from the geocentric vectors:
k = 1 is the ephemeris's own solar parallax, and a contact's time as a
function of k is what a timing campaign measures. The planet may be moved
on the sky by an offset along its track relative to the Sun and one across
it (arcseconds), the form the ephemeris's own error takes over a transit.
"""

import os
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

import numpy as np
from astropy import units as u
from astropy.coordinates import EarthLocation
from scipy.interpolate import CubicSpline

from .. import ephemeris, frames
from ..constants import ARCSEC_PER_RADIAN
from ..errors import UserError

CONTACTS = ("T1", "T2", "T3", "T4")
GRID_SECONDS = 120          # the ephemeris grid, interpolated by cubic splines
SCAN_SECONDS = 60           # the scan for each site's crossings
MARGIN_SECONDS = 3600       # searched beyond the geocentric first and last contact
# The Sun's centre at -50' of geometric altitude (34' of refraction at the
# horizon and its 16' semidiameter) is the almanac's sunrise and sunset:
# below it no part of the Sun shows.
HORIZON_DEG = -50 / 60
# How a contact's time is stated: the built-in planet series errs by a few
# arcseconds on the sky, which moves a contact by the time the planet takes
# to cross them relative to the Sun. Against the published geocentric
# contacts of 2004 and 2012 (Venus) and 2016 and 2019 (Mercury) the kit's
# are off by up to 60 s and 24 s: 4.0" and 2.4" at their speeds, and a
# site's contact may differ from the geocentric one's error by a little more.
# The positions' accuracy (answer_file.POSITION_ERROR, 3.5" and 1.5") is the
# series authors' bound; the contacts are stated from this comparison, which
# found more for them, and kept apart so that neither statement moves.
SERIES_ERROR_ARCSEC = {"venus": 5.0, "mercury": 3.0}
# Sites computed together: a block's arrays stay in the processor's cache,
# and blocks go side by side on threads (numpy lets go of the interpreter's
# lock in its loops). Each site's numbers are the same however they are cut.
BLOCK_SITES = 4096
THREADS = min(8, os.cpu_count() or 1)


@dataclass
class Transit:
    """The geocentric ephemeris of one transit as splines of the seconds from
    0h of the date's clock, and the directions along and across the track."""
    body: str
    date: str
    sun: object          # CubicSpline of the Sun's apparent vector, km
    planet: object       # the planet's
    sidereal: object     # the Greenwich apparent sidereal time, radians, unwrapped
    first: float         # the geocentric outer contacts, seconds from 0h
    last: float
    along: np.ndarray    # unit vectors on the sky at mid-transit
    across: np.ndarray
    rate: float          # the planet's speed relative to the Sun, arcseconds a second


def name_of(kind):
    """Returns T1 to T4 of 0 to 3."""
    return CONTACTS[kind]


def prepare(body, date):
    """Returns the Transit of the body nearest the date (see
    ephemeris.transit_span); fails with one line when there is none."""
    first, last = ephemeris.transit_span(body, date)
    midnight = ephemeris.midnight(date)
    start = (first - midnight).to_value(u.s) - MARGIN_SECONDS - 2 * GRID_SECONDS
    end = (last - midnight).to_value(u.s) + MARGIN_SECONDS + 2 * GRID_SECONDS
    seconds = np.arange(start, end + GRID_SECONDS, GRID_SECONDS)
    times = midnight + seconds * u.s
    sun = ephemeris.apparent("sun", times)
    planet = ephemeris.apparent(body, times)
    vectors = [np.moveaxis(np.asarray(c.cartesian.xyz.to_value(u.km)), 0, -1) for c in (sun, planet)]
    sidereal = np.unwrap(np.radians(np.asarray(times.sidereal_time("apparent", "greenwich").deg)))
    transit = Transit(body, date, CubicSpline(seconds, vectors[0]), CubicSpline(seconds, vectors[1]),
                      CubicSpline(seconds, sidereal), (first - midnight).to_value(u.s),
                      (last - midnight).to_value(u.s), None, None, 0.0)
    middle = (transit.first + transit.last) / 2
    p = _unit(transit.planet(middle))
    motion = (_unit(transit.planet(middle + 60)) - _unit(transit.sun(middle + 60))
              - _unit(transit.planet(middle - 60)) + _unit(transit.sun(middle - 60))) / 120
    along = motion - (motion @ p) * p
    transit.rate = float(np.linalg.norm(along)) * ARCSEC_PER_RADIAN
    transit.along = along / np.linalg.norm(along)
    transit.across = np.cross(p, transit.along)
    return transit


def _unit(vectors):
    """Returns the vectors (..., 3) scaled to unit length."""
    return vectors / np.linalg.norm(vectors, axis=-1, keepdims=True)


def site_vectors(sites):
    """Returns the sites' geocentric vectors in the Earth's frame, km, as an
    array (n, 3), and their geodetic latitudes and longitudes in radians."""
    latitudes = np.array([s.latitude for s in sites], dtype=float)
    longitudes = np.array([s.longitude for s in sites], dtype=float)
    heights = np.array([s.height for s in sites], dtype=float)
    location = EarthLocation.from_geodetic(longitudes * u.deg, latitudes * u.deg, heights * u.m)
    xyz = np.stack([c.to_value(u.km) for c in location.geocentric], axis=-1).reshape(-1, 3)
    return xyz, np.radians(latitudes), np.radians(longitudes)


@dataclass
class Places:
    """The Sun and the planet seen from sites at instants, arrays (..., 3) km."""
    sun: np.ndarray
    planet: np.ndarray
    zenith: np.ndarray
    grow: object = 0.0       # radians added to the Sun's apparent radius


@dataclass
class Moments:
    """What the contacts need of instants whatever the sites and the
    unknowns: computed once and shared, the splines being most of the cost."""
    angle: np.ndarray        # the Greenwich apparent sidereal time, radians
    cos: np.ndarray
    sin: np.ndarray
    sun: np.ndarray          # the geocentric vectors, km (..., 3)
    planet: np.ndarray
    distance: np.ndarray     # the planet's, km (..., 1)


def moments(transit, seconds):
    """Returns the Moments of the seconds (any shape)."""
    seconds = np.asarray(seconds, dtype=float)
    angle = transit.sidereal(seconds)
    planet = transit.planet(seconds)
    return Moments(angle, np.cos(angle), np.sin(angle), transit.sun(seconds), planet,
                   np.linalg.norm(planet, axis=-1, keepdims=True))


def _turned(at, xyz):
    """Returns the sites' vectors (n, 3) turned by the sidereal time of the
    Moments into the true equator and equinox of date (the broadcast shape, 3)."""
    shape = np.broadcast_shapes(at.angle.shape, xyz[..., 0].shape)
    return np.stack([xyz[..., 0] * at.cos - xyz[..., 1] * at.sin, xyz[..., 0] * at.sin + xyz[..., 1] * at.cos,
                     np.broadcast_to(xyz[..., 2], shape)], axis=-1)


def _seen(transit, at, turned, scale, along, across):
    """Returns the Sun's and the planet's vectors from the turned sites
    times scale, the planet moved along and across its track (arcseconds)."""
    site = turned * np.asarray(scale, dtype=float)[..., None]
    shift = (np.asarray(along, dtype=float)[..., None] * transit.along
             + np.asarray(across, dtype=float)[..., None] * transit.across) / ARCSEC_PER_RADIAN
    planet = at.planet + at.distance * shift
    return at.sun - site, planet - site


def places(transit, xyz, latitude, longitude, seconds, scale=1.0, along=0.0, across=0.0, radius=0.0):
    """Returns the Places seen from the sites (xyz (n, 3), latitude and
    longitude (n,) radians) at seconds (broadcast against (n,)), with the
    sites' vectors times scale and the planet moved along and across its
    track by the arcseconds given (numbers or arrays (n,)); radius
    (arcseconds) is added to the Sun's apparent radius."""
    at = moments(transit, seconds)
    shape = np.broadcast_shapes(at.angle.shape, xyz[..., 0].shape)
    sun, planet = _seen(transit, at, _turned(at, xyz), scale, along, across)
    zenith = ephemeris.zenith_at(np.broadcast_to(latitude, shape), np.broadcast_to(at.angle, shape) + longitude)
    return Places(sun, planet, zenith, np.asarray(radius, dtype=float) / ARCSEC_PER_RADIAN)


def _gap_of(transit, sun, planet, grow, inner):
    """Returns the gap of the contact kind at the Sun's and the planet's
    vectors, the Sun's radius grown by grow radians."""
    return _gap_from(_discs(transit, sun, planet, grow), inner)


def _discs(transit, sun, planet, grow):
    """Returns (the separation of the centres, the Sun's apparent radius
    grown by grow, the planet's), radians: what both kinds of gap share."""
    separation = np.arctan2(np.linalg.norm(np.cross(sun, planet), axis=-1), np.sum(sun * planet, axis=-1))
    radius = ephemeris.solar_radius_at(np.linalg.norm(sun, axis=-1)) + grow
    small = ephemeris.planet_radius_at(transit.body, np.linalg.norm(planet, axis=-1))
    return separation, radius, small


def _gap_from(discs, inner):
    """Returns the gap of the contact kind of the _discs."""
    separation, radius, small = discs
    return separation - np.where(inner, radius - small, radius + small)


def _gap_at(transit, at, turned, inner, scale=1.0, along=0.0, across=0.0, radius=0.0):
    """Returns the gap at the Moments seen from the turned sites."""
    sun, planet = _seen(transit, at, turned, scale, along, across)
    return _gap_of(transit, sun, planet, np.asarray(radius, dtype=float) / ARCSEC_PER_RADIAN, inner)


def gap(transit, xyz, latitude, longitude, seconds, inner, scale=1.0, along=0.0, across=0.0, radius=0.0):
    """Returns the gap (radians) of the contact kind (inner: T2 and T3) at
    the sites and seconds; negative while the planet is inside it. The
    latitude and longitude do not matter (they place only the zenith)."""
    at = moments(transit, seconds)
    return _gap_at(transit, at, _turned(at, xyz), inner, scale, along, across, radius)


def _scan(transit, xyz, latitude, longitude, scale, along, across, radius):
    """Returns the first times (n, 4) bracketing each site's four crossings on
    the scan grid (NaN where there is none): the grid's first step into the
    disc and its last step out of it. The gaps are taken every SCAN_COARSE
    steps first, and every step only in the stretches between where they
    could change sign; the brackets are those of every step."""
    grid = np.arange(transit.first - MARGIN_SECONDS, transit.last + MARGIN_SECONDS + SCAN_SECONDS, SCAN_SECONDS)
    n = len(xyz)
    found = np.full((n, 4), np.nan)
    coarse = np.arange(0, len(grid) - 1 + SCAN_COARSE, SCAN_COARSE).clip(max=len(grid) - 1)
    # What a gap can change by over each stretch, radians.
    reach = SCAN_RATE_FACTOR * transit.rate / ARCSEC_PER_RADIAN * (grid[coarse[1:]] - grid[coarse[:-1]])
    at = moments(transit, grid[coarse][None, :])
    steps = np.arange(SCAN_COARSE + 1)

    def bracket(part):
        """Fills the part's rows of found."""
        sites = xyz[part]
        extra = [np.asarray(v, dtype=float) for v in (scale, along, across, radius)]
        sun, planet = _seen(transit, at, _turned(at, sites[:, None, :]), *[_column(v, part) for v in extra[:3]])
        discs = _discs(transit, sun, planet, _column(extra[3], part) / ARCSEC_PER_RADIAN)
        for inner, (first, last) in ((False, (0, 3)), (True, (1, 2))):
            value = _gap_from(discs, inner)
            same = np.sign(value[:, :-1]) == np.sign(value[:, 1:])
            rows, cells = np.nonzero(~(same & (np.abs(value[:, :-1]) + np.abs(value[:, 1:]) > reach)))
            index = np.minimum(coarse[cells][:, None] + steps, coarse[cells + 1][:, None])
            fine = moments(transit, grid[index])
            picked = [v if v.ndim == 0 else v[part][rows][:, None] for v in extra]
            fine_sun, fine_planet = _seen(transit, fine, _turned(fine, sites[rows][:, None, :]), *picked[:3])
            step = _gap_from(_discs(transit, fine_sun, fine_planet, picked[3] / ARCSEC_PER_RADIAN), inner)
            entering = (step[:, :-1] > 0) & (step[:, 1:] <= 0)
            leaving = (step[:, :-1] <= 0) & (step[:, 1:] > 0)
            first_in = np.full(len(sites), len(grid))
            last_out = np.full(len(sites), -1)
            has = entering.any(axis=1)
            np.minimum.at(first_in, rows[has], index[has, np.argmax(entering[has], axis=1)])
            has = leaving.any(axis=1)
            np.maximum.at(last_out, rows[has],
                          index[has, SCAN_COARSE - 1 - np.argmax(leaving[has][:, ::-1], axis=1)])
            found[part, first] = np.where(first_in < len(grid), grid[first_in.clip(max=len(grid) - 1)], np.nan)
            found[part, last] = np.where(last_out >= 0, grid[last_out.clip(min=0)], np.nan)
    _by_blocks(n, bracket, SCAN_BLOCK_SITES)
    return found


SCAN_COARSE = 10            # the scan's first look, in steps of the grid
# A gap changes at most at twice the planet's geocentric rate across the
# Sun: a site's own motion adds a few per cent of it (the planet's parallax
# less the Sun's, turned by the Earth's rotation, for Venus 0.0016"/s
# against 0.067"/s), and the radii change far more slowly still.
SCAN_RATE_FACTOR = 2.0
SCAN_BLOCK_SITES = 2048     # the scan's blocks: each site is a row of the coarse grid


def _by_blocks(n, work, size=BLOCK_SITES):
    """Returns [work(part)] for the slices of n sites in blocks of size, the
    blocks on THREADS threads; work must only read what others write."""
    parts = [slice(start, min(start + size, n)) for start in range(0, n, size)]
    if len(parts) <= 1 or THREADS <= 1:
        return [work(part) for part in parts]
    with ThreadPoolExecutor(THREADS) as pool:
        return list(pool.map(work, parts))


def _joined(blocks, width=4):
    """Returns the blocks' arrays (m, width) one under the other."""
    return np.concatenate(blocks) if blocks else np.empty((0, width))


def _column(value, part):
    """Returns a number or an array (n,) as a column (m, 1) of the part."""
    value = np.asarray(value, dtype=float)
    return value[part, None] if value.ndim else value


@dataclass
class Contacts:
    """The contacts of n sites: seconds from 0h (n, 4), NaN where the site
    has none; the position angle of the planet on the limb from north
    through east and the Sun's geometric altitude, degrees."""
    seconds: np.ndarray
    position_angle: np.ndarray
    sun_altitude: np.ndarray

    @property
    def visible(self):
        """Whether each contact happens with the Sun above the horizon."""
        return np.isfinite(self.seconds) & (self.sun_altitude > HORIZON_DEG)


INNER = np.array([False, True, True, False])


def solve(transit, xyz, latitude, longitude, scale=1.0, along=0.0, across=0.0, start=None, radius=0.0):
    """Returns the seconds (n, 4) of T1 to T4 at the sites, NaN where there is
    none: the scan's brackets (or `start`) refined by Newton's method on the
    gap to a thousandth of a second."""
    seconds = _scan(transit, xyz, latitude, longitude, scale, along, across, radius) + SCAN_SECONDS / 2 \
        if start is None else np.array(start, dtype=float)
    extra = (scale, along, across, radius)
    step = 0.5

    def at(part, offset=0.0):
        """The part's gap at its seconds (NaN taken at the first contact) plus offset."""
        safe = np.where(np.isfinite(seconds[part]), seconds[part], transit.first)
        return gap(transit, xyz[part, None, :], None, None, safe + offset if offset else safe, INNER,
                   *[_column(v, part) for v in extra])

    def newton(part):
        """The part's Newton step, at most a scan step."""
        slope = (at(part, step) - at(part, -step)) / (2 * step)
        return np.clip(-at(part) / slope, -SCAN_SECONDS, SCAN_SECONDS)
    for _ in range(8):
        change = _joined(_by_blocks(len(seconds), newton))
        seconds = seconds + change
        if np.nanmax(np.abs(change), initial=0) < 1e-4:
            break
    # A start whose contact has gone (a grazing site, another scale) finds no root.
    missed = _joined(_by_blocks(len(seconds), lambda part: np.abs(at(part)) > 1e-9))
    return np.where(missed, np.nan, seconds)


def describe(transit, xyz, latitude, longitude, seconds, scale=1.0, along=0.0, across=0.0, radius=0.0):
    """Returns the Contacts of the seconds (n, 4) found by `solve`."""
    safe = np.where(np.isfinite(seconds), seconds, transit.first)
    extra = [_column(v, slice(None)) for v in (scale, along, across, radius)]
    where = places(transit, xyz[:, None, :], latitude[:, None], longitude[:, None], safe, *extra)
    sun = _unit(where.sun)
    offset = _unit(where.planet) - sun
    east, north = frames.axes(sun)
    angle = np.degrees(np.arctan2(np.sum(offset * east, axis=-1), np.sum(offset * north, axis=-1))) % 360
    altitude = np.degrees(np.arcsin(np.clip(np.sum(where.zenith * sun, axis=-1), -1, 1)))
    return Contacts(seconds, angle, altitude)


def sun_altitude(transit, xyz, latitude, longitude, seconds):
    """Returns the Sun's geometric altitude (degrees) at the sites (n, 3) and
    their seconds (n,)."""
    where = places(transit, xyz, latitude, longitude, seconds)
    return np.degrees(np.arcsin(np.clip(np.sum(where.zenith * _unit(where.sun), axis=-1), -1, 1)))


def sensitivities(transit, xyz, latitude, longitude, seconds, scale=1.0, along=0.0, across=0.0, radius=0.0,
                  which=(0, 1, 2, 3)):
    """Returns the derivatives of the contact seconds (n, 4) with respect to
    the scale, the offset along, the offset across and the Sun's radius
    (seconds per unit and per arcsecond), each (n, 4), by the implicit function: minus the gap's
    derivative by the parameter over its derivative by time; only those of
    the indices `which` (0 to 3 in that order)."""
    safe = np.where(np.isfinite(seconds), seconds, transit.first)

    def block(part):
        """The part's four derivatives."""
        sites = xyz[part, None, :]
        base = [_column(v, part) for v in (scale, along, across, radius)]
        at = moments(transit, safe[part])
        turned = _turned(at, sites)
        # The Sun's radius moves neither body: one look at the discs (their
        # radius grown by nothing, which leaves it as it is) serves both sides.
        discs = _discs(transit, *_seen(transit, at, turned, *base[:3]), 0.0) if 3 in which else None

        def derivative(index, step):
            """The gap's central difference by the parameter of that index."""
            plus, minus = list(base), list(base)
            plus[index] = plus[index] + step
            minus[index] = minus[index] - step
            if index == 3:
                return (grown(plus[3]) - grown(minus[3])) / (2 * step)
            return (_gap_at(transit, at, turned, INNER, *plus) - _gap_at(transit, at, turned, INNER, *minus)) \
                / (2 * step)

        def grown(value):
            """The gap with the Sun's radius grown by value arcseconds."""
            separation, solar, small = discs
            return _gap_from((separation, solar + np.asarray(value, dtype=float) / ARCSEC_PER_RADIAN, small), INNER)
        # A second's central difference: the gap's change per second.
        in_time = gap(transit, sites, None, None, safe[part] + 0.5, INNER, *base) \
            - gap(transit, sites, None, None, safe[part] - 0.5, INNER, *base)
        return [-derivative(index, (1e-3, 0.01, 0.01, 0.01)[index]) / in_time for index in which]
    blocks = _by_blocks(len(safe), block)
    return [_joined([b[place] for b in blocks]) for place in range(len(which))]


def fitted_unknowns(kinds, biases, radius=True):
    """Returns the names of the unknowns beside the scale that timings of
    the contact kinds (0 to 3) can tell apart: along and across the track,
    the Sun's radius (with radius), then a bias per kind in biases (names
    T1 to T4) timed. Each is nearly a constant per contact kind, so there
    are no more of them than kinds timed; the radius, which differs from
    across the track only by how the sites' chords differ, is the one more
    that all four kinds allow. `timings` fits these and `plan` forecasts
    with them."""
    kinds = sorted(set(kinds))
    names = ["along", "across"] + (["radius"] if radius else [])
    names += ["bias " + name_of(k) for k in kinds if name_of(k) in biases]
    return names[:len(kinds) + (1 if radius and len(kinds) == 4 else 0)]


def stated_accuracy(transit):
    """Returns the seconds by which the built-in series may move a contact:
    its error on the sky over the planet's speed relative to the Sun, which
    near a contact whose track meets the limb obliquely is larger."""
    return SERIES_ERROR_ARCSEC[transit.body] / transit.rate


def use_ephemeris(path):
    """Makes astropy take the planets from a JPL file (.bsp) instead of the
    built-in series; fails with one line when it cannot be read."""
    if path is None:
        return
    from astropy.coordinates import solar_system_ephemeris
    if not os.path.isfile(path):
        raise UserError("cannot read the ephemeris %s: no such file" % path)
    try:
        solar_system_ephemeris.set(os.path.abspath(path))
        ephemeris.apparent("sun", ephemeris.midnight("2000-01-01"))
    except ImportError as error:
        raise UserError("the ephemeris %s needs jplephem (%s): install python3-jplephem" % (path, error)) from None
    except Exception as error:  # astropy and jplephem fail in many ways on a file that is no ephemeris
        solar_system_ephemeris.set("builtin")
        raise UserError("cannot read the ephemeris %s: %s" % (path, " ".join(str(error).split())[:120])) from None
