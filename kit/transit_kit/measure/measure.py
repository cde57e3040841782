"""`transit-kit measure`: the planet's position on the disc from photographs.

For each picture: its UTC instant (--time, else the file's own), the Sun's
limb and the planet's disc in pixels (`limb`, `planet`), the planet's size
expected there from the ephemeris so that a sunspot is not taken for it,
and the turn from the picture to the sky (`orientation`): x east and y north
in the picture's own frame, one CSV row of the positions file
(`picture_rows`). Before the position is taken, the Sun's shape is taken
out (`shape`: refraction by the Sun's altitude and the vertical's direction
in the picture, then an ellipse that remains made a circle). A picture that
cannot be measured (or that exhausts the memory), or whose position lies far
from where the kit predicts the planet (`prediction_check`), gets one line on
standard error and no row; the others are still written. The -o file is
replaced only when the run ends with rows (`written_whole`); file names go
into it as the bytes they are.

The ephemeris is computed once for all pictures of a call, after they are
measured (`frames.site_views`): the positions for the orientation, the
refraction, the check and the notes. Before that a picture needs only the
planet's size, which changes by a hundred-thousandth in hours, and, where two
dark discs of that size compete, the prediction of its own instant.
"""

import collections
import datetime
import math
import os
import statistics
import sys
import warnings
from dataclasses import dataclass
from typing import Optional

import numpy as np
from astropy.time import Time

from .. import arguments, clock, ephemeris, frames, inputs, orientation, picture_rows, prediction_check, written_whole
from . import refraction
from .options import parse_correction, parse_offset, parse_orient, parse_pressure, parse_temperature, parse_tone
from ..errors import ImageError, UserError
from ..notes import note
from .limb import Limb, darkening, fit_limb
from .shape import MIN_AXIS_RATIO, Shape, joined, take_out
from .pictures import load_picture
from .tone import contradiction
from .planet import Planet, PredictedPlace, find_planet

# A Sun this much larger or smaller than the median of the site's pictures
# comes from another lens or a wrong file: measured, with a note.
SIZE_NOTE = 0.05

# What the fits' residuals cannot show, added in quadrature to the errors
# they give: a law of limb darkening, a tone curve, refraction or a JPEG's
# blocks that the edge model does not follow move every ray's edge alike,
# and the centres and the radius with them, by more the wider the blur. On
# pictures made with other laws and other air than the kit's
# (tests/benchmark/measure_error.py) the centres and the radius came out
# 0.02-0.07 px off at blurs of 0.8 to 3 px whatever the noise: the floor
# is this share of the limb's blur (1 px at least) for the centre and for
# the radius each; the radius's scales the position.
EDGE_FLOOR = 0.027

# Rounds of the track fit and the refraction, which needs the vertical that
# the track gives: each round shrinks the angle's error by the flattening.
TRACK_ROUNDS = 3

# A track whose residuals exceed this (solar radii; half a pixel on a Sun
# 1000 px wide) was taken at other times or from another place than given.
TRACK_SCATTER = 0.001

# The planet's size over the Sun's changes by about 1e-5 in hours: one
# value serves a call's pictures of this many hours.
SIZE_HOURS = 6

# More pictures than this get a progress line on a terminal.
PROGRESS_PICTURES = 5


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


class PlanetSizes:
    """The planets' apparent radius over the Sun's seen from one site, for
    one measure call: one ephemeris call a SIZE_HOURS span, at the call's
    first picture in it, so that no other call's pictures change a value."""

    def __init__(self, site):
        self.site = site
        self.known = {}   # (body, span): the ratio

    def __call__(self, body, time):
        """Returns the ratio for the body at the Time's span."""
        span = math.floor(float(time.mjd) * 24 / SIZE_HOURS)
        if (body, span) not in self.known:
            views = frames.site_views(body, self.site, time.reshape((1,)))
            self.known[body, span] = float(views.planet_to_sun[0])
        return self.known[body, span]


