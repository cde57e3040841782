"""`transit-kit measure`: the planet's position on the disc from photographs.

For each picture: its UTC instant (--time, else the file's own), the Sun's
limb and the planet's disc in pixels (`limb`, `planet`), the planet's size
expected there from the ephemeris so that a sunspot is not taken for it,
and the turn from the picture to the sky (`orientation`): x east and y north
in the picture's own frame, one CSV row (`positions`). A picture that cannot
be measured (or that exhausts the memory) gets one line on standard error
and no row; the others are still written. The -o file is replaced only when
the run ends with rows (`written_whole`); file names go into it as the bytes
they are.
"""

import datetime
import math
import statistics
import sys
import warnings
from dataclasses import dataclass
from typing import Optional

import numpy as np
from astropy import units as u
from astropy.time import Time

from . import ephemeris, frames, orientation, picture_rows, show, written_whole
from .constants import PLANET_RADIUS_KM
from .errors import ImageError, UserError
from .limb import Limb, fit_limb
from .pictures import load_picture
from .planet import Planet, find_planet

# A Sun this much larger or smaller than the median of the site's pictures
# comes from another lens or a wrong file: measured, with a note.
SIZE_NOTE = 0.05

# Refraction lifts the lower limb more than the upper one, flattening the
# Sun by 0.1 % at about 32 degrees altitude and 0.8 % at 10; the kit does
# not undo it (it needs the air's pressure and temperature), so it says so.
FLATTENING_NOTE = 0.001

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
    sun = ephemeris.apparent("sun", time, site)
    planet = ephemeris.apparent(body, time, site)
    return math.asin(PLANET_RADIUS_KM[body] / float(planet.distance.to_value(u.km))) / ephemeris.solar_radius(sun)


@dataclass
class Measured:
    """One picture as measured: its file, its instant (a datetime and an
    astropy Time), the fits and, for --show, a show.Preview (the pixels
    themselves are let go); the tone curve and EXIF Orientation it was read
    with, and the reading's note (which clock offset counted, a profile not
    applied)."""
    path: str
    instant: datetime.datetime
    time: Time
    limb: Limb
    planet: Planet
    preview: Optional[show.Preview]
    tone: str = "linear"
    exif_orientation: int = 1
    note: str = ""


def measure_one(path, instant, body, site, utc_offset, keep_preview=False, tone=None):
    """Returns the Measured picture in the file, its values decoded by the
    tone (a --tone text; None: the file's own curve); fails with ImageError
    naming the file when it cannot be read or measured or has no instant."""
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
    try:
        # Odd pixels (flat, huge or negative values) make numpy warn; the fits
        # refuse them with a line of their own instead.
        with warnings.catch_warnings(), np.errstate(all="ignore"):
            warnings.simplefilter("ignore")
            limb = fit_limb(picture.pixels)
            time = ephemeris.utc_time(instant)
            planet = find_planet(picture.pixels, limb, planet_to_sun(body, site, time) * limb.radius)
    except ImageError as error:
        # The fits know the pixels only; the user needs the picture's name.
        raise ImageError("%s: %s" % (path, error)) from None
    return Measured(path, instant, time, limb, planet, show.preview(picture.pixels, planet) if keep_preview else None,
                    picture.tone, picture.exif_orientation, picture.note)


def rotations(pictures, orient, mirror, body, site):
    """Returns the position angle of image up for each Measured picture, and the
    track fit's (angle, uncertainty) or None; fails with one line when a
    track has too few pictures or too short a span."""
    if orient == "north":
        return [0.0] * len(pictures), None
    if orient == "zenith":
        return [orientation.zenith_angle(site, p.time) for p in pictures], None
    if orient != "track":
        return [orientation.normal(float(orient))] * len(pictures), None
    minutes = ((max(p.instant for p in pictures) - min(p.instant for p in pictures)).total_seconds() / 60
               if pictures else 0.0)
    measured = [orientation.image_sky((p.planet.x, p.planet.y), (p.limb.x, p.limb.y), p.limb.radius, mirror)
                for p in pictures]
    predicted = [ephemeris.disc_positions(body, p.time.reshape((1,)), site, frames.site_frame(site, p.time))[0]
                 for p in pictures]
    fit = orientation.fit_track(measured, predicted, minutes)
    return [fit[0]] * len(pictures), fit


def size_notes(pictures):
    """Returns a note per Measured picture, saying when its Sun is far larger or
    smaller than the median of all of them."""
    if len(pictures) < 2:
        return [""] * len(pictures)
    median = statistics.median(p.limb.radius for p in pictures)
    notes = []
    for p in pictures:
        share = p.limb.radius / median - 1
        notes.append("Sun radius %.1f px is %.0f %% %s than the median %.1f px of this site's pictures"
                     % (p.limb.radius, abs(share) * 100, "larger" if share > 0 else "smaller", median)
                     if abs(share) > SIZE_NOTE else "")
    return notes


