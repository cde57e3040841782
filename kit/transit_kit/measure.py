"""`transit-kit measure`: the planet's position on the disc from photographs.

For each picture: its UTC instant (--time, else the file's own), the Sun's
limb and the planet's disc in pixels (`limb`, `planet`), the planet's size
expected there from the ephemeris so that a sunspot is not taken for it,
and the turn from the picture to the sky (`orientation`): x east and y north
in the picture's own frame, one CSV row (`positions`). Before the position
is taken, the limb's points and the planet are mapped to where they would be
without the air (`refraction`, by the Sun's altitude and the vertical's
direction in the picture), and an ellipse that remains (a screen seen off
its axis, a tilted camera) is made a circle by an affine map. A picture that
cannot be measured gets one line on standard error and no row; the others
are still written.
"""

import datetime
import math
import statistics
import sys
from dataclasses import dataclass
from typing import Optional

from astropy import units as u
from astropy.time import Time

import numpy as np

from . import ephemeris, frames, orientation, picture_rows, refraction, show
from .constants import PLANET_RADIUS_KM
from .errors import ImageError, UserError
from .limb import EllipseModel, Limb, circle_plain, fit_limb, fit_plain
from .pictures import load_picture
from .planet import Planet, find_planet

# A Sun this much larger or smaller than the median of the site's pictures
# comes from another lens or a wrong file: measured, with a note.
SIZE_NOTE = 0.05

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

# Rounds of the track fit and the refraction, which needs the vertical that
# the track gives: each round shrinks the angle's error by the flattening.
TRACK_ROUNDS = 3

# A track whose residuals exceed this (solar radii; half a pixel on a Sun
# 1000 px wide) was taken at other times or from another place than given.
TRACK_SCATTER = 0.001