def predicted_place(body, site, time, orient, mirror):
    """Returns the function of a Limb that gives the PredictedPlace of the
    planet at the Time in a picture whose image up orient gives (north, an
    angle, zenith; track gives only the distance from the centre)."""
    def place(limb):
        """The PredictedPlace in the picture of the Limb."""
        views = frames.site_views(body, site, time.reshape((1,)))
        position = views.positions[0]
        angle = {"north": 0.0, "zenith": float(views.zenith_angles[0]), "track": None}.get(orient, orient)
        pixel = None if angle is None else orientation.to_pixel(position, (limb.x, limb.y), limb.radius,
                                                                float(angle), mirror)
        return PredictedPlace(pixel, float(np.hypot(*position)) * limb.radius,
                              max(prediction_check.LIMIT * limb.radius, 2.0))
    return place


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
    preview: Optional[object]
    semidiameter: float = 0.0     # the Sun's apparent radius, degrees
    vertical: Optional[float] = None  # the zenith's position angle, once computed
    name: str = ""                # its --show picture's name
    tone: str = "linear"          # the tone curve and EXIF Orientation it was read with
    exif_orientation: int = 1
    note: str = ""                # the reading's note (which clock offset counted, a profile not applied)
    angle: float = 0.0            # image up's position angle, degrees, once turned
    shape: Optional[Shape] = None  # once refraction and an ellipse are taken out; None when refused
    offset: Optional[float] = None  # solar radii from the prediction, once checked
    check: str = ""               # the note of a position far from the prediction that --no-check keeps


def measure_one(path, instant, body, site, utc_offset, keep_preview=False, orient=None, mirror=False, tone=None,
                sizes=None, correction=0.0):
    """Returns the Measured picture in the file, its values decoded by the
    tone (a --tone text; None: the file's own curve); fails with ImageError
    naming the file when it cannot be read or measured or has no instant.
    With orient (and mirror) the prediction tells the planet from spots of
    its size; sizes is the call's PlanetSizes (None: one of its own);
    correction the seconds added to the instant (--time-correction)."""
    sizes = PlanetSizes(site) if sizes is None else sizes
    # A given --time makes the camera clock and its offset irrelevant.
    picture = load_picture(path, None if instant else utc_offset, tone)
    if instant is None and picture.instant is None and picture.camera_time is not None:
        raise ImageError("%s: its EXIF time %s has no time zone (no OffsetTimeOriginal): give --utc-offset, the "
                         "hours the camera clock was ahead of UTC, or --date and one --time per image"
                         % (path, picture.camera_time.strftime("%Y-%m-%d %H:%M:%S")))
    instant = instant or picture.instant
    if instant is None:
        raise ImageError("%s: its instant is unknown (no FITS DATE-OBS or EXIF time): give --date and one --time "
                         "per image, or --utc-offset for a camera clock on local time" % path)
    # After the zone: a clock an hour off with its zone right is mended here.
    instant += datetime.timedelta(seconds=correction)
    try:
        # Odd pixels (flat, huge or negative values) make numpy warn; the fits
        # refuse them with a line of their own instead.
        with warnings.catch_warnings(), np.errstate(all="ignore"):
            warnings.simplefilter("ignore")
            limb = fit_limb(picture.pixels)
            wrong = contradiction(*darkening(picture.pixels, limb), picture.tone)
            if wrong and picture.guessed:
                raise ImageError(wrong)
            time = ephemeris.utc_time(instant)
            prediction = predicted_place(body, site, time, orient, mirror) if orient is not None else None
            try:
                planet = find_planet(picture.pixels, limb, sizes(body, time) * limb.radius, prediction)
            except ImageError as error:
                other_body(picture.pixels, limb, body, sizes, time, error)
                raise
    except ImageError as error:
        # The fits know the pixels only; the user needs the picture's name.
        raise ImageError("%s: %s" % (path, error)) from None
    preview = None
    if keep_preview:
        from . import show   # matplotlib, for --show only
        preview = show.preview(picture.pixels, planet)
    return Measured(path, instant, time, limb, planet, preview, tone=picture.tone,
                    exif_orientation=picture.exif_orientation, note=joined(picture.note, wrong))


