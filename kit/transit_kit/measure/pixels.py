"""Pixel helpers shared by the reading of a picture, the fits of the limb
and the planet and the checking pictures: NaN and infinite values set to 0,
block means of a picture and the threshold that splits its values in two. They know nothing of the Sun; they take a 2-D array of
linear light as `pictures` decodes it.
"""

import numpy as np

ROWS = 512   # rows a step: numpy's temporaries (indices as int64, masks) stay small


def block_means(pixels, size):
    """Returns the means of size x size blocks (the ragged edge cut off)."""
    h, w = (pixels.shape[0] // size) * size, (pixels.shape[1] // size) * size
    if size == 1:
        return pixels[:h, :w]
    return pixels[:h, :w].reshape(h // size, size, w // size, size).mean(axis=(1, 3), dtype=np.float64)


def otsu(values):
    """Returns the threshold that best splits the values into two classes."""
    counts, edges = np.histogram(values, bins=256)
    centres = (edges[:-1] + edges[1:]) / 2
    w0 = np.cumsum(counts)
    w1 = w0[-1] - w0
    m0 = np.cumsum(counts * centres)
    with np.errstate(divide="ignore", invalid="ignore"):
        between = w0 * w1 * (m0 / w0 - (m0[-1] - m0) / w1) ** 2
    return centres[np.nanargmax(np.where((w0 > 0) & (w1 > 0), between, np.nan))]


def zero_blanks(plane):
    """Returns the float32 plane with its NaN and infinite values set to 0,
    in place, a band of rows at a time."""
    if not plane.flags.writeable:
        plane = plane.copy()
    for top in range(0, plane.shape[0], ROWS):
        band = plane[top:top + ROWS]
        band[~np.isfinite(band)] = 0
    return plane
