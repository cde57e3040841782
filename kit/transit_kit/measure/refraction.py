"""Atmospheric refraction, and a picture of the Sun mapped back to where it
would be seen without the air.

The air lifts what is seen at an altitude by the refraction R, more the lower
it stands, so a low Sun is flattened along the vertical. Above HIGH degrees
R comes from ERFA's refco (A tan z + B tan³ z for the pressure, temperature
and humidity); that formula fails towards the horizon, so below it comes
from Bennett's formula, which holds to the horizon, scaled by the pressure
and temperature. Both take the altitude as seen (refracted), which is what
a picture shows. The formula is chosen once for a picture, by its Sun's
centre, so that no limb is bent by a change of formula across it.
"""

from dataclasses import dataclass

import erfa
import numpy as np

HIGH = 15.0                 # degrees: ERFA's refco from here up, Bennett's below
STANDARD_TEMPERATURE = 10.0  # degrees C, the default
HUMIDITY = 0.5              # relative humidity for refco; it moves R by under 0.1 %
WAVELENGTH = 0.55           # micrometres, the middle of the visible
LOWEST = -1.0               # degrees seen: below, Bennett's formula is held there


@dataclass(frozen=True)
class Air:
    """The air the Sun is seen through: pressure (hPa; 0 for none) and
    temperature (degrees C)."""
    pressure: float
    temperature: float = STANDARD_TEMPERATURE


def standard_pressure(height):
    """Returns the pressure in hPa of the standard atmosphere at a height in
    metres above sea level (the barometric formula of the troposphere)."""
    return 1013.25 * max(1 - 2.25577e-5 * height, 0.0) ** 5.25588


def bennett(seen, air):
    """Returns the refraction in degrees at the altitudes seen (degrees, an
    array or a number), by Bennett's formula for 1010 hPa and 10 degrees C
    scaled by P/1010 x 283/(273 + T)."""
    h = np.maximum(seen, LOWEST)
    scale = air.pressure / 1010.0 * 283.0 / (273.0 + air.temperature)
    return scale / np.tan(np.radians(h + 7.31 / (h + 4.4))) / 60.0


def refco(seen, air):
    """Returns the refraction in degrees at the altitudes seen (degrees) by
    ERFA's A tan z + B tan³ z, z the zenith distance seen."""
    a, b = erfa.refco(air.pressure, air.temperature, HUMIDITY, WAVELENGTH)
    t = np.tan(np.radians(90.0 - np.asarray(seen, dtype=float)))
    return np.degrees(a * t + b * t ** 3)


def lift(seen, air, high):
    """Returns the refraction in degrees at the altitudes seen, by refco when
    high, else by Bennett's formula; none without air."""
    if air.pressure <= 0:
        return np.zeros_like(np.asarray(seen, dtype=float))
    return refco(seen, air) if high else bennett(seen, air)


def seen_altitude(true, air, high):
    """Returns the altitude (degrees) at which a true (airless) altitude is
    seen: h with h - R(h) = true, by fixed-point steps (R changes by a third
    of what h does at the horizon, far less above it)."""
    seen = true
    for _ in range(60):
        step = true + float(lift(seen, air, high)) - seen
        seen += step
        if abs(step) < 1e-11:
            break
    return seen


def flattening(seen, semidiameter, air, high):
    """Returns the share by which refraction shortens the vertical diameter of
    a disc of the semidiameter (degrees) whose centre is seen at `seen`."""
    below, above = seen - semidiameter, seen + semidiameter
    return float(lift(below, air, high) - lift(above, air, high)) / (2 * semidiameter)


def unrefract(x, y, centre, zenith, scale, seen, air, high):
    """Returns the pixel arrays (x, y) moved to where they would lie without
    the air.

    centre is the pixel whose altitude is seen (degrees; it stays put),
    zenith the unit vector towards the zenith in the picture's pixels (x
    right, y down), scale the pixels per degree. Along the vertical each
    point goes down by its own refraction less the centre's; across it, the
    air squeezes the picture by cos(seen)/cos(true), which is undone. Never
    fails."""
    dx, dy = np.asarray(x) - centre[0], np.asarray(y) - centre[1]
    zx, zy = zenith
    up = dx * zx + dy * zy
    across = dy * zx - dx * zy
    here = seen + up / scale
    true = here - lift(here, air, high)
    centre_true = seen - float(lift(seen, air, high))
    up = (true - centre_true) * scale
    across = across * np.cos(np.radians(true)) / np.cos(np.radians(np.clip(here, -89.0, 89.0)))
    return centre[0] + up * zx - across * zy, centre[1] + up * zy + across * zx


def is_high(seen):
    """Returns whether a Sun seen at this altitude takes refco (else Bennett's)."""
    return seen >= HIGH

