"""Reads a photograph into a plane of brightness and finds its instant.

PNG, JPEG and TIFF come through Pillow, FITS through astropy.io.fits. Colour
is turned into luminance; rows run from the top of the picture as shown. A
FITS image lists its first stored row at the bottom unless ROWORDER says
TOP-DOWN. The instant is the file's own: FITS DATE-OBS (UTC), or EXIF
DateTimeOriginal with its sub-seconds and OffsetTimeOriginal; a camera that
kept local time without an offset needs the offset from the caller.
"""

import datetime as dt
import re
import warnings
import zlib
from dataclasses import dataclass
from typing import Optional

import numpy as np
from astropy.io import fits
from PIL import Image, ImageFile

from .errors import ImageError

# A larger picture is refused before it is decoded: 160 megapixels is above
# any camera sensor and still fits the float plane (1.3 GB) in memory.
MAX_PIXELS = 160_000_000
Image.MAX_IMAGE_PIXELS = MAX_PIXELS
ImageFile.LOAD_TRUNCATED_IMAGES = False

EXIF_IFD = 0x8769
DATE_TIME_ORIGINAL, OFFSET_TIME_ORIGINAL, SUB_SEC_TIME_ORIGINAL = 36867, 36881, 37521
FITS_SUFFIXES = (".fits", ".fit", ".fts", ".fits.gz", ".fit.gz")
FITS_MAGIC = b"SIMPLE  ="
# Rec. 601 weights, the ones a JPEG's Y channel carries.
LUMA = np.array([0.299, 0.587, 0.114])
DECODE_ERRORS = (OSError, SyntaxError, ValueError, EOFError, IndexError, KeyError, TypeError,
                 zlib.error, Image.DecompressionBombError)


@dataclass
class Picture:
    """A photograph: its brightness (float64, rows from the top), its size,
    its instant (UTC, or None when the file has none) and, for a camera
    clock with no offset, that clock's reading (naive) for the message."""
    path: str
    pixels: np.ndarray
    width: int
    height: int
    instant: Optional[dt.datetime]
    camera_time: Optional[dt.datetime] = None


def load_picture(path, utc_offset_hours=None):
    """Returns the Picture of the file, its instant from the file or from the
    camera clock and utc_offset_hours; fails with ImageError naming the file
    (not an image, truncated, too large to decode, a bad date)."""
    path = str(path)
    try:
        with open(path, "rb") as stream:
            head = stream.read(len(FITS_MAGIC))
    except OSError as error:
        raise ImageError("%s: cannot read it (%s)" % (path, error.strerror or error)) from None
    if head == FITS_MAGIC or path.lower().endswith(FITS_SUFFIXES):
        pixels, instant = read_fits(path)
        camera_time = None
    else:
        pixels, instant, camera_time = read_photograph(path, utc_offset_hours)
    height, width = pixels.shape
    return Picture(path, pixels, width, height, instant, camera_time)


