"""The tone curve: from a picture's stored values back to linear light.

An 8-bit JPEG, PNG or TIFF is encoded for the eye: its values are the light
raised to about 1/2.2 (the sRGB curve). Read as they stand, the Sun's edge
and the planet's lie off their places: the Sun comes out up to 0.3 % large
and the planet is pulled toward the centre by several times the tolerance.
The fits need light, so every value is decoded first. A file says how it was encoded: its
ICC profile (converted to sRGB by Pillow's ImageCms, then sRGB undone), else
its EXIF colour space (sRGB, or Adobe RGB's power 563/256); without either an
8-bit file is sRGB, and a 16-bit or floating-point file and FITS are linear
(a camera's raw data or a stack). `--tone` overrides the file.

A wrong curve shows in the disc's limb darkening once decoded: the Sun's
limb in visible light keeps 0.15 to 0.45 of the centre's light and
falls to it along a line or a curve bowed upwards. Light stored linear and
decoded as sRGB (the power 2.2 applied) makes the limb too dark and the
fall bowed downwards; sRGB values taken as linear make it too bright and
bowed upwards more (`contradiction`).

Decoded values stay in the file's own units (0 to its full scale).
`brightness` turns a decoded picture into one plane of linear light, a
colour picture as the luminance of its decoded bands.
"""

import io
from dataclasses import dataclass

import numpy as np
from PIL import ImageCms

from ..errors import ImageError
from .pixels import ROWS, zero_blanks

EXIF_IFD, INTEROP_IFD = 0x8769, 0xA005
COLOR_SPACE, INTEROP_INDEX = 0xA001, 0x0001
ADOBE_RGB_GAMMA = 563 / 256
# The Sun's limb darkening as decoded light may show it, against the bounds
# of `contradiction`: ratio is the limb's light over the centre's (the
# Sun's, 0.15 to 0.45 in visible light, 0.3 at 550 nm), bow the middle's
# light (mu = 0.5) above the line from the limb to the centre as a share
# of the rise (0 to 0.12 for the laws of the visible; the power 2.2
# applied to them gives -0.03 to -0.3, its inverse 0.03 to 0.17 with a
# ratio of 0.5 to 0.85). Pictures made with the laws of limb darkening of
# tests/kit/test_measure_independent.py and the generator's lie inside
# these bounds as decoded right, outside them decoded wrongly.
DARK_RATIO = 0.1          # darker than this at the limb: no Sun's
DARK_BOW_RATIO = 0.2      # darker than this, and bowed down beyond DARK_BOW
DARK_BOW = -0.025
BRIGHT_RATIO = 0.48       # brighter than this, and bowed up beyond BRIGHT_BOW
BRIGHT_BOW = 0.02

# Rec. 601 weights, the ones a JPEG's Y channel carries; applied to linear light.
LUMA = (0.299, 0.587, 0.114)


@dataclass(frozen=True)
class Curve:
    """A tone curve: gamma 0 is the sRGB curve, 1 linear, another a power
    law (value = light ** (1 / gamma)); name is what the CSV's tone column
    says (srgb, linear, gamma 2.2, or "icc" and the profile's name)."""
    gamma: float
    name: str


SRGB = Curve(0.0, "srgb")
LINEAR = Curve(1.0, "linear")


def named(text):
    """Returns the Curve of a --tone value already checked by
    options.parse_tone (srgb, linear or a number)."""
    if text == "srgb":
        return SRGB
    if text == "linear":
        return LINEAR
    gamma = float(text)
    return LINEAR if gamma == 1 else Curve(gamma, "gamma %g" % gamma)


def exif_curve(exif):
    """Returns the Curve that the EXIF colour space names (sRGB; Adobe RGB
    as uncalibrated with the interoperability index R03), or None."""
    space = exif.get_ifd(EXIF_IFD).get(COLOR_SPACE)
    if space == 1:
        return SRGB
    if space == 0xFFFF:
        try:
            index = exif.get_ifd(INTEROP_IFD).get(INTEROP_INDEX)
        except (KeyError, ValueError, TypeError, OSError):   # no interoperability IFD, or a broken one
            return None
        if isinstance(index, bytes):
            index = index.decode("ascii", "replace")
        if str(index).strip("\x00 ") == "R03":
            return Curve(ADOBE_RGB_GAMMA, "gamma %.4g (Adobe RGB)" % ADOBE_RGB_GAMMA)
    return None