def other_body(pixels, limb, body, sizes, time, error):
    """Fails with ImageError naming --body when no planet of the body's size
    was found or it is too small to measure (the error) but one of the other
    planet's size is; returns otherwise."""
    if not str(error).startswith(("no planet", "the planet's disc is")):
        return
    other = prediction_check.OTHER_BODY[body]
    radius = sizes(other, time) * limb.radius
    try:
        find_planet(pixels, limb, radius)
    except ImageError:
        return
    raise ImageError("no black disc of %s's size (%.1f pixels radius) on the Sun, but one of %s's (%.1f): "
                     "check --body" % (body.capitalize(), sizes(body, time) * limb.radius,
                                       other.capitalize(), radius)) from None


def views_of(pictures, body, site):
    """Returns the frames.SiteViews of the Measured pictures' instants, in
    one call; None without pictures."""
    if not pictures:
        return None
    return frames.site_views(body, site, Time([p.time for p in pictures]))


def attach_views(pictures, views):
    """Gives each Measured picture its Sun's apparent radius and zenith angle
    from the SiteViews of all of them, so that refraction asks no ephemeris."""
    for index, p in enumerate(pictures):
        p.semidiameter = math.degrees(float(views.radius[index]))
        p.vertical = float(views.zenith_angles[index])


def take_shapes(pictures, shaped, args, air, views):
    """Takes the Shape of each Measured picture that the mask `shaped` holds,
    at its angle; a refused one is named (its line names its file), drops
    out of the mask and loses its Shape. Returns the count refused."""
    refused = []
    for index in np.flatnonzero(shaped):
        p = pictures[index]
        altitude = None if views is None or args.site is None else float(views.altitudes[index])
        try:
            # Odd points make numpy warn (a singular fit's errors); the fit refuses them in its own line.
            with warnings.catch_warnings(), np.errstate(all="ignore"):
                warnings.simplefilter("ignore")
                p.shape = take_out(p, p.angle, args.mirror, args.site, air, altitude)
        except ImageError as error:
            refused.append((p, "%s: %s" % (p.path, error)))
            shaped[index], p.shape = False, None
    for p, line in refused:
        refuse(args, p.path, line, p.name)
    return len(refused)


def among(pictures, views, mask):
    """Returns the Measured pictures the mask holds and their rows of the
    SiteViews (None when it holds none)."""
    indices = np.flatnonzero(mask)
    return [pictures[i] for i in indices], views.rows(indices) if len(indices) else None


def turn(pictures, shaped, args, views, by_shapes):
    """Gives each Measured picture the mask holds its angle of image up
    (`rotations`, the track lined up by their Shapes when by_shapes) and
    returns the track's fit or None; fails with one line as rotations does."""
    live, live_views = among(pictures, views, shaped)
    angles, fit = rotations(live, args.orient, args.mirror, args.body, args.site, live_views,
                            [p.shape for p in live] if by_shapes else None)
    for p, angle in zip(live, angles):
        p.angle = angle
    return fit


def rotations(pictures, orient, mirror, body, site, views=None, shapes=None):
    """Returns the position angle of image up for each Measured picture, and the
    track fit's (angle, uncertainty) or None; fails with one line when a
    track has too few pictures or too short a span. views are the pictures'
    SiteViews when already computed. A track is lined up with the positions
    of the pictures' Shapes when given, else with the pictures as fitted."""
    if orient == "north":
        return [0.0] * len(pictures), None
    if orient != "track" and orient != "zenith":
        return [orientation.normal(float(orient))] * len(pictures), None
    if views is None:
        views = views_of(pictures, body, site)
    if orient == "zenith":
        return [float(a) for a in views.zenith_angles] if pictures else [], None
    minutes = ((max(p.instant for p in pictures) - min(p.instant for p in pictures)).total_seconds() / 60
               if pictures else 0.0)
    places = ([(shape.planet, shape.sun[:2], shape.sun[2]) for shape in shapes] if shapes else
              [((p.planet.x, p.planet.y), (p.limb.x, p.limb.y), p.limb.radius) for p in pictures])
    measured = [orientation.image_sky(planet, sun, radius, mirror) for planet, sun, radius in places]
    predicted = views.positions if pictures else []
    fit = orientation.fit_track(measured, predicted, minutes)
    return [fit[0]] * len(pictures), fit


