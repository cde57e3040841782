"""Reads a photograph into a plane of linear light and finds its instant.

PNG, JPEG and TIFF come through Pillow, FITS through astropy.io.fits; only a
regular file is opened (a FIFO would hang the run, a device never end). The
stored values are turned into linear light by the file's tone curve (`tone`)
before colour is turned into luminance, as float32 band by band so that a
large picture needs little more memory than its plane. Rows run from the top
of the picture as a viewer shows it: a photograph's EXIF Orientation is
applied (a portrait phone picture stands upright), and a FITS image lists
its first stored row at the bottom unless ROWORDER says TOP-DOWN. The instant
is the file's own: FITS DATE-OBS (UTC), or EXIF DateTimeOriginal with its
sub-seconds and OffsetTimeOriginal; a camera that kept local time without an
offset needs the offset from the caller. A malformed header is one ImageError
naming the file; the libraries' warnings are not shown.
"""

import datetime as dt
import os
import re
import stat
import warnings
import zlib
from dataclasses import dataclass
from typing import Optional

import numpy as np
from astropy.io import fits
from PIL import Image, ImageFile, ImageOps

from ..errors import ImageError
from . import tone
from .pixels import zero_blanks

# A larger picture is refused before it is decoded: 160 megapixels is above
# any camera sensor and still fits the float32 plane (640 MB) in memory.
MAX_PIXELS = 160_000_000
Image.MAX_IMAGE_PIXELS = MAX_PIXELS
ImageFile.LOAD_TRUNCATED_IMAGES = False

EXIF_IFD = 0x8769
ORIENTATION = 0x0112
DATE_TIME_ORIGINAL, OFFSET_TIME_ORIGINAL, SUB_SEC_TIME_ORIGINAL = 36867, 36881, 37521
FITS_SUFFIXES = (".fits", ".fit", ".fts", ".fits.gz", ".fit.gz")
FITS_MAGIC = b"SIMPLE  ="
DECODE_ERRORS = (OSError, SyntaxError, ValueError, EOFError, IndexError, KeyError, TypeError,
                 zlib.error, Image.DecompressionBombError)
# Modes whose values are light as they stand unless the file or --tone says otherwise.
WIDE_MODES = ("I", "F", "I;16", "I;16L", "I;16B", "I;16N")


@dataclass
class Picture:
    """A photograph: its linear light (float32, rows from the top as shown),
    its size, its instant (UTC, or None when the file has none), for a
    camera clock with no offset that clock's reading (naive) for the
    message, the tone curve used, the EXIF Orientation applied (1 when
    none), a note on which clock offset gave the instant, and whether the
    tone curve is only the default for such a file (no --tone, no ICC
    profile, no EXIF colour space)."""
    path: str
    pixels: np.ndarray
    width: int
    height: int
    instant: Optional[dt.datetime]
    camera_time: Optional[dt.datetime] = None
    tone: str = "linear"
    exif_orientation: int = 1
    note: str = ""
    guessed: bool = False


def load_picture(path, utc_offset_hours=None, tone_curve=None):
    """Returns the Picture of the file, its instant from the file or from the
    camera clock and utc_offset_hours, its values decoded by tone_curve (a
    tone.Curve or a --tone text; None: the file's own curve); fails with
    ImageError naming the file (not a regular file, not an image, truncated,
    too large or empty, a malformed header, a bad date)."""
    path = str(path)
    if isinstance(tone_curve, str):
        tone_curve = tone.named(tone_curve)
    with warnings.catch_warnings():
        # Pillow's and astropy's warnings on odd files would print before the
        # kit's own line; what matters becomes an ImageError.
        warnings.simplefilter("ignore")
        warnings.simplefilter("error", Image.DecompressionBombWarning)
        with np.errstate(all="ignore"), open_regular(path) as stream:
            head = stream.read(len(FITS_MAGIC))
            stream.seek(0)
            if head == FITS_MAGIC or path.lower().endswith(FITS_SUFFIXES):
                pixels, instant, curve = read_fits(path, stream, tone_curve)
                picture = Picture(path, pixels, 0, 0, instant, tone=curve.name)
            else:
                picture = read_photograph(path, stream, utc_offset_hours, tone_curve)
    picture.height, picture.width = picture.pixels.shape
    return picture