def from_profile(path, image):
    """Returns (the image in sRGB, its Curve named after the ICC profile)
    converted by ImageCms from the profile the file embeds, or (image, None)
    without one; fails with ImageError on a profile that cannot be used."""
    data = image.info.get("icc_profile")
    if not data:
        return image, None
    try:
        source = ImageCms.ImageCmsProfile(io.BytesIO(data))
        name = " ".join((ImageCms.getProfileDescription(source) or "").split()) or "unnamed profile"
        space = source.profile.xcolor_space.strip()
        wanted = {"RGB": ("RGB", "RGBA"), "GRAY": ("L",), "CMYK": ("CMYK",)}.get(space, ())
        if image.mode not in wanted:
            # A grey picture under a colour profile is read as its colour.
            image = image.convert("RGBA" if "RGBA" in wanted and ("A" in image.mode or "transparency" in image.info)
                                  else wanted[0] if wanted else "RGB")
        mode = "RGBA" if image.mode == "RGBA" else "RGB"
        converted = ImageCms.profileToProfile(image, source, ImageCms.createProfile("sRGB"), outputMode=mode)
    except (ImageCms.PyCMSError, OSError, ValueError, TypeError) as error:
        raise ImageError("%s: its ICC profile cannot be used (%s); give --tone to say how it is encoded"
                         % (path, " ".join(str(error).split()) or type(error).__name__)) from None
    return converted, Curve(0.0, "icc " + name)


def decode(values, curve, full, in_place=False):
    """Returns the values (an array) as linear light, float32, in units where
    `full` is the full scale (in the float32 array itself when in_place);
    linear values are only converted. A band of rows at a time, so that
    the temporaries stay small."""
    light = np.asarray(values, dtype=np.float32) if in_place else np.array(values, dtype=np.float32)
    if curve.gamma == 1:
        return light
    scale = np.float32(full)
    rows = light.reshape(1, -1) if light.ndim < 2 else light
    for top in range(0, rows.shape[0], 512):
        v = np.clip(rows[top:top + 512] / scale, 0, None)
        if curve.gamma == 0:
            v = np.where(v <= 0.04045, v / np.float32(12.92), ((v + np.float32(0.055)) / np.float32(1.055)) ** 2.4)
        else:
            v **= np.float32(curve.gamma)
        rows[top:top + 512] = v * scale
    return light


def table(curve, levels, weight=1.0):
    """Returns the float32 table of the linear light of each stored integer
    value 0 .. levels - 1, times the weight (a colour band's share)."""
    return decode(np.arange(levels, dtype=np.float32), curve, levels - 1) * np.float32(weight)


def brightness(image, curve=LINEAR):
    """Returns the decoded Pillow image as a float32 plane of linear light
    (decoded by the Curve): grey as it is, colour as its luminance band
    by band, transparency ignored."""
    mode = image.mode
    if mode == "1":
        image, mode = image.convert("L"), "L"
    if mode in ("L", "LA", "La"):
        band = np.asarray(image if mode == "L" else image.getchannel(0))
        return looked_up(table(curve, 256), band, np.zeros(band.shape, dtype=np.float32))
    if mode.startswith("I;16"):
        values = np.asarray(image)
        if curve.gamma == 1:
            return values.astype(np.float32)
        return looked_up(table(curve, 65536), values, np.zeros(values.shape, dtype=np.float32))
    if mode in ("I", "F"):
        values = zero_blanks(np.asarray(image, dtype=np.float32))
        top = float(values.max()) if values.size else 0.0
        full = (65535.0 if top <= 65535 else top) if mode == "I" else (top if top > 0 else 1.0)
        return decode(values, curve, full, in_place=True)
    if mode not in ("RGB", "RGBA", "RGBX"):
        image = image.convert("RGB")
    width, height = image.size
    plane = np.zeros((height, width), dtype=np.float32)
    tables = [table(curve, 256, weight) for weight in LUMA]
    # A strip of rows at a time: no copy of the whole colour picture.
    for top in range(0, height, ROWS):
        strip = np.asarray(image.crop((0, top, width, min(top + ROWS, height))))
        for index, luma_table in enumerate(tables):
            plane[top:top + ROWS] += luma_table[strip[:, :, index]]
    return plane


def looked_up(table, values, plane):
    """Adds the table's entry for each stored integer value to the float32
    plane, a band of rows at a time; returns the plane."""
    for top in range(0, values.shape[0], ROWS):
        plane[top:top + ROWS] += table[values[top:top + ROWS]]
    return plane


def contradiction(ratio, bow, name):
    """Returns the note on a limb darkening decoded by the curve of the name
    (the limb's light ratio times the centre's, bowed by bow: see
    DARK_RATIO) that is not the Sun's, naming the --tone that would read it;
    None when it may be the Sun's (also for ratio or bow nan)."""
    if ratio < DARK_RATIO or (ratio < DARK_BOW_RATIO and bow < DARK_BOW):
        advice = "--tone linear" if name != LINEAR.name else "check --tone"
        return ("its limb darkening read as %s is not the Sun's: the limb at %.2f of the centre's light, darker than "
                "the Sun's (the values seem to encode light by a flatter curve: %s)" % (name, ratio, advice))
    if ratio > BRIGHT_RATIO and bow > BRIGHT_BOW:
        advice = "--tone srgb" if name == LINEAR.name else "check --tone"
        return ("its limb darkening read as %s is not the Sun's: the limb at %.2f of the centre's light, brighter "
                "than the Sun's (the values seem encoded for the eye: %s)" % (name, ratio, advice))
    return None
