"""From a picture's pixels to east and north on the disc, and back.

A picture shows the sky turned by the position angle of image up (degrees
from north through east) and, through a star diagonal or on a projection
screen, mirrored. With u to the right and v up in units of the Sun's radius
in pixels, the sky position in the picture's own frame (east and north at
the Sun seen from its site at its instant) is

    x = -u cos(angle) + v sin(angle),   y = u sin(angle) + v cos(angle)

with u taken negative when mirrored. The matrix is its own inverse, so the
same formula carries the sky back to the picture.
"""

import math

import numpy as np

from .errors import UserError

# Fewer pictures or a shorter span leave the track's direction to the noise.
TRACK_PICTURES, TRACK_MINUTES = 3, 30


def to_sky(pixel, sun, radius, angle, mirror):
    """Returns (x, y) east and north in solar radii of the pixel position
    (x right, y down) of a planet on a Sun centred at `sun` with `radius`
    pixels, image up at position angle `angle` degrees; never fails."""
    u = (pixel[0] - sun[0]) / radius
    v = (sun[1] - pixel[1]) / radius
    return _turn(-u if mirror else u, v, angle)


def to_pixel(position, sun, radius, angle, mirror):
    """Returns the pixel position (x right, y down) of the sky position (x
    east, y north, solar radii) in the picture that to_sky describes; never fails."""
    u, v = _turn(position[0], position[1], angle)
    return sun[0] + radius * (-u if mirror else u), sun[1] - radius * v


def _turn(a, b, angle):
    """Returns the image-to-sky turn of (a, b); it is its own inverse."""
    x, y = turn(np.array([[a, b]], dtype=float), angle)[0]
    return float(x), float(y)


def turn(positions, angles):
    """Returns the positions (n, 2) carried through the picture-to-sky turn
    of each angle (degrees, one or one a position); it is its own inverse."""
    positions = np.asarray(positions, dtype=float).reshape(-1, 2)
    c, s = np.cos(np.radians(angles)), np.sin(np.radians(angles))
    a, b = positions[:, 0], positions[:, 1]
    return np.stack([-a * c + b * s, a * s + b * c], axis=-1)


def track_turn(measured, predicted):
    """Returns the angle (radians, counter-clockwise) that turns the measured
    track (n, 2) about its centre onto the predicted one, by least squares
    (both centred, so only their direction and spacing count), and the
    centred tracks; never fails."""
    m = measured - measured.mean(axis=0)
    p = predicted - predicted.mean(axis=0)
    return math.atan2(float(np.sum(m[:, 0] * p[:, 1] - m[:, 1] * p[:, 0])), float(np.sum(m * p))), m, p


def turned(positions, angle):
    """Returns the positions (n, 2) turned counter-clockwise by the angle
    (radians) about the Sun's centre."""
    c, s = math.cos(angle), math.sin(angle)
    return positions @ np.array([[c, s], [-s, c]])


def fitted_onto(measured, predicted):
    """Returns the measured positions turned about the Sun's centre by the
    angle that lines their track up with the predicted one (track_turn)."""
    return turned(measured, track_turn(measured, predicted)[0])


def image_sky(pixel, sun, radius, mirror):
    """Returns the sky position that the picture gives with image up at
    north (position angle 0), as the start of the track fit; never fails."""
    return np.array(to_sky(pixel, sun, radius, 0.0, mirror))


def fit_track(measured, predicted, minutes):
    """Returns (angle, uncertainty) in degrees and the residuals' scatter in
    solar radii: the position angle of image up that lines the measured
    track up with the predicted one.

    measured holds each picture's position as it shows with image up at
    north, predicted the positions the ephemeris gives in each picture's own
    frame (arrays (n, 2)), minutes the span of the pictures. Both tracks are
    centred, so only their direction and spacing count, and the turn is the
    least-squares rotation of one onto the other. The uncertainty follows
    from the residuals: their scatter per coordinate over the tracks' extent.
    Fails with one line for fewer than three pictures or a span under 30
    minutes."""
    measured = np.asarray(measured, dtype=float)
    predicted = np.asarray(predicted, dtype=float)
    if len(measured) < TRACK_PICTURES or minutes < TRACK_MINUTES:
        raise UserError("--orient track needs at least %d pictures spanning %d minutes or more (%d measured, "
                        "spanning %.1f minutes)" % (TRACK_PICTURES, TRACK_MINUTES, len(measured), minutes))
    # The north-up positions are the sky turned by minus the angle (to_sky with
    # angle 0 against any angle), so the turn from measured onto predicted is -angle.
    angle, m, p = track_turn(measured, predicted)
    residuals = p - turned(m, angle)
    scatter = math.sqrt(float(np.sum(residuals ** 2)) / max(2 * len(m) - 3, 1))
    uncertainty = scatter / math.sqrt(float(np.sum(m ** 2)))
    return normal(-math.degrees(angle)), math.degrees(uncertainty), scatter


def normal(angle):
    """Returns the angle in degrees brought to -180 (exclusive) to 180."""
    return angle - 360 * math.floor((angle + 180) / 360)