def given_instants(date, clocks, images):
    """Returns the UTC datetimes of the --time values on the date, one per
    image, or None per image without them; fails on a count that differs."""
    if not clocks:
        if date:
            raise UserError("--date is the day of the --time values: give one --time per image with it")
        return [None] * len(images)
    if not date:
        raise UserError("--time needs --date, the UTC day of the times")
    if len(clocks) != len(images):
        raise UserError("give one --time per image, in their order: %d image%s, %d --time"
                        % (len(images), "" if len(images) == 1 else "s", len(clocks)))
    start = datetime.datetime.strptime(date, "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc)
    return [start + datetime.timedelta(seconds=seconds) for seconds in clocks]


def planet_to_sun(body, site, time):
    """Returns the planet's apparent radius over the Sun's seen from the site
    at the Time."""
    return apparent_radii(body, site, time)[0]


def apparent_radii(body, site, time):
    """Returns the planet's apparent radius over the Sun's and the Sun's in
    degrees, seen from the site at the Time."""
    sun = ephemeris.apparent("sun", time, site)
    planet = ephemeris.apparent(body, time, site)
    radius = ephemeris.solar_radius(sun)
    return math.asin(PLANET_RADIUS_KM[body] / float(planet.distance.to_value(u.km))) / radius, math.degrees(radius)


@dataclass
class Measured:
    """One picture as measured: its file, its instant (a datetime and an
    astropy Time), the fits and, for --show, a show.Preview (the pixels
    themselves are let go)."""
    path: str
    instant: datetime.datetime
    time: Time
    limb: Limb
    planet: Planet
    preview: Optional[show.Preview]
    semidiameter: float = 0.0     # the Sun's apparent radius, degrees
    vertical: Optional[float] = None  # the zenith's position angle, once computed


@dataclass
class Shape:
    """The Sun as its position is taken from: its centre and radius and the
    planet's centre in the picture's pixels once refraction and an ellipse
    are taken out, the rms of the limb about that circle, the limb's axis
    ratio after refraction and the position angle of its short axis
    (degrees, 0 to 180), and the note on what was taken out."""
    sun: tuple
    planet: tuple
    rms: float
    ratio: float
    axis: float
    note: str = ""


def measure_one(path, instant, body, site, utc_offset, keep_preview=False):
    """Returns the Measured picture in the file; fails with ImageError naming
    the file when it cannot be read or measured or has no instant."""
    picture = load_picture(path, utc_offset)
    instant = instant or picture.instant
    if instant is None:
        raise ImageError("%s: its instant is unknown (no FITS DATE-OBS or EXIF time): give --date and one --time "
                         "per image, or --utc-offset for a camera clock on local time" % path)
    try:
        limb = fit_limb(picture.pixels)
        time = ephemeris.utc_time(instant)
        ratio, semidiameter = apparent_radii(body, site, time)
        planet = find_planet(picture.pixels, limb, ratio * limb.radius)
    except ImageError as error:
        # The fits know the pixels only; the user needs the picture's name.
        raise ImageError("%s: %s" % (path, error)) from None
    return Measured(path, instant, time, limb, planet, show.preview(picture.pixels, planet) if keep_preview else None,
                    semidiameter)


def vertical(measured, site):
    """Returns the position angle of the zenith at the Measured picture's Sun
    (the parallactic angle), computed once a picture: --orient zenith, the
    refraction and the track's rounds all ask for it."""
    if measured.vertical is None:
        measured.vertical = orientation.zenith_angle(site, measured.time)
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
    seen = refraction.seen_altitude(altitude, air, False)
    high = refraction.is_high(seen)
    seen = refraction.seen_altitude(altitude, air, high)
    # The scale from the limb's long semi-axis, across the vertical, which
    # the air shortens by R tan(altitude) only (0.03 % at 7 degrees), where
    # a circle's radius would be short by half the flattening.
    centre, scale = (limb.x, limb.y), EllipseModel(limb.ellipse).axes()[2] / semidiameter
    x, y = refraction.unrefract(*limb.edge, centre, zenith, scale, seen, air, high)
    moved = refraction.unrefract(np.array([planet[0]]), np.array([planet[1]]), centre, zenith, scale, seen, air, high)
    flattening = refraction.flattening(seen, semidiameter, air, high)
    note = ("refraction at %.1f degrees altitude taken out: %.2f %% flattening" % (seen, 100 * flattening)
            if flattening > FLATTENING_NOTE else "")
    return (x, y), (float(moved[0][0]), float(moved[1][0])), note


def take_out(measured, angle, mirror, site, air, altitude):
    """Returns the Shape of the Measured picture, image up at `angle`, its
    Sun's true altitude `altitude` (degrees; None when unknown): refraction
    taken out, then an ellipse beyond the noise made a circle. Fails with
    ImageError when the limb is flatter than MIN_AXIS_RATIO or no ellipse."""
    (x, y), planet, note = unrefracted(measured, angle, mirror, site, air, altitude)
    model = EllipseModel(measured.limb.ellipse)
    _, errors = fit_plain(model, x, y)
    ratio, direction, long = model.axes()
    axis = sky_angle((math.cos(direction), math.sin(direction)), angle, mirror)
    if ratio < MIN_AXIS_RATIO:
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
    return Shape((float(cx), float(cy), float(r)), planet, rms, ratio, axis, joined(*notes))


def true_altitudes(pictures, site):
    """Returns the Sun's true altitude (degrees) at each Measured picture."""
    if not pictures or site is None:
        return [None] * len(pictures)
    return [float(a) for a in ephemeris.sun_altitudes(site, Time([p.time for p in pictures]))]


def shapes_of(pictures, angles, mirror, site, air):
    """Returns the pictures whose Shape was taken, their angles and Shapes,
    and the lines of those refused, each naming its file."""
    kept, kept_angles, shapes, refused = [], [], [], []
    for p, angle, altitude in zip(pictures, angles, true_altitudes(pictures, site)):
        try:
            shapes.append(take_out(p, angle, mirror, site, air, altitude))
        except ImageError as error:
            refused.append("%s: %s" % (p.path, error))
            continue
        kept.append(p)
        kept_angles.append(angle)
    return kept, kept_angles, shapes, refused


def rotations(pictures, orient, mirror, body, site, shapes=None):
    """Returns the position angle of image up for each Measured picture, and the
    track fit's (angle, uncertainty) or None; fails with one line when a
    track has too few pictures or too short a span. A track is lined up with
    the positions of the pictures' Shapes when given, else with the pictures
    as fitted."""
    if orient == "north":
        return [0.0] * len(pictures), None
    if orient == "zenith":
        return [vertical(p, site) for p in pictures], None
    if orient != "track":
        return [orientation.normal(float(orient))] * len(pictures), None
    minutes = ((max(p.instant for p in pictures) - min(p.instant for p in pictures)).total_seconds() / 60
               if pictures else 0.0)
    places = ([(shape.planet, shape.sun[:2], shape.sun[2]) for shape in shapes] if shapes else
              [((p.planet.x, p.planet.y), (p.limb.x, p.limb.y), p.limb.radius) for p in pictures])
    measured = [orientation.image_sky(planet, sun, radius, mirror) for planet, sun, radius in places]
    predicted = [ephemeris.disc_positions(body, p.time.reshape((1,)), site, frames.site_frame(site, p.time))[0]
                 for p in pictures]
    fit = orientation.fit_track(measured, predicted, minutes)
    return [fit[0]] * len(pictures), fit


def size_notes(pictures, shapes=None):
    """Returns a note per Measured picture, saying when its Sun (its Shape's
    when given) is far larger or smaller than the median of all of them."""
    if len(pictures) < 2:
        return [""] * len(pictures)
    radii = [shape.sun[2] for shape in shapes] if shapes else [p.limb.radius for p in pictures]
    median = statistics.median(radii)
    notes = []
    for radius in radii:
        share = radius / median - 1
        notes.append("Sun radius %.1f px is %.0f %% %s than the median %.1f px of this site's pictures"
                     % (radius, abs(share) * 100, "larger" if share > 0 else "smaller", median)
                     if abs(share) > SIZE_NOTE else "")
    return notes


def altitude_notes(pictures, site):
    """Returns a note per Measured picture when the Sun stands below the site's
    horizon (a wrong time, offset or site)."""
    notes = []
    for altitude in true_altitudes(pictures, site):
        notes.append("the Sun is %.1f degrees below the horizon of %s then: check the time and the site"
                     % (-altitude, site.name) if altitude is not None and altitude < -1 else "")
    return notes


def joined(*notes):
    """Returns the non-empty notes joined by "; "."""
    return "; ".join(note for note in notes if note)


def rows_of(pictures, angles, notes, site, mirror, shapes=None):
    """Returns the picture_rows.Row of each Measured picture, its position
    taken from its Shape when given (else from the fits as they are)."""
    rows = []
    for index, (p, angle, note) in enumerate(zip(pictures, angles, notes)):
        shape = shapes[index] if shapes else Shape((p.limb.x, p.limb.y, p.limb.radius), (p.planet.x, p.planet.y),
                                                   p.limb.rms, 1.0, 0.0)
        x, y = orientation.to_sky(shape.planet, shape.sun[:2], shape.sun[2], angle, mirror)
        rows.append(picture_rows.Row(p.path, site, p.instant, x, y, shape.sun, shape.planet + (p.planet.radius,),
                                     shape.rms, angle, mirror, note, limb_axis_ratio=shape.ratio,
                                     limb_axis_deg=shape.axis))
    return rows


def open_output(path, out):
    """Returns the handle to write the CSV to: the file, opened before any
    picture is measured so that a bad path fails at once, or `out`."""
    if not path:
        return out
    try:
        return open(path, "w", newline="", encoding="utf-8")
    except OSError as error:
        raise UserError("cannot write %s: %s" % (path, error.strerror)) from None


def main(args):
    """Measures the images, writes the CSV (to -o or standard output) and
    the --show pictures; returns 0, or 1 when an image could not be measured."""
    if args.orient == "track" and len(args.images) < orientation.TRACK_PICTURES:
        raise UserError("--orient track needs at least %d images of one site (%d given)"
                        % (orientation.TRACK_PICTURES, len(args.images)))
    instants = given_instants(args.date, args.time, args.images)
    out = sys.stdout
    handle = open_output(args.output, out)
    try:
        return measure_all(args, instants, handle)
    finally:
        if handle is not out:
            handle.close()


def measure_all(args, instants, handle):
    """Measures the images at their instants and writes the rows and the
    --show pictures; returns the exit code."""
    pictures, failed = [], 0
    for path, instant in zip(args.images, instants):
        try:
            pictures.append(measure_one(path, instant, args.body, args.site, args.utc_offset, bool(args.show)))
        except ImageError as error:
            sys.stderr.write("transit-kit: error: %s\n" % error)
            failed += 1
    pressure = getattr(args, "pressure", None)
    air = refraction.Air(refraction.standard_pressure(args.site.height) if pressure is None else pressure,
                         getattr(args, "temperature", refraction.STANDARD_TEMPERATURE))
    try:
        angles, fit = rotations(pictures, args.orient, args.mirror, args.body, args.site)
        pictures, angles, shapes, refused = shapes_of(pictures, angles, args.mirror, args.site, air)
        for line in refused:
            sys.stderr.write("transit-kit: error: %s\n" % line)
        failed += len(refused)
        # The track gives the vertical that refraction needs, which moves the track.
        for _ in range(TRACK_ROUNDS if args.orient == "track" else 0):
            angles, fit = rotations(pictures, args.orient, args.mirror, args.body, args.site, shapes)
            pictures, angles, shapes, refused = shapes_of(pictures, angles, args.mirror, args.site, air)
            for line in refused:
                sys.stderr.write("transit-kit: error: %s\n" % line)
            failed += len(refused)
    except UserError as error:
        sys.stderr.write("transit-kit: error: %s\n" % error)
        picture_rows.write([], handle)
        return 1
    if fit:
        sys.stderr.write("transit-kit: track: image up at position angle %.4f +- %.4f degrees from %d pictures, "
                         "residuals %.5f solar radii\n" % (fit[0], fit[1], len(pictures), fit[2]))
        if fit[2] > TRACK_SCATTER:
            sys.stderr.write("transit-kit: note: the pictures do not follow the predicted track: check their "
                             "times, the camera's clock offset and the site\n")
    notes = [joined(*n) for n in zip(size_notes(pictures, shapes), altitude_notes(pictures, args.site),
                                     [shape.note for shape in shapes])]
    rows = rows_of(pictures, angles, notes, args.site, args.mirror, shapes)
    picture_rows.write(rows, handle)
    handle.flush()
    if args.show:
        for p, row, name in zip(pictures, rows, show.names([p.path for p in pictures])):
            show.draw(args.show, p, row, name)
    return 1 if failed else 0
