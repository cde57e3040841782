"""The Sun's shape in a picture, its physics and no command: the limb's
points and the planet's centre mapped to where they would lie without the
air (`refraction`, by the Sun's altitude and the vertical's direction in the
picture), then an ellipse that remains beyond the noise (a screen seen off
its axis, a tilted camera) made a circle by an affine map."""

import math
from dataclasses import dataclass

import numpy as np

from .. import ephemeris, frames
from .. import orientation
from . import refraction
from ..errors import ImageError
from .limb import EllipseModel, circle_errors, circle_plain, fit_plain

# Refraction lifts the lower limb more than the upper one, flattening the
# Sun by 0.1 % at about 32 degrees altitude and 1.5 % at 7; below this share
# its correction is done without a note.
FLATTENING_NOTE = 0.001

# A limb flatter than this is refused: a screen or a camera so far off its
# axis that the picture is no longer an affine image of the sky.
MIN_AXIS_RATIO = 0.95

# An ellipse is made a circle when its flattening exceeds this many standard
# errors of the fit and this share (0.0001 moves a position by 0.00005 at most).
SHAPE_SIGMAS, SHAPE_FLOOR = 4.0, 1e-4


@dataclass
class Shape:
    """The Sun as its position is taken from: its centre and radius and the
    planet's centre in the picture's pixels once refraction and an ellipse
    are taken out, the rms of the limb about that circle, the limb's axis
    ratio after refraction and the position angle of its short axis
    (degrees, 0 to 180), the note on what was taken out, and the standard
    errors of the Sun's centre (each of x and y) and radius, pixels."""
    sun: tuple
    planet: tuple
    rms: float
    ratio: float
    axis: float
    note: str = ""
    sun_error: tuple = (0.0, 0.0)


def joined(*notes):
    """Returns the non-empty notes joined by "; "."""
    return "; ".join(note for note in notes if note)


def vertical(measured, site):
    """Returns the position angle of the zenith at the Measured picture's Sun
    (the parallactic angle), computed once a picture: --orient zenith, the
    refraction and the track's rounds all ask for it."""
    if measured.vertical is None:
        measured.vertical = frames.zenith_angle(site, measured.time)
    return measured.vertical


def picture_direction(position_angle, angle, mirror):
    """Returns the unit vector in the picture's pixels (x right, y down) of
    the direction at the position angle on the sky, image up at `angle`."""
    sky = (math.sin(math.radians(position_angle)), math.cos(math.radians(position_angle)))
    x, y = orientation.to_pixel(sky, (0.0, 0.0), 1.0, angle, mirror)
    length = math.hypot(x, y)
    return x / length, y / length


def sky_angle(direction, angle, mirror):
    """Returns the position angle (degrees, 0 to 180) of the axis along the
    picture's direction (x right, y down), image up at `angle`."""
    east, north = orientation.to_sky(direction, (0.0, 0.0), 1.0, angle, mirror)
    return math.degrees(math.atan2(east, north)) % 180.0


def unrefracted(measured, angle, mirror, site, air, altitude):
    """Returns the limb's points and the planet's centre ((x, y) arrays, (x,
    y)) mapped to where they would be without the air, and the note; the
    picture's own when there is no air or the Sun is below the horizon."""
    limb, planet = measured.limb, (measured.planet.x, measured.planet.y)
    if site is None or measured.time is None or altitude is None:
        return limb.edge, planet, "no site or instant: refraction not taken out"
    if air.pressure <= 0 or altitude < -1:
        return limb.edge, planet, ""
    zenith = picture_direction(vertical(measured, site), angle, mirror)
    semidiameter = measured.semidiameter or math.degrees(
        ephemeris.solar_radius(ephemeris.apparent("sun", measured.time, site)))
    seen = refraction.seen_altitude(altitude, air)
    # The scale from the limb's long semi-axis, across the vertical, which
    # the air shortens by R tan(altitude) only (0.03 % at 7 degrees), where
    # a circle's radius would be short by half the flattening.
    centre, scale = (limb.x, limb.y), EllipseModel(limb.ellipse).axes()[2] / semidiameter
    x, y = refraction.unrefract(*limb.edge, centre, zenith, scale, seen, air)
    moved = refraction.unrefract(np.array([planet[0]]), np.array([planet[1]]), centre, zenith, scale, seen, air)
    flattening = refraction.flattening(seen, semidiameter, air)
    note = ("refraction at %.1f degrees altitude taken out: %.2f %% flattening" % (seen, 100 * flattening)
            if flattening > FLATTENING_NOTE else "")
    return (x, y), (float(moved[0][0]), float(moved[1][0])), note


def take_out(measured, angle, mirror, site, air, altitude):
    """Returns the Shape of the Measured picture, image up at `angle`, its
    Sun's true altitude `altitude` (degrees; None when unknown): refraction
    taken out, then an ellipse beyond the noise made a circle. Fails with
    ImageError when the limb is flatter than MIN_AXIS_RATIO or no ellipse."""
    (x, y), planet, note = unrefracted(measured, angle, mirror, site, air, altitude)
    # Too few or odd points (not finite) fit no ellipse; least squares would fail on them otherwise.
    if (len(x) < 8 or not np.all(np.isfinite(x)) or not np.all(np.isfinite(y))
            or not np.all(np.isfinite(measured.limb.ellipse)) or not np.all(np.isfinite(planet))):
        raise ImageError("no limb found that an ellipse fits")
    model = EllipseModel(measured.limb.ellipse)
    _, errors = fit_plain(model, x, y)
    ratio, direction, long = model.axes()
    axis = sky_angle((math.cos(direction), math.sin(direction)), angle, mirror)
    if ratio < MIN_AXIS_RATIO:
        if altitude is not None and altitude < -1:
            raise ImageError("the Sun's limb is an ellipse of axis ratio %.4f, below %.2f, and the Sun %.1f degrees "
                             "below the horizon of %s then: check the time and the site"
                             % (ratio, MIN_AXIS_RATIO, -altitude, site.name))
        own = EllipseModel(measured.limb.ellipse).axes()[0]
        if note.startswith("refraction at") and own >= MIN_AXIS_RATIO:
            # Rounder in the picture than the air at that altitude leaves a Sun.
            raise ImageError("the Sun's limb, of axis ratio %.4f in the picture, is one of %.4f once %s, below "
                             "%.2f: the picture's Sun is rounder than the air leaves it then: check the time and "
                             "the site, or give --pressure 0 for a picture without air"
                             % (own, ratio, note.replace(" taken out: ", " is taken out (") + ")", MIN_AXIS_RATIO))
        raise ImageError("the Sun's limb is an ellipse of axis ratio %.4f (short axis at position angle %.1f "
                         "degrees), below %.2f: the screen or the camera stands too far off the axis"
                         % (ratio, axis, MIN_AXIS_RATIO))
    notes = [note]
    # 1 - ratio is about twice hypot(s1, s2), whose error is about that of s1 or s2.
    if 1 - ratio > max(SHAPE_SIGMAS * 2 * math.hypot(errors[3], errors[4]) / math.sqrt(2), SHAPE_FLOOR):
        x, y = model.to_circle(x, y)
        planet = tuple(float(v) for v in model.to_circle(planet[0], planet[1]))
        notes.append("the limb is an ellipse of axis ratio %.4f (short axis at position angle %.1f degrees), "
                     "made a circle" % (ratio, axis))
    cx, cy, r, rms = circle_plain(x, y, [model.params[0], model.params[1], long])
    return Shape((float(cx), float(cy), float(r)), planet, rms, ratio, axis, joined(*notes),
                 circle_errors(x, y, (cx, cy, r)))
