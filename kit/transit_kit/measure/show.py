"""`measure --show`: a picture of what was found, to look at before trusting it.

The photograph (reduced to at most 800 pixels a side) cut to the Sun's disc
with a narrow margin, with the fitted limb (the ellipse it was fitted as in
the picture, the air's flattening and all), the planet's circle and centre,
north and east arrows as the orientation gives them, an inset magnifying the
planet, and the file's name, instant and position above it. A picture that
measure refused is drawn whole with the reason over it, so that the user
sees what went wrong.
"""

import math
import os
import textwrap
from dataclasses import dataclass

import numpy as np

from .. import clock
from .. import orientation
from ..drawing import plt
from ..errors import ImageError, UserError
from .limb import EllipseModel
from .pixels import block_means
from .pictures import load_picture

SIDE = 800   # pixels of the picture's longer side as shown
# The picture's width in inches and the band of text above it; the disc is
# shown with this share of its radius around it, enough for the limb's line.
WIDTH, BAND = 8.0, 1.3
MARGIN = 0.04
# The band holds two lines of notes; each note line beyond them (a note
# wrapped at NOTE_WIDTH characters, about the band's width at 8.5 points)
# makes it this many inches taller, so that none is cut off.
NOTE_LINES, NOTE_LINE, NOTE_WIDTH = 2, 0.15, 120


@dataclass
class Preview:
    """What the picture keeps of a photograph, so that a run over many large
    ones holds only this much of each until it is drawn."""
    blocks: np.ndarray   # the pixels averaged in blocks of step by step
    step: int
    width: int
    height: int
    crop: np.ndarray     # the full pixels around the planet
    corner: tuple        # the crop's top-left pixel (x, y)


def preview(pixels, planet):
    """Returns the Preview of the pixels: averaged in blocks so that the
    longer side is at most SIDE, and the full pixels within three radii of
    the planet."""
    height, width = pixels.shape
    step = max(1, math.ceil(max(pixels.shape) / SIDE))
    blocks = block_means(pixels, step)
    half = 3 * planet.radius
    x0, x1 = max(int(planet.x - half), 0), min(int(planet.x + half) + 2, width)
    y0, y1 = max(int(planet.y - half), 0), min(int(planet.y + half) + 2, height)
    return Preview(blocks, step, width, height, pixels[y0:y1, x0:x1].copy(), (x0, y0))


def draw(directory, measured, row, name):
    """Writes DIRECTORY/NAME.png for a measure.Measured picture and its
    picture_rows.Row; returns the path; fails with one line when it cannot be written."""
    shown = measured.preview
    pixels, step = shown.blocks, shown.step
    limb, planet = measured.limb, measured.planet
    notes = [line for note in row.note.split("; ") if note for line in textwrap.wrap(note, NOTE_WIDTH)]
    band = BAND + max(len(notes) - NOTE_LINES, 0) * NOTE_LINE
    figure = plt.figure(figsize=(WIDTH, WIDTH + band), dpi=100)
    axes = figure.add_axes([0, 0, 1, WIDTH / (WIDTH + band)])
    extent = (-0.5, pixels.shape[1] * step - 0.5, pixels.shape[0] * step - 0.5, -0.5)
    low, high = np.percentile(pixels, [0.5, 99.8])
    axes.add_patch(plt.Rectangle((0, 0), 1, 1, color="black", transform=axes.transAxes, zorder=-1))
    axes.imshow(pixels, cmap="gray", extent=extent, vmin=low, vmax=high, interpolation="antialiased")
    # The disc fills the square: the Sun's box with a margin, whatever the
    # picture's own borders (beyond them stays black).
    half = limb.radius * (1 + MARGIN)
    axes.set_xlim(limb.x - half, limb.x + half)
    axes.set_ylim(limb.y + half, limb.y - half)
    axes.set_axis_off()
    axes.plot(*limb_line(limb), color="#00c8ff", linewidth=0.8)
    axes.plot([limb.x], [limb.y], "+", color="#00c8ff", markersize=10)
    for target in (axes, magnifier(axes, limb, shown, planet, (low, high))):
        target.add_patch(plt.Circle((planet.x, planet.y), planet.radius, fill=False, color="#ff3030",
                                       linewidth=1.0))
        target.plot([planet.x], [planet.y], "+", color="#ff3030", markersize=8)
    compass(figure, row.rotation, row.mirror)
    text(figure, 0.35, os.path.basename(measured.path), fontsize=13, weight="bold")
    text(figure, 0.62, "%s %s UTC   x %+.5f  y %+.5f solar radii   image up at %.3f\u00b0%s"
         % (row.instant.strftime("%Y-%m-%d"), clock.instant_text(row.instant), row.x, row.y, row.rotation,
            ", mirrored" if row.mirror else ""), fontsize=10)
    # The rms once refraction and the ellipse are out, as the row has it: the
    # picture's own circle would show a low Sun's flattening as scatter.
    text(figure, 0.84, "Sun r %.2f px at %.2f, %.2f (limb rms %.2f px, its shape taken out)   planet r %.2f px "
         "at %.2f, %.2f" % (limb.radius, limb.x, limb.y, row.limb_rms, planet.radius, planet.x, planet.y),
         fontsize=8.5)
    text(figure, 0.92, "\n".join(notes), fontsize=8.5, va="top", color="#a03000")
    return save(figure, directory, name)