def size_notes(shapes):
    """Returns a note per Shape, saying when its Sun is far larger or smaller
    than the median of all of them."""
    if len(shapes) < 2:
        return [""] * len(shapes)
    radii = [shape.sun[2] for shape in shapes]
    median = statistics.median(radii)
    notes = []
    for radius in radii:
        share = radius / median - 1
        notes.append("Sun radius %.1f px is %.0f %% %s than the median %.1f px of this site's pictures"
                     % (radius, abs(share) * 100, "larger" if share > 0 else "smaller", median)
                     if abs(share) > SIZE_NOTE else "")
    return notes


def altitude_notes(views, site):
    """Returns a note per instant of the SiteViews when the Sun stands below the
    site's horizon (a wrong time, offset or site)."""
    if views is None:
        return []
    return ["the Sun is %.1f degrees below the horizon of %s then: check the time and the site"
            % (-float(altitude), site.name) if altitude < -1 else "" for altitude in views.altitudes]


def sky_positions(shapes, angles, mirror):
    """Returns the (n, 2) x east and y north of each Shape's planet."""
    return np.array([orientation.to_sky(shape.planet, shape.sun[:2], shape.sun[2], angle, mirror)
                     for shape, angle in zip(shapes, angles)], dtype=float).reshape(-1, 2)


def position_error(planet_error, shape, blur, x, y):
    """Returns the standard uncertainty of each of x and y (solar radii) of
    a position (x, y) taken from the Shape with the planet's centre known to
    planet_error pixels, the limb blurred by blur pixels: the fits' errors of
    the two centres and of the radius (which scales the larger of x and y)
    and EDGE_FLOOR's of each, in quadrature."""
    centre, radius = shape.sun_error
    floor = EDGE_FLOOR * max(blur, 1.0)
    far = max(abs(x), abs(y))
    pixels = math.sqrt(planet_error ** 2 + centre ** 2 + floor ** 2 + far ** 2 * (radius ** 2 + floor ** 2))
    return pixels / shape.sun[2]


def rows_of(pictures, notes, site, mirror):
    """Returns the picture_rows.Row of each Measured picture, its position
    taken from its Shape at its angle, with its distance from the
    prediction."""
    rows = []
    for p, text in zip(pictures, notes):
        shape, angle, offset = p.shape, p.angle, p.offset
        x, y = orientation.to_sky(shape.planet, shape.sun[:2], shape.sun[2], angle, mirror)
        rows.append(picture_rows.Row(p.path, site, p.instant, x, y, shape.sun, shape.planet + (p.planet.radius,),
                                     shape.rms, angle, mirror, joined(p.note, text), tone=p.tone,
                                     exif_orientation=p.exif_orientation, limb_axis_ratio=shape.ratio,
                                     limb_axis_deg=shape.axis,
                                     prediction_offset=None if offset is None else float(offset),
                                     position_error=position_error(p.planet.error, shape, p.limb.blur, x, y)))
    return rows


def checked_notes(pictures, positions, angles, args, views):
    """Returns the prediction_check.Checked of the positions, the note per
    picture, and the indices to keep: a picture far from the prediction is
    named on standard error and dropped, or with --no-check kept with a note."""
    orient = args.orient if args.orient in ("zenith", "track") else "given"
    checked = prediction_check.check(args.body, args.site, Time([p.time for p in pictures]), positions,
                                     args.mirror, angles, orient, views)
    notes, keep = [""] * len(pictures), []
    for i, p in enumerate(pictures):
        if checked.causes[i] is None:
            keep.append(i)
            continue
        text = prediction_check.describe(checked, i, args.body, args.site, p.instant)
        if getattr(args, "no_check", False):
            notes[i] = "not where the prediction puts the planet: " + text
            keep.append(i)
        else:
            refuse(args, p.path, "%s: %s (--no-check takes it)" % (p.path, text), p.name)
    return checked, notes, keep


