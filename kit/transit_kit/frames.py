"""East and north on the solar disc as one site sees it at one instant.

A photograph measures the planet against the Sun seen from its site at its
own instant: x east and y north at that Sun, in its apparent radius. An
answer file holds every position in one frame, east and north at the
geocentric Sun of its first instant in the geocentric semidiameter
(`ephemeris.disc_frame`). The two differ by a turn of a few hundredths of a
degree and a scale of about 1e-5 an hour, more than a measurement's error,
so positions are carried from one frame to the other through the vector of
the planet's offset from the Sun's centre.
"""

import numpy as np

from . import ephemeris


def site_frame(site, time):
    """Returns the DiscFrame at the Sun seen from the site at the Time
    (scalar), with the Sun's apparent radius there (radians) as its unit."""
    sun = ephemeris.apparent("sun", time, site)
    return ephemeris.frame_at(sun, ephemeris.solar_radius(sun))


def convert(positions, source, target):
    """Returns positions (an array (n, 2) of east and north in the source
    DiscFrame's solar radii) as east and north in the target DiscFrame.

    The offset of the planet's unit vector from the Sun's is rebuilt from
    x*east + y*north (times the radius) and its part along the Sun's
    direction, which keeps the planet's vector a unit one, and projected on
    the target's axes. Without that part a frame an hour away (the Sun 0.04
    degrees along) would be off by 5e-7 solar radii."""
    positions = np.atleast_2d(np.asarray(positions, dtype=float))
    across = (positions[:, :1] * source.east + positions[:, 1:2] * source.north) * source.radius
    along = np.sqrt(1 - np.sum(across ** 2, axis=-1, keepdims=True)) - 1
    offset = across + along * np.cross(source.east, source.north)
    return np.stack([offset @ target.east, offset @ target.north], axis=-1) / target.radius
