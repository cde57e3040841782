"""The values of `transit-kit measure`'s command line: picture times, the
camera clock's offset, the orientation, the tone curve and the air's pressure
and temperature.

Kept apart from the measuring so that the command line is built without
numpy, which only measuring needs.
"""

import math

from ..errors import UserError
from ..inputs import NUMBER


def number(text):
    """Returns the number in the text as the kit's numbers are written
    (digits with a point or a comma, an optional exponent), NaN for any
    other text: Python's float would also take "1_0" or other scripts'
    digits."""
    word = text.strip()
    return float(word.replace(",", ".")) if NUMBER.fullmatch(word) else math.nan


def parse_offset(text):
    """Returns the camera clock's offset from UTC in hours (-14 to 14);
    fails with one line on anything else."""
    return bounded_number(text, -14, 14, "--utc-offset", "the camera clock's hours ahead of UTC, -14 to 14")


# Seconds: a camera clock is mended by at most a day; a date further off
# is --date's to give.
MOST_CORRECTION = 86400


def parse_correction(text):
    """Returns the seconds added to every picture's instant (-86400 to
    86400); fails with one line on anything else."""
    return bounded_number(text, -MOST_CORRECTION, MOST_CORRECTION, "--time-correction",
                          "the seconds to add to every picture's instant, -%d to %d (-3600 for a camera an hour "
                          "fast)" % (MOST_CORRECTION, MOST_CORRECTION))


def parse_orient(text):
    """Returns "north", "zenith", "track" or the position angle as a float
    in degrees; fails with one line on anything else."""
    word = text.strip().lower()
    if word in ("north", "zenith", "track"):
        return word
    angle = number(word)
    if not math.isfinite(angle):
        raise UserError("bad --orient %r: give north, zenith, track or the position angle of image up in degrees"
                        % text)
    return angle


def bounded_number(text, low, high, option, what):
    """Returns the number in the text (a decimal comma allowed) when it lies
    from low to high; fails with one line naming the option and saying what
    to give otherwise."""
    value = number(text)
    if not low <= value <= high:
        raise UserError("bad %s %r: give %s" % (option, text, what))
    return value


def parse_pressure(text):
    """Returns the air's pressure in hPa (0, no air, to 1100); fails with one
    line on anything else."""
    return bounded_number(text, 0, 1100, "--pressure", "the air's pressure in hPa, 0 to 1100 (0: no air to take out)")


def parse_temperature(text):
    """Returns the air's temperature in degrees C (-90 to 60); fails with one
    line on anything else."""
    return bounded_number(text, -90, 60, "--temperature", "the air's temperature in degrees C, -90 to 60")


def parse_tone(text):
    """Returns "srgb", "linear" or a gamma (a number from 0.2 to 5, as text
    without blanks); fails with one line on anything else."""
    word = text.strip().lower()
    if word in ("srgb", "linear"):
        return word
    gamma = number(word)
    if not 0.2 <= gamma <= 5:
        raise UserError("bad --tone %r: give srgb, linear or the gamma of a power-law curve (0.2 to 5, e.g. 2.2)"
                        % text)
    return repr(gamma)