def refuse_size(path, width, height):
    """Fails with ImageError when the header claims more pixels than the limit."""
    if width * height > MAX_PIXELS or width <= 0 or height <= 0:
        raise ImageError("%s: its header claims %d x %d pixels, more than the %d million taken; not decoded"
                         % (path, width, height, MAX_PIXELS // 1_000_000))


def read_photograph(path, utc_offset_hours):
    """Returns (brightness, instant, camera clock) of a file Pillow reads;
    fails with ImageError."""
    with warnings.catch_warnings():
        warnings.simplefilter("error", Image.DecompressionBombWarning)
        try:
            image = Image.open(path)
        except Image.UnidentifiedImageError:
            raise ImageError("%s: not an image that can be read (PNG, JPEG, TIFF or FITS)" % path) from None
        except (Image.DecompressionBombWarning, Image.DecompressionBombError):
            raise ImageError("%s: its header claims more than the %d million pixels taken; not decoded"
                             % (path, MAX_PIXELS // 1_000_000)) from None
        except DECODE_ERRORS as error:
            raise ImageError("%s: not a readable image (%s)" % (path, error)) from None
        with image:
            refuse_size(path, *image.size)
            try:
                exif = image.getexif()
                instant, camera_time = exif_instant(path, exif, utc_offset_hours)
                if image.format == "JPEG" and image.mode in ("RGB", "YCbCr", "L"):
                    # The decoder hands over its Y channel: the luminance, no colour conversion.
                    image.draft("L", image.size)
                image.load()
                pixels = brightness(image)
            except ImageError:
                raise
            except DECODE_ERRORS as error:
                text = str(error) or type(error).__name__
                if "truncated" in text or "not large enough" in text or isinstance(error, EOFError):
                    raise ImageError("%s: the file is truncated (%s)" % (path, text)) from None
                raise ImageError("%s: cannot decode it (%s)" % (path, text)) from None
    return pixels, instant, camera_time


def brightness(image):
    """Returns the decoded Pillow image as a float64 plane of brightness:
    grey as it is, colour as its luminance, transparency ignored."""
    mode = image.mode
    if mode in ("L", "I", "F") or mode.startswith("I;16"):
        return np.asarray(image, dtype=np.float64)
    if mode in ("LA", "La"):
        return np.asarray(image.getchannel(0), dtype=np.float64)
    if mode not in ("RGB", "RGBA", "RGBX"):
        image = image.convert("RGB")
    rgb = np.asarray(image)[:, :, :3]
    return rgb @ LUMA if rgb.size else np.zeros(rgb.shape[:2])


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
    """Returns (UTC instant, camera clock) from DateTimeOriginal,
    SubSecTimeOriginal and OffsetTimeOriginal (else utc_offset_hours); the
    instant is None when the offset is unknown, both None without a date;
    fails with ImageError on a malformed value."""
    text = exif_text(exif, DATE_TIME_ORIGINAL)
    if text is None or set(text) <= set(": "):
        return None, None
    match = re.fullmatch(r"(\d{4}):(\d\d):(\d\d) (\d\d):(\d\d):(\d\d)", text)
    sub = exif_text(exif, SUB_SEC_TIME_ORIGINAL)
    if not match or (sub is not None and not sub.isdigit()):
        raise ImageError("%s: bad camera time %r in its EXIF" % (path, text if not match else sub))
    try:
        clock = dt.datetime(*(int(g) for g in match.groups()))
    except ValueError:
        raise ImageError("%s: bad camera time %r in its EXIF" % (path, text)) from None
    if sub:
        clock += dt.timedelta(microseconds=round(int(sub) * 10 ** (6 - len(sub))))
    offset = exif_text(exif, OFFSET_TIME_ORIGINAL)
    if offset is not None:
        found = re.fullmatch(r"([+-])(\d\d):(\d\d)", offset)
        if not found:
            raise ImageError("%s: bad time offset %r in its EXIF" % (path, offset))
        hours = (int(found.group(2)) + int(found.group(3)) / 60.0) * (1 if found.group(1) == "+" else -1)
    elif utc_offset_hours is not None:
        hours = float(utc_offset_hours)
    else:
        return None, clock
    instant = (clock - dt.timedelta(minutes=round(hours * 60))).replace(tzinfo=dt.timezone.utc)
    return instant, clock


def read_fits(path):
    """Returns (brightness, instant) of the first image HDU with a plane of
    data, rows as shown (ROWORDER, else the first stored row at the bottom);
    fails with ImageError."""
    try:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            try:
                return first_fits_image(path)
            except ImageError:
                raise
            except Exception:
                if any("truncated" in str(w.message) for w in caught):
                    raise ImageError("%s: the file is truncated" % path) from None
                raise
    except ImageError:
        raise
    except (OSError, ValueError, TypeError, IndexError, KeyError, EOFError) as error:
        text = str(error).splitlines()[0] if str(error) else type(error).__name__
        raise ImageError("%s: not a readable FITS file (%s)" % (path, text)) from None


def first_fits_image(path):
    """Returns (brightness, instant) of the first HDU of the FITS file that
    holds a plane (or three colour planes); fails with ImageError."""
    with fits.open(path, memmap=False, lazy_load_hdus=True) as hdus:
        for hdu in hdus:
            axes = [hdu.header.get("NAXIS%d" % i, 0) for i in range(1, hdu.header.get("NAXIS", 0) + 1)]
            planes = [n for n in axes[2:] if n != 1]
            if len(axes) < 2 or planes not in ([], [3]) or not getattr(hdu, "is_image", False):
                continue
            refuse_size(path, axes[0], axes[1])
            data = hdu.data
            if data is None:
                continue
            pixels = fits_plane(path, np.squeeze(np.asarray(data)), planes)
            order = str(hdu.header.get("ROWORDER", "BOTTOM-UP")).strip().upper()
            if order not in ("TOP-DOWN", "BOTTOM-UP"):
                raise ImageError("%s: unknown ROWORDER %r" % (path, order))
            if order == "BOTTOM-UP":
                pixels = pixels[::-1]
            return np.ascontiguousarray(pixels), fits_instant(path, hdu.header, hdus[0].header)
    raise ImageError("%s: a FITS file without an image" % path)


def fits_plane(path, data, planes):
    """Returns a FITS array as a float64 plane: a cube of three colour planes
    as their luminance, blanks (NaN) as 0."""
    if planes == [3]:
        data = np.tensordot(LUMA, data.astype(np.float64), axes=(0, 0))
    plane = np.asarray(data, dtype=np.float64)
    if plane.ndim != 2:
        raise ImageError("%s: its FITS image is not a plane" % path)
    return np.nan_to_num(plane, nan=0.0, posinf=0.0, neginf=0.0)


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