def refraction(altitude):
    """Returns the refraction in degrees at a true (airless) altitude in
    degrees (Saemundsson's formula for 10 degrees C and 1010 hPa)."""
    return 1.02 / math.tan(math.radians(altitude + 10.3 / (altitude + 5.11))) / 60


def altitude_notes(pictures, site):
    """Returns a note per Measured picture when the Sun stands below the site's horizon
    (a wrong time, offset or site) or so low that refraction flattens it."""
    if not pictures:
        return []
    times = Time([p.time for p in pictures])
    notes = []
    for altitude in ephemeris.sun_altitudes(site, times):
        altitude = float(altitude)
        if altitude < -1:
            notes.append("the Sun is %.1f degrees below the horizon of %s then: check the time and the site"
                         % (-altitude, site.name))
            continue
        # The disc's height shrinks by the refraction's change with altitude.
        true = max(altitude, -0.5)
        flattening = (refraction(true - 0.25) - refraction(true + 0.25)) / 0.5
        seen = true + refraction(true)
        notes.append("Sun at %.1f degrees altitude: refraction, not corrected, flattens it by %.2f %%"
                     % (seen, flattening * 100) if flattening > FLATTENING_NOTE else "")
    return notes


def joined(*notes):
    """Returns the non-empty notes joined by "; "."""
    return "; ".join(note for note in notes if note)


def rows_of(pictures, angles, notes, site, mirror):
    """Returns the picture_rows.Row of each Measured picture."""
    rows = []
    for p, angle, note in zip(pictures, angles, notes):
        x, y = orientation.to_sky((p.planet.x, p.planet.y), (p.limb.x, p.limb.y), p.limb.radius, angle, mirror)
        rows.append(picture_rows.Row(p.path, site, p.instant, x, y, (p.limb.x, p.limb.y, p.limb.radius),
                                     (p.planet.x, p.planet.y, p.planet.radius), p.limb.rms, angle, mirror,
                                     joined(p.note, note), tone=p.tone, exif_orientation=p.exif_orientation))
    return rows


def keep_file_names(handle):
    """Lets the text handle write file names as the bytes they are: a name
    that is not UTF-8 came in with surrogate escapes and goes out so."""
    if hasattr(handle, "reconfigure"):
        handle.reconfigure(errors="surrogateescape")


def main(args):
    """Measures the images, writes the CSV (to -o or standard output) and
    the --show pictures; returns 0, or 1 when an image could not be measured."""
    if args.orient == "track" and len(args.images) < orientation.TRACK_PICTURES:
        raise UserError("--orient track needs at least %d images of one site (%d given)"
                        % (orientation.TRACK_PICTURES, len(args.images)))
    instants = given_instants(args.date, args.time, args.images)
    if not args.output:
        keep_file_names(sys.stdout)
        return measure_all(args, instants, sys.stdout)
    # Opened before any picture is measured, so that a bad path fails at once;
    # the file changes only when the run ends with rows.
    with written_whole.file(args.output) as handle:
        keep_file_names(handle)
        return measure_all(args, instants, handle)


def measure_all(args, instants, handle):
    """Measures the images at their instants and writes the rows and the
    --show pictures; returns the exit code."""
    pictures, failed = [], 0
    for path, instant in zip(args.images, instants):
        try:
            pictures.append(measure_one(path, instant, args.body, args.site, args.utc_offset, bool(args.show),
                                        getattr(args, "tone", None)))
        except ImageError as error:
            sys.stderr.write("transit-kit: error: %s\n" % error)
            failed += 1
        except MemoryError:
            # That picture's failure: its arrays are let go with the exception.
            sys.stderr.write("transit-kit: error: %s: too little memory to measure it\n" % path)
            failed += 1
    try:
        angles, fit = rotations(pictures, args.orient, args.mirror, args.body, args.site)
    except UserError as error:
        sys.stderr.write("transit-kit: error: %s\n" % error)
        picture_rows.write([], handle)
        if hasattr(handle, "keep"):
            handle.keep = False
        return 1
    if fit:
        sys.stderr.write("transit-kit: track: image up at position angle %.4f +- %.4f degrees from %d pictures, "
                         "residuals %.5f solar radii\n" % (fit[0], fit[1], len(pictures), fit[2]))
        if fit[2] > TRACK_SCATTER:
            sys.stderr.write("transit-kit: note: the pictures do not follow the predicted track: check their "
                             "times, the camera's clock offset and the site\n")
    notes = [joined(*n) for n in zip(size_notes(pictures), altitude_notes(pictures, args.site))]
    rows = rows_of(pictures, angles, notes, args.site, args.mirror)
    picture_rows.write(rows, handle)
    if not rows and hasattr(handle, "keep"):
        handle.keep = False     # a run that measured nothing leaves the old file as it was
    handle.flush()
    if args.show:
        for p, row, name in zip(pictures, rows, show.names([p.path for p in pictures])):
            show.draw(args.show, p, row, name)
    return 1 if failed else 0