def track_without(pictures, shapes, keep, args, views, fitted):
    """Returns (angles, fit, offsets) of the track fitted again on the kept
    pictures only, so that the refused ones do not turn the others; the
    fitted ones as they were when the kept are too few or too short a span."""
    kept, kept_shapes = [pictures[i] for i in keep], [shapes[i] for i in keep]
    try:
        angles, fit = rotations(kept, args.orient, args.mirror, args.body, args.site, views.rows(keep), kept_shapes)
    except UserError:
        return fitted
    positions = sky_positions(kept_shapes, angles, args.mirror)
    offsets = list(fitted[2])
    for i, offset in zip(keep, prediction_check.distances(positions, views.positions[keep], False)):
        offsets[i] = offset
    return [angles[0]] * len(pictures), fit, offsets


def progress(items, count):
    """Returns the items, wrapped in a progress line on standard error when
    it is a terminal and there are more than a few (tqdm, when installed)."""
    if count <= PROGRESS_PICTURES or not sys.stderr.isatty():
        return items
    try:
        from tqdm import tqdm
    except ImportError:
        return items
    return tqdm(items, total=count, unit="picture", leave=False, file=sys.stderr)




def keep_file_names(handle):
    """Lets the text handle write file names as the bytes they are: a name
    that is not UTF-8 came in with surrogate escapes and goes out so."""
    if hasattr(handle, "reconfigure"):
        handle.reconfigure(errors="surrogateescape")


def add_parser(commands, help):
    """Adds the measure subcommand with its help line and returns its parser."""
    measure = commands.add_parser(
        "measure", help=help,
        description="Finds the Sun's limb and the planet's disc in each picture (PNG, JPEG, TIFF or FITS) and "
                    "writes one CSV row a picture: x east and y north in solar radii at the Sun seen from the "
                    "site at the picture's instant, with the pixel measurements. The stored values are turned "
                    "into linear light first (the tone column says by which curve), and the pixel columns are in "
                    "the picture as a viewer shows it, its EXIF Orientation applied (the exif_orientation "
                    "column). Refraction is taken out (by the Sun's altitude, the vertical's direction and the "
                    "air), then an elliptical limb (a screen or camera off the axis) is made a circle; a limb of "
                    "axis ratio below %g is refused. A picture that cannot be measured, or whose position lies "
                    "far from the predicted one, is named on standard error with the likeliest cause (a mirror, "
                    "the clock, the date, the body) and gets no row; exit code 1 then. The -o file is replaced "
                    "only when some picture was measured. The columns: %s." % (MIN_AXIS_RATIO, ",".join(picture_rows.COLUMNS)))
    measure.add_argument("images", nargs="+", metavar="IMAGE")
    arguments.add_body(measure)
    measure.add_argument("--site", required=True, type=inputs.parse_site, metavar="NAME,LAT,LON,HEIGHT",
                         help="where the pictures were taken: name, geodetic latitude and longitude in degrees "
                              "(east positive), height in metres")
    measure.add_argument("--date", type=inputs.parse_date, metavar="YYYY-MM-DD", help="the UTC date of the --time values")
    measure.add_argument("--time", action="append", type=clock.parse_picture_time, metavar="HH:MM:SS",
                         help="the UTC time of an image, once per image in their order (else the file's own)")
    measure.add_argument("--utc-offset", type=parse_offset, metavar="HOURS",
                         help="the hours the camera's clock was ahead of UTC, for EXIF times without an offset "
                              "(a picture whose EXIF offset differs is refused)")
    measure.add_argument("--time-correction", type=parse_correction, default=0.0, metavar="SECONDS",
                         help="seconds added to every picture's instant after its time zone (-3600 for a camera "
                              "an hour fast)")
    measure.add_argument("--tone", type=parse_tone, metavar="srgb|linear|GAMMA",
                         help="how the stored values encode light, for every image: the sRGB curve, linear, or a "
                              "power law of that gamma (e.g. 2.2); default: the file's ICC profile or EXIF colour "
                              "space, else sRGB for 8-bit files and linear for 16-bit and floating-point files "
                              "and FITS")
    measure.add_argument("--orient", type=parse_orient, default="north", metavar="north|zenith|ANGLE|track",
                         help="image up: north (default), the zenith, a position angle in degrees from north "
                              "through east, or found from the track of three or more pictures")
    measure.add_argument("--mirror", action="store_true", help="the pictures show east to the right")
    measure.add_argument("--no-check", action="store_true",
                         help="keep a picture whose position lies more than %g solar radii (about 20\") from "
                              "the predicted one, with a note in its row and on standard error, instead of "
                              "refusing it" % prediction_check.LIMIT)
    measure.add_argument("--pressure", type=parse_pressure, metavar="HPA",
                         help="the air's pressure for the refraction that is taken out (default: the standard "
                              "atmosphere at the site's height); 0 takes none out (a picture from space)")
    measure.add_argument("--temperature", type=parse_temperature, default=refraction.STANDARD_TEMPERATURE, metavar="C",
                         help="the air's temperature in degrees C for the refraction (default %g)"
                              % refraction.STANDARD_TEMPERATURE)
    measure.add_argument("-o", "--output", metavar="POSITIONS.csv", help="write the CSV to the file")
    measure.add_argument("--show", metavar="DIR", help="write a PNG per picture with what was found, or why it was refused")
    return measure