def limb_line(limb):
    """Returns the (x, y) points of the Limb as it was fitted in the picture:
    its ellipse (a low Sun flattened by the air, a screen seen off its axis),
    or its circle when it has none."""
    angle = np.linspace(0, 2 * np.pi, 721)
    if limb.ellipse is None:
        return limb.x + limb.radius * np.cos(angle), limb.y + limb.radius * np.sin(angle)
    model = EllipseModel(limb.ellipse)
    radius = model.radius_at(angle)
    return model.params[0] + radius * np.cos(angle), model.params[1] + radius * np.sin(angle)


def text(figure, inches, words, **style):
    """Writes a line of the band above the picture, its baseline (or top)
    that many inches below the figure's top."""
    figure.text(0.02, 1 - inches / figure.get_figheight(), words, **style)


def save(figure, directory, name):
    """Writes the figure as DIRECTORY/NAME.png and closes it; returns the
    path; fails with one line when it cannot be written."""
    path = os.path.join(directory, name + ".png")
    try:
        os.makedirs(directory, exist_ok=True)
        figure.savefig(path, dpi=100, metadata={"Software": None})
    except OSError as error:
        raise UserError("cannot write %s: %s" % (path, error.strerror)) from None
    finally:
        plt.close(figure)
    return path


def refused(directory, path, reason, name, utc_offset=None):
    """Writes DIRECTORY/NAME.png for a picture that measure refused: the
    picture whole as far as it can be read, the reason in red above it and
    over it; returns the path; fails with one line when it cannot be written."""
    try:
        pixels = load_picture(path, utc_offset).pixels
    except ImageError:
        pixels = None
    figure = plt.figure(figsize=(WIDTH, WIDTH + BAND), dpi=100)
    axes = figure.add_axes([0, 0, 1, WIDTH / (WIDTH + BAND)])
    axes.set_axis_off()
    if pixels is not None:
        step = max(1, math.ceil(max(pixels.shape) / SIDE))
        blocks = block_means(pixels, step)
        low, high = np.percentile(blocks, [0.5, 99.8])
        axes.imshow(blocks, cmap="gray", vmin=low, vmax=high if high > low else low + 1, interpolation="antialiased",
                    extent=(-0.5, blocks.shape[1] * step - 0.5, blocks.shape[0] * step - 0.5, -0.5))
    else:
        axes.add_patch(plt.Rectangle((0, 0), 1, 1, color="#404040", transform=axes.transAxes))
        axes.text(0.5, 0.65, "no pixels could be read", color="white", ha="center", va="center", fontsize=16,
                  transform=axes.transAxes)
    # A red cross over the picture says at a glance that it gave no row.
    axes.plot([0, 1], [0, 1], [0, 1], [1, 0], color="#ff3030", linewidth=1.5, alpha=0.6, transform=axes.transAxes)
    text(figure, 0.35, os.path.basename(path) + ": refused, no row written", fontsize=13, weight="bold",
         color="#c00000")
    prefix = path + ": "
    why = reason[len(prefix):] if reason.startswith(prefix) else reason
    text(figure, 0.5, textwrap.fill(why, 100), fontsize=9.5, va="top", color="#a03000")
    return save(figure, directory, name)


def magnifier(axes, limb, shown, planet, levels):
    """Returns an inset showing the Preview's full pixels around the planet,
    in the corner of the shown square farthest from it."""
    right, below = planet.x < limb.x, planet.y < limb.y
    inset = axes.inset_axes([0.7 if right else 0.02, 0.02 if below else 0.7, 0.28, 0.28])
    half = 3 * planet.radius
    (x0, y0), (rows, cols) = shown.corner, shown.crop.shape
    inset.imshow(shown.crop, cmap="gray", extent=(x0 - 0.5, x0 + cols - 0.5, y0 + rows - 0.5, y0 - 0.5),
                 vmin=levels[0], vmax=levels[1], interpolation="nearest")
    inset.set_xlim(planet.x - half, planet.x + half)
    inset.set_ylim(planet.y + half, planet.y - half)
    inset.set_xticks([])
    inset.set_yticks([])
    for side in inset.spines.values():
        side.set_color("#ff3030")
    return inset


def compass(figure, angle, mirror):
    """Draws north and east arrows as they stand in the picture, in a small
    box at the top right beside the text."""
    # An inch square at the top right of the band.
    height = figure.get_figheight()
    box = figure.add_axes([1 - 1.1 / WIDTH, 1 - 1.1 / height, 1 / WIDTH, 1 / height])
    box.set_xlim(-1.9, 1.9)
    box.set_ylim(1.9, -1.9)
    box.set_aspect("equal")
    box.set_axis_off()
    for name, sky in (("N", (0.0, 1.0)), ("E", (1.0, 0.0))):
        tip = orientation.to_pixel(sky, (0.0, 0.0), 1.0, angle, mirror)
        box.annotate("", xy=tip, xytext=(0, 0), arrowprops=dict(arrowstyle="->", color="#c07000", linewidth=1.6))
        box.text(1.35 * tip[0], 1.35 * tip[1], name, color="#c07000", ha="center", va="center", fontsize=11,
                 weight="bold")
