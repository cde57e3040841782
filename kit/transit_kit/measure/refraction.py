"""Atmospheric refraction, and a picture of the Sun mapped back to where it
would be seen without the air.

The air lifts what is seen at an altitude by the refraction R, more the lower
it stands, so a low Sun is flattened along the vertical. R is one curve of
the altitude seen (refracted), which is what a picture shows: ERFA's refco
(A tan z + B tan³ z for the pressure, temperature, humidity and wavelength)
high up, Bennett's formula near the horizon, and between BLEND_LOW and
BLEND_HIGH the two weighted by a smoothstep of the altitude, so that R and
its slope (the flattening) are continuous and no limb is bent by a change
of formula across it.

Notes
-----
Sources: refco is ERFA's (Green 1987, eq. 4.31, with the refractivity of
Hohenkerk & Sinclair 1985 and Rueger 2002); ERFA's notes give it within
0.1" of ray tracing through a model atmosphere down to 16 degrees
altitude, 0.15" at 12 and 0.6" at 10, and failing below (27" short at 5,
200" at 3). Bennett's formula (J. Navigation 35, 1982) fits the almanac's
mean refraction for 1010 hPa and 10 degrees C within 0.07' (4") from the
horizon to the zenith, scaled here by P/1010 x 283/(273 + T). The two
differ by 6" at 10 degrees, 5" at 15 and 4" at 20 (1010 hPa, 10 degrees
C): in the blend the curve lies between them, its slope within 1.5"/degree
of either's.
Tested range (tests/kit/test_refraction.py): the almanac's values from 0
to 70 degrees, refco's within 0.01" from BLEND_HIGH up, Bennett's within
0.01" below BLEND_LOW, and no step at any altitude from -1 to 90 degrees.
"""

from dataclasses import dataclass

import erfa
import numpy as np

# Degrees seen: Bennett's formula below BLEND_LOW, refco from BLEND_HIGH up,
# a smoothstep between. refco is within 0.6" of ray tracing from 10 degrees
# up and Bennett's within 4" everywhere; a band 10 degrees wide keeps the
# blend's own slope (the 5" between them over the band) near 1"/degree.
BLEND_LOW, BLEND_HIGH = 10.0, 20.0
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


def refco_share(seen):
    """Returns the weight of refco in the refraction at the altitudes seen
    (degrees): 0 below BLEND_LOW, 1 from BLEND_HIGH up, a smoothstep (3t² -
    2t³, continuous with its slope) between."""
    t = np.clip((np.asarray(seen, dtype=float) - BLEND_LOW) / (BLEND_HIGH - BLEND_LOW), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def lift(seen, air):
    """Returns the refraction in degrees at the altitudes seen (degrees, an
    array or a number): Bennett's formula low, refco high, blended between;
    none without air. Never fails."""
    seen = np.asarray(seen, dtype=float)
    if air.pressure <= 0:
        return np.zeros_like(seen)
    share = refco_share(seen)
    # refco only where it counts: towards the horizon its tan³ z grows without bound.
    return share * refco(np.maximum(seen, BLEND_LOW), air) + (1.0 - share) * bennett(seen, air)


def seen_altitude(true, air):
    """Returns the altitude (degrees) at which a true (airless) altitude is
    seen: h with h - R(h) = true, by fixed-point steps (R changes by a third
    of what h does at the horizon, far less above it)."""
    seen = true
    for _ in range(60):
        step = true + float(lift(seen, air)) - seen
        seen += step
        if abs(step) < 1e-11:
            break
    return seen


def flattening(seen, semidiameter, air):
    """Returns the share by which refraction shortens the vertical diameter of
    a disc of the semidiameter (degrees) whose centre is seen at `seen`."""
    below, above = seen - semidiameter, seen + semidiameter
    return float(lift(below, air) - lift(above, air)) / (2 * semidiameter)


def unrefract(x, y, centre, zenith, scale, seen, air):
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
    true = here - lift(here, air)
    centre_true = seen - float(lift(seen, air))
    up = (true - centre_true) * scale
    across = across * np.cos(np.radians(true)) / np.cos(np.radians(np.clip(here, -89.0, 89.0)))
    return centre[0] + up * zx - across * zy, centre[1] + up * zy + across * zx