def main(args):
    """Measures the images, writes the CSV (to -o or standard output) and
    the --show pictures; returns 0, or 1 when an image could not be measured."""
    if args.orient == "track" and len(args.images) < orientation.TRACK_PICTURES:
        raise UserError("--orient track needs at least %d images of one site (%d given)"
                        % (orientation.TRACK_PICTURES, len(args.images)))
    instants = given_instants(args.date, args.time, args.images)
    if inputs.height_note([args.site]):
        note(inputs.height_note([args.site]))
    if not args.output:
        keep_file_names(sys.stdout)
        return measure_all(args, instants, sys.stdout)
    # Opened before any picture is measured, so that a bad path fails at once;
    # the file changes only when the run ends with rows.
    with written_whole.file(args.output) as handle:
        keep_file_names(handle)
        return measure_all(args, instants, handle)


def air_of(args):
    """Returns the refraction.Air of the command line: --pressure (by default
    the standard atmosphere at the site's height) and --temperature."""
    pressure = getattr(args, "pressure", None)
    return refraction.Air(refraction.standard_pressure(args.site.height) if pressure is None else pressure,
                          getattr(args, "temperature", refraction.STANDARD_TEMPERATURE))


def show_names(paths):
    """Returns the name of each picture's --show PNG: the image's own without
    its extension, numbered where images in different folders share one."""
    stems = [os.path.splitext(os.path.basename(path))[0] for path in paths]
    total, seen, names = collections.Counter(stems), collections.Counter(), []
    for stem in stems:
        seen[stem] += 1
        names.append(stem if total[stem] == 1 else "%s-%d" % (stem, seen[stem]))
    return names


def refuse(args, path, line, name):
    """Names a refused picture in its line on standard error and, with
    --show, draws it with the reason it gave no row."""
    note(line, label="error")
    if args.show:
        from . import show   # matplotlib, for --show only
        show.refused(args.show, path, line, name, args.utc_offset)


def measured_pictures(args, instants):
    """Returns the Measured pictures of the images at their instants, each
    with its --show name, and the count that could not be measured, each
    named on standard error."""
    pictures, failed, sizes = [], 0, PlanetSizes(args.site)
    # One --show name a picture among all of them, refused or not, so that none overwrites another.
    for path, instant, name in progress(zip(args.images, instants, show_names(args.images)), len(args.images)):
        try:
            pictures.append(measure_one(path, instant, args.body, args.site, args.utc_offset, bool(args.show),
                                        args.orient, args.mirror, getattr(args, "tone", None), sizes,
                                        getattr(args, "time_correction", 0.0)))
            pictures[-1].name = name
        except ImageError as error:
            refuse(args, path, str(error), name)
            failed += 1
        except MemoryError:
            # That picture's failure: its arrays are let go with the exception.
            note("%s: too little memory to measure it" % path, label="error")
            failed += 1
    return pictures, failed