def open_regular(path):
    """Returns the file opened for reading in binary; fails with ImageError
    when it cannot be read or is not a regular file (a FIFO, a device, a
    folder): opened without blocking and checked before anything is read."""
    kinds = ((stat.S_ISDIR, "a folder"), (stat.S_ISFIFO, "a FIFO (named pipe)"), (stat.S_ISCHR, "a device"),
             (stat.S_ISBLK, "a device"), (stat.S_ISSOCK, "a socket"))
    try:
        mode = os.stat(path).st_mode
        if stat.S_ISREG(mode):
            fd = os.open(path, os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_CLOEXEC", 0))
            mode = os.fstat(fd).st_mode
            if stat.S_ISREG(mode):
                return os.fdopen(fd, "rb")
            os.close(fd)
    except OSError as error:
        raise ImageError("%s: cannot read it (%s)" % (path, error.strerror or error)) from None
    kind = next((name for test, name in kinds if test(mode)), "not a regular file")
    raise ImageError("%s: %s, not a picture file; not opened" % (path, kind))


def refuse_size(path, width, height):
    """Fails with ImageError when the header claims no pixels, or more than the limit."""
    width, height = int(width), int(height)
    if width <= 0 or height <= 0:
        raise ImageError("%s: the image is empty (%d x %d pixels)" % (path, width, height))
    if width * height > MAX_PIXELS:
        raise ImageError("%s: its header claims %d x %d pixels, more than the %d million taken; not decoded"
                         % (path, width, height, MAX_PIXELS // 1_000_000))


def read_photograph(path, stream, utc_offset_hours, tone_curve):
    """Returns the Picture of a file Pillow reads from the open stream
    (instant, tone and orientation filled in); fails with ImageError."""
    try:
        # A JPEG's EXIF is parsed on opening already: what it finds broken is kept.
        with warnings.catch_warnings(record=True) as opening:
            warnings.simplefilter("always")
            warnings.simplefilter("error", Image.DecompressionBombWarning)
            image = Image.open(stream)
    except Image.UnidentifiedImageError:
        raise ImageError("%s: not an image that can be read (PNG, JPEG, TIFF or FITS)" % path) from None
    except (Image.DecompressionBombWarning, Image.DecompressionBombError):
        raise ImageError("%s: its header claims more than the %d million pixels taken; not decoded"
                         % (path, MAX_PIXELS // 1_000_000)) from None
    except DECODE_ERRORS as error:
        raise ImageError("%s: not a readable image (%s)" % (path, error)) from None
    with image:
        refuse_size(path, *image.size)
        exif = read_exif(path, image, opening)
        instant, camera_time, note = exif_instant(path, exif, utc_offset_hours)
        turn = exif_orientation(path, exif)
        try:
            image.load()
            # Each step lets go of the image before it: a large RGBA picture
            # is held once, beside its plane.
            decoded = let_go(image, turned(path, image)) if turn != 1 else image
            curve = tone_curve
            if curve is None and image.mode in WIDE_MODES and image.info.get("icc_profile"):
                # ImageCms converts 8-bit pictures only: the profile of a wider one is not applied.
                note = "; ".join(n for n in (note, "read as linear, its ICC profile not applied (16-bit or "
                                             "floating point): give --tone if it is not linear") if n)
            guessed = curve is None
            if curve is None and image.mode not in WIDE_MODES:
                converted, curve = tone.from_profile(path, decoded)
                decoded = let_go(decoded, converted)
                curve = curve or tone.exif_curve(exif)
                guessed = curve is None
                curve = curve or tone.SRGB
            pixels = tone.brightness(decoded, curve or tone.LINEAR)
            decoded.close()
        except ImageError:
            raise
        except DECODE_ERRORS as error:
            text = str(error) or type(error).__name__
            if "truncated" in text or "not large enough" in text or isinstance(error, EOFError):
                raise ImageError("%s: the file is truncated (%s)" % (path, text)) from None
            raise ImageError("%s: cannot decode it (%s)" % (path, text)) from None
    return Picture(path, pixels, 0, 0, instant, camera_time, (curve or tone.LINEAR).name, turn, note, guessed)


def read_exif(path, image, earlier=()):
    """Returns the image's EXIF (empty without one) with the attribute
    `damage`: what Pillow found broken in it and skipped (now or in the
    earlier warnings), else ""; fails with ImageError on one that cannot be
    parsed at all."""
    try:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            exif = image.getexif()
            exif.get_ifd(EXIF_IFD)
    except MemoryError:
        raise
    except Exception as error:   # a hostile file breaks the parser in many ways
        raise ImageError("%s: its EXIF is malformed (%s)" % (path, " ".join(str(error).split())
                                                            or type(error).__name__)) from None
    # A camera's broken maker note is common and harmless: only said when the time is missing.
    damage = [str(w.message) for w in list(earlier) + caught
              if issubclass(w.category, UserWarning) and "PIL" in str(w.filename)]
    exif.damage = " ".join(damage[0].split()) if damage else ""
    return exif


def let_go(old, new):
    """Returns the new image, the old one's pixels released when it is another."""
    if new is not old:
        old.close()
    return new


def turned(path, image):
    """Returns the decoded image as a viewer shows it, by ImageOps.exif_transpose;
    fails with ImageError when Pillow cannot write the EXIF back."""
    try:
        return ImageOps.exif_transpose(image)
    except (MemoryError, ImageError):
        raise
    except Exception as error:   # it rewrites the EXIF, which a hostile file breaks
        raise ImageError("%s: its EXIF is malformed (%s)" % (path, " ".join(str(error).split())
                                                            or type(error).__name__)) from None


def exif_orientation(path, exif):
    """Returns the EXIF Orientation (1 to 8; 1 when absent); fails with
    ImageError on another value."""
    value = exif.get(ORIENTATION)
    if value is None:
        return 1
    if isinstance(value, int) and 1 <= value <= 8:
        return value
    raise ImageError("%s: bad Orientation %r in its EXIF (1 to 8)" % (path, value))


def exif_text(exif, tag):
    """Returns the EXIF tag's text from the Exif IFD or the first IFD, or None."""
    value = exif.get_ifd(EXIF_IFD).get(tag, exif.get(tag))
    if isinstance(value, bytes):
        value = value.decode("ascii", "replace")
    if value is None:
        return None
    value = str(value).strip("\x00 ")
    return value or None


def exif_instant(path, exif, utc_offset_hours):
    """Returns (UTC instant, camera clock, note) from DateTimeOriginal,
    SubSecTimeOriginal and OffsetTimeOriginal (else utc_offset_hours), the
    note saying which offset counted when utc_offset_hours is given; the instant is None when the offset
    is unknown, all None (the note empty) without a date; fails with
    ImageError on a malformed value or an EXIF offset that --utc-offset
    contradicts."""
    text = exif_text(exif, DATE_TIME_ORIGINAL)
    if (text is None or set(text) <= set(": ")) and getattr(exif, "damage", ""):
        raise ImageError("%s: its EXIF is malformed (%s), no camera time read from it: give --date and one "
                         "--time per image" % (path, exif.damage.rstrip(".")))
    if text is None or set(text) <= set(": "):
        return None, None, ""
    match = re.fullmatch(r"(\d{4}):(\d\d):(\d\d) (\d\d):(\d\d):(\d\d)", text, re.ASCII)
    sub = exif_text(exif, SUB_SEC_TIME_ORIGINAL)
    if not match or (sub is not None and not re.fullmatch(r"\d{1,9}", sub, re.ASCII)):
        raise ImageError("%s: bad camera time %r in its EXIF" % (path, text if not match else sub))
    try:
        clock = dt.datetime(*(int(g) for g in match.groups()))
    except ValueError:
        raise ImageError("%s: bad camera time %r in its EXIF" % (path, text)) from None
    if sub:
        clock += dt.timedelta(microseconds=min(round(int(sub) * 10 ** (6 - len(sub))), 999999))
    offset = exif_text(exif, OFFSET_TIME_ORIGINAL)
    if offset is not None:
        found = re.fullmatch(r"([+-])(\d\d):(\d\d)", offset, re.ASCII)
        if not found or int(found.group(2)) > 14 or int(found.group(3)) > 59:
            raise ImageError("%s: bad time offset %r in its EXIF" % (path, offset))
        hours = (int(found.group(2)) + int(found.group(3)) / 60.0) * (1 if found.group(1) == "+" else -1)
        if utc_offset_hours is not None and round(float(utc_offset_hours) * 60) != round(hours * 60):
            raise ImageError("%s: its EXIF time zone %s contradicts --utc-offset %s: leave out --utc-offset, or "
                             "correct it" % (path, offset, offset_text(utc_offset_hours)))
        # Said only where --utc-offset was given too: the zone counted, which it repeats.
        note = "" if utc_offset_hours is None else "clock offset %s from EXIF (as --utc-offset)" % offset
    elif utc_offset_hours is not None:
        hours = float(utc_offset_hours)
        note = "clock offset %s from --utc-offset (no zone in EXIF)" % offset_text(hours)
    else:
        return None, clock, ""
    try:
        instant = (clock - dt.timedelta(minutes=round(hours * 60))).replace(tzinfo=dt.timezone.utc)
    except OverflowError:
        raise ImageError("%s: bad camera time %r in its EXIF" % (path, text)) from None
    return instant, clock, note


def offset_text(hours):
    """Returns an offset in hours as +HH:MM."""
    minutes = round(float(hours) * 60)
    return "%s%02d:%02d" % ("+" if minutes >= 0 else "-", abs(minutes) // 60, abs(minutes) % 60)


def read_fits(path, stream=None, tone_curve=None):
    """Returns (linear light, instant, tone.Curve) of the first image HDU
    with a plane of data, rows as shown (ROWORDER, else the first stored row
    at the bottom), from the open stream (else the path); fails with
    ImageError on anything astropy cannot read, a malformed card among it."""
    try:
        # astropy tells of a short file by a warning, then fails on the data.
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            return first_fits_image(path, path if stream is None else stream, tone_curve)
    except (ImageError, MemoryError):
        raise
    except Exception as error:   # a hostile header breaks the parser in many ways
        text = str(error).splitlines()[0] if str(error) else type(error).__name__
        if "truncated" in text or isinstance(error, EOFError) or any("truncated" in str(w.message) for w in caught):
            raise ImageError("%s: the file is truncated (%s)" % (path, text)) from None
        raise ImageError("%s: not a readable FITS file (%s)" % (path, text)) from None


def first_fits_image(path, source, tone_curve=None):
    """Returns (linear light, instant, tone.Curve) of the first HDU of the
    FITS file that holds a plane (or three colour planes); fails with
    ImageError."""
    with fits.open(source, memmap=False, lazy_load_hdus=True) as hdus:
        for hdu in hdus:
            axes = [fits_count(path, hdu.header, "NAXIS%d" % i)
                    for i in range(1, fits_count(path, hdu.header, "NAXIS") + 1)]
            planes = [n for n in axes[2:] if n != 1]
            if len(axes) < 2 or planes not in ([], [3]) or not getattr(hdu, "is_image", False):
                continue
            if hdu.header.get("BITPIX") not in (8, 16, 32, 64, -32, -64):
                raise ImageError("%s: bad BITPIX %r in its FITS header" % (path, hdu.header.get("BITPIX")))
            refuse_size(path, axes[0], axes[1])
            order = str(hdu.header.get("ROWORDER", "BOTTOM-UP")).strip().upper()
            if order not in ("TOP-DOWN", "BOTTOM-UP"):
                raise ImageError("%s: unknown ROWORDER %r" % (path, order))
            instant = fits_instant(path, hdu.header, hdus[0].header)
            data = hdu.data
            if data is None:
                continue
            if np.asarray(data).size != axes[0] * axes[1] * (planes or [1])[0]:
                raise ImageError("%s: the file is truncated (its data is shorter than its header says)" % path)
            pixels = fits_plane(path, np.squeeze(np.asarray(data)), planes, order == "BOTTOM-UP")
            del data
            hdu.data = None
            curve = tone_curve or tone.LINEAR
            if curve.gamma != 1:
                top = float(pixels.max())
                pixels = tone.decode(pixels, curve, top if top > 0 else 1.0, in_place=True)
            return pixels, instant, curve
    raise ImageError("%s: a FITS file without an image" % path)


def fits_count(path, header, key):
    """Returns the header's whole number 0 to 999 999 under the key (0 when
    absent); fails with ImageError on another value."""
    value = header.get(key, 0)
    if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value < 1_000_000:
        raise ImageError("%s: bad %s %r in its FITS header" % (path, key, value))
    return value


def fits_plane(path, data, planes, bottom_up=False):
    """Returns a FITS array as a float32 plane, its rows turned over when
    bottom_up: a cube of three colour planes as their luminance, blanks (NaN)
    and infinities as 0. Converted once, plane by plane, without a float64
    copy."""
    if planes == [3]:
        if data.ndim != 3:
            raise ImageError("%s: its FITS image is not a plane" % path)
        plane = np.zeros(data.shape[1:], dtype=np.float32)
        for weight, band in zip(tone.LUMA, data):
            plane += np.float32(weight) * zero_blanks(np.array(band, dtype=np.float32))
        data = plane
    if data.ndim != 2:
        raise ImageError("%s: its FITS image is not a plane" % path)
    return zero_blanks(np.array(data[::-1] if bottom_up else data, dtype=np.float32))


def fits_instant(path, header, primary):
    """Returns the UTC instant of DATE-OBS (with TIME-OBS or UT when it holds
    only the date), or None without one; fails with ImageError on a
    malformed value."""
    text = header.get("DATE-OBS", primary.get("DATE-OBS"))
    if text is None or not str(text).strip():
        return None
    text = str(text).strip()
    match = re.fullmatch(r"(\d{4})-(\d\d)-(\d\d)(?:[T ](\d\d):(\d\d):(\d\d(?:\.\d*)?)Z?)?", text)
    old = re.fullmatch(r"(\d\d)/(\d\d)/(\d\d)", text)   # the old dd/mm/yy of the 1900s
    if old:
        day, month, year = (int(g) for g in old.groups())
        date, clock = (1900 + year, month, day), None
    elif match:
        date = tuple(int(g) for g in match.groups()[:3])
        clock = match.groups()[3:] if match.group(4) else None
    else:
        raise ImageError("%s: bad DATE-OBS %r" % (path, text))
    if clock is None:
        extra = header.get("TIME-OBS", header.get("UT", primary.get("TIME-OBS", primary.get("UT"))))
        found = re.fullmatch(r"(\d\d):(\d\d):(\d\d(?:\.\d*)?)", str(extra).strip()) if extra is not None else None
        if not found:
            return None
        clock = found.groups()
    try:
        seconds = float(clock[2])
        instant = dt.datetime(*date, int(clock[0]), int(clock[1]), tzinfo=dt.timezone.utc)
    except ValueError:
        raise ImageError("%s: bad DATE-OBS %r" % (path, text)) from None
    # A leap second (60.x) and sub-seconds land on the clock as elapsed time.
    return instant + dt.timedelta(microseconds=round(seconds * 1e6))