def checked(pictures, shaped, args, views, fit):
    """Checks the positions of the Measured pictures the mask `shaped` holds
    against the prediction, giving each its offset and --no-check's note
    (written on standard error too);
    returns the mask of those kept and the track's fit, made again without
    the refused ones."""
    kept = shaped.copy()
    live, live_views = among(pictures, views, shaped)
    if not live:
        return kept, fit
    shapes, angles = [p.shape for p in live], [p.angle for p in live]
    result, checks, keep = checked_notes(live, sky_positions(shapes, angles, args.mirror), angles, args, live_views)
    offsets = list(result.offsets)
    if fit and len(keep) < len(live):
        angles, fit, offsets = track_without(live, shapes, keep, args, live_views, (angles, fit, offsets))
    for p, angle, offset, check in zip(live, angles, offsets, checks):
        p.angle, p.offset, p.check = angle, offset, check
        if check:
            # Kept by --no-check: said on the terminal too, not only in the row.
            note("%s: %s" % (p.path, check))
    kept[np.flatnonzero(shaped)] = np.isin(np.arange(len(live)), keep)
    return kept, fit


def measure_all(args, instants, handle):
    """Measures the images at their instants and writes the rows and the
    --show pictures; returns the exit code. One Measured record a picture
    carries it through; masks say which pictures are still in: those whose
    Shape was taken, and of them those kept by the check. Fails with one
    line (a usage error) when a track has too few pictures or too short a
    span; when pictures were refused, that line ends the run with 1."""
    pictures, failed = measured_pictures(args, instants)
    views = views_of(pictures, args.body, args.site)
    if views is not None:
        attach_views(pictures, views)
    air = air_of(args)
    shaped = np.ones(len(pictures), dtype=bool)
    try:
        fit = turn(pictures, shaped, args, views, False)
        failed += take_shapes(pictures, shaped, args, air, views)
        # The track gives the vertical that refraction needs, which moves the track.
        for _ in range(TRACK_ROUNDS if args.orient == "track" else 0):
            fit = turn(pictures, shaped, args, views, True)
            failed += take_shapes(pictures, shaped, args, air, views)
    except UserError as error:
        if not failed:
            raise
        # Too few pictures left for a track because some were refused: their
        # files' problem, named above, not the command line's.
        note(error, label="error")
        picture_rows.write([], handle)
        if hasattr(handle, "keep"):
            handle.keep = False
        return 1
    kept, fit = checked(pictures, shaped, args, views, fit)
    failed += int(shaped.sum() - kept.sum())
    if fit:
        note("image up at position angle %.4f +- %.4f degrees from %d pictures, residuals %.5f solar radii"
             % (fit[0], fit[1], int(kept.sum()), fit[2]), label="track")
        if fit[2] > TRACK_SCATTER:
            note("the pictures do not follow the predicted track: check their times, the camera's clock offset and "
                 "the site")
    # The notes of all that were shaped: the median Sun is theirs, refused by the check or not.
    live, live_views = among(pictures, views, shaped)
    notes = [joined(p.check, size, altitude, p.shape.note) for p, size, altitude in
             zip(live, size_notes([p.shape for p in live]), altitude_notes(live_views, args.site))]
    written = kept[shaped]
    pictures = [p for p, keep in zip(live, written) if keep]
    rows = rows_of(pictures, [note for note, keep in zip(notes, written) if keep], args.site, args.mirror)
    picture_rows.write(rows, handle)
    if not rows and hasattr(handle, "keep"):
        handle.keep = False     # a run that measured nothing leaves the old file as it was
    handle.flush()
    if args.show:
        from . import show   # matplotlib, for --show only
        for p, row in zip(pictures, rows):
            show.draw(args.show, p, row, p.name)
    return 1 if failed else 0
