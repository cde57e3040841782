"""Finds the Sun's centre and radius in a photograph from its whole limb.

A coarse circle comes from a threshold on block means. Along rays across the
limb, each radial profile is fitted with a model of the edge: a step with
the limb-darkened rise inside it (the brightness near the limb grows as the
square root of the depth, then linearly), blurred by a Gaussian, on a sky
that may slope. The half-intensity point of such an edge lies inside the
true limb by an amount that grows with the blur; the model's step does not.
A robust circle fit through the edge points drops what is not limb (the
planet or a cloud over it, a spot); rays that leave the frame are dropped
before it. The limb may be an ellipse (a screen seen off its axis, a tilted
camera, a Sun flattened by refraction): once the steepest falls give its
shape, the rays are laid across the ellipse, and an ellipse is fitted to the
same edge points as the circle: CircleModel and EllipseModel, each with its
estimate and residuals, fitted by the one robust fitter, fit_robust.
"""

import functools
import math
from dataclasses import dataclass, field

import numpy as np
from scipy import ndimage, optimize, special

from .. import combine
from ..errors import ImageError
from .pixels import block_means, otsu

COARSE_SIZE = 300          # block means a side for the coarse circle
MIN_RADIUS_PX = 20         # a smaller bright blob is not a Sun to measure
MIN_SHOWN = 0.5            # the part of the limb that must lie in the frame
STEP = 0.5                 # sample spacing along a ray, pixels
SHAPE_RAYS = 128           # rays whose median gives the edge's blur

# The robust fit of the limb's edge points: a point beyond CLIP_SIGMAS robust
# sigmas is not limb (a Gaussian edge loses 1 point in 2000 so, while the
# planet, a cloud or a spot on the limb lies far beyond), judged again for
# at most CLIP_ROUNDS rounds. The floors (pixels) of the soft-l1 scale and
# of the sigma keep a noiseless limb's points from all being clipped.
CLIP_SIGMAS = 3.5
CLIP_ROUNDS = 3
SOFT_SCALE_FLOOR = 0.02
SIGMA_FLOOR = 0.01


@dataclass
class Limb:
    """The fitted limb: centre (x right, y down, origin at the centre of the
    top-left pixel), radius, rms of the kept edge points, the fraction of the
    limb inside the frame, the edge's Gaussian blur and the levels of the sky
    and of the disc just inside the limb (the image's units)."""
    x: float
    y: float
    radius: float
    rms: float
    shown: float
    blur: float = 0.0
    points: int = 0
    sky: float = 0.0
    brightness: float = 0.0
    # The ellipse through the same points (EllipseModel's parameters) and
    # the kept edge points themselves (x, y arrays), for the shape to be
    # taken out once the picture's vertical is known.
    ellipse: tuple = None
    edge: tuple = field(default=None, repr=False)


def circle_algebraic(x, y):
    """Returns (x, y, r) of the least-squares circle x²+y²+Dx+Ey+F=0."""
    a = np.column_stack([x, y, np.ones_like(x)])
    d, e, f = np.linalg.lstsq(a, -(x * x + y * y), rcond=None)[0]
    cx, cy = -d / 2, -e / 2
    return cx, cy, np.sqrt(max(cx * cx + cy * cy - f, 0.0))


class CircleModel:
    """A circle of centre (x, y) and radius r, its parameters (x, y, r), for
    fit_robust beside EllipseModel: an estimate, the points' distances from
    it and their derivatives."""

    # The fewest points a robust fit may keep: two more than the parameters.
    min_points = 5

    def __init__(self, params=None):
        self.params = None if params is None else np.asarray(params, dtype=float)

    def estimate(self, x, y):
        """Sets and returns the parameters of the algebraic fit (circle_algebraic)."""
        self.params = np.array(circle_algebraic(x, y), dtype=float)
        return self.params

    def residuals(self, x, y, params=None):
        """Returns the distances of the points from the circle, pixels."""
        p = self.params if params is None else params
        return np.hypot(x - p[0], y - p[1]) - p[2]

    def jacobian(self, x, y, params):
        """Returns the residuals' derivatives by the parameters."""
        p = params
        d = np.maximum(np.hypot(x - p[0], y - p[1]), 1e-12)
        return np.column_stack([-(x - p[0]) / d, -(y - p[1]) / d, -np.ones_like(x)])


def circle_robust(x, y, start):
    """Returns (x, y, r, kept mask, rms) of the circle fitted by fit_robust
    from start; fails with ImageError when too few points stay."""
    model = CircleModel()
    kept, rms = fit_robust(model, x, y, start)
    return model.params[0], model.params[1], model.params[2], kept, rms


class EllipseModel:
    """An ellipse near a circle: the points p with |S (p - c)| = r, where c =
    (x, y) is the centre and S = [[1 + s1, s2], [s2, 1 - s1]]. Its parameters
    (x, y, r, s1, s2) have no singularity at the circle, as axes and an angle
    would. With m = hypot(s1, s2) the semi-axes are r / (1 - m) and r / (1 +
    m), the short one at half the angle of (s1, s2) in the picture's pixels;
    c + S (p - c) / (1 - m) makes it the circle of the long semi-axis."""

    # The fewest points a robust fit may keep: three more than the parameters.
    min_points = 8

    def __init__(self, params=None):
        self.params = None if params is None else np.asarray(params, dtype=float)

    def estimate(self, x, y):
        """Sets and returns the parameters of the algebraic fit x² + y² + G
        (x² - y²) + 2 H x y + D x + E y + F = 0; fails with ImageError when
        the points lie on no ellipse."""
        a = np.column_stack([x * x - y * y, 2 * x * y, x, y, np.ones_like(x)])
        g, h, d, e, f = np.linalg.lstsq(a, -(x * x + y * y), rcond=None)[0]
        q = np.array([[1 + g, h], [h, 1 - g]])
        values, vectors = np.linalg.eigh(q)
        if values[0] <= 0:
            raise ImageError("no limb found that an ellipse fits")
        c = np.linalg.solve(q, [-d / 2, -e / 2])
        level = float(c @ q @ c - f)
        if level <= 0:
            raise ImageError("no limb found that an ellipse fits")
        root = vectors @ np.diag(np.sqrt(values)) @ vectors.T
        norm = np.trace(root) / 2          # S has a trace of 2
        s = root / norm
        self.params = np.array([c[0], c[1], math.sqrt(level) / norm, (s[0, 0] - s[1, 1]) / 2, s[0, 1]])
        return self.params

    @staticmethod
    def matrix(params):
        """Returns S of the parameters."""
        return np.array([[1 + params[3], params[4]], [params[4], 1 - params[3]]])

    def residuals(self, x, y, params=None):
        """Returns the distances of the points from the ellipse, pixels
        (Sampson's first-order distance: the level over its gradient)."""
        p = self.params if params is None else params
        dx, dy = x - p[0], y - p[1]
        ux, uy = (1 + p[3]) * dx + p[4] * dy, p[4] * dx + (1 - p[3]) * dy
        n = np.maximum(np.hypot(ux, uy), 1e-12)
        gx, gy = ((1 + p[3]) * ux + p[4] * uy) / n, (p[4] * ux + (1 - p[3]) * uy) / n
        return (n - p[2]) / np.maximum(np.hypot(gx, gy), 1e-12)

    def jacobian(self, x, y, params):
        """Returns the residuals' derivatives by the parameters, the
        gradient's own change left out (it is of the order of the residuals)."""
        p = params
        dx, dy = x - p[0], y - p[1]
        ux, uy = (1 + p[3]) * dx + p[4] * dy, p[4] * dx + (1 - p[3]) * dy
        n = np.maximum(np.hypot(ux, uy), 1e-12)
        gx, gy = ((1 + p[3]) * ux + p[4] * uy) / n, (p[4] * ux + (1 - p[3]) * uy) / n
        g = np.maximum(np.hypot(gx, gy), 1e-12)
        return np.column_stack([-gx / g, -gy / g, -1 / g, (ux * dx - uy * dy) / (n * g),
                                (ux * dy + uy * dx) / (n * g)])

    def radius_at(self, angle):
        """Returns the distance from the centre to the ellipse along the
        directions at the angles (radians, x right towards y down)."""
        s = self.matrix(self.params)
        ux = s[0, 0] * np.cos(angle) + s[0, 1] * np.sin(angle)
        uy = s[1, 0] * np.cos(angle) + s[1, 1] * np.sin(angle)
        return self.params[2] / np.hypot(ux, uy)

    def axes(self):
        """Returns (short over long axis, the short axis's direction in the
        picture in radians from x right towards y down, the long semi-axis);
        fails with ImageError for a fit that is no ellipse near a circle."""
        m = math.hypot(self.params[3], self.params[4])
        if not m < 0.5 or not self.params[2] > 0:
            raise ImageError("no limb found that an ellipse fits")
        return (1 - m) / (1 + m), 0.5 * math.atan2(self.params[4], self.params[3]), self.params[2] / (1 - m)

    def to_circle(self, x, y):
        """Returns the points mapped by the affine map that makes the ellipse
        the circle of its long semi-axis, about its centre."""
        p = self.params
        m = math.hypot(p[3], p[4])
        dx, dy = np.asarray(x) - p[0], np.asarray(y) - p[1]
        return (p[0] + ((1 + p[3]) * dx + p[4] * dy) / (1 - m), p[1] + (p[4] * dx + (1 - p[3]) * dy) / (1 - m))


def fit_robust(model, x, y, start=None):
    """Returns (kept mask, rms) of the model (CircleModel, EllipseModel: an
    estimate, residuals and their jacobian) fitted to the points, the points
    far off it dropped: a soft-l1 fit from start (else the model's
    estimate), then plain least squares on the points within CLIP_SIGMAS
    robust sigmas, until the kept ones stay the same; the model's parameters
    are set to the last fit. Fails with ImageError when fewer than the
    model's min_points stay."""
    p = np.asarray(model.estimate(x, y) if start is None else start, dtype=float)
    res = model.residuals(x, y, p)
    scale = max(combine.robust_sigma(res), SOFT_SCALE_FLOOR)
    p = optimize.least_squares(lambda q: model.residuals(x, y, q), p, jac=lambda q: model.jacobian(x, y, q),
                               loss="soft_l1", f_scale=scale).x
    kept = np.ones(len(x), dtype=bool)
    for round in range(CLIP_ROUNDS):
        res = model.residuals(x, y, p)
        sigma = max(combine.robust_sigma(res[kept], about=0.0), SIGMA_FLOOR)
        before, kept = kept, np.abs(res) < CLIP_SIGMAS * sigma
        if kept.sum() < model.min_points:
            raise ImageError("too few points on the limb")
        if round and np.array_equal(kept, before):
            break
        xs, ys = x[kept], y[kept]
        p = optimize.least_squares(lambda q: model.residuals(xs, ys, q), p, jac=lambda q: model.jacobian(xs, ys, q)).x
    model.params = p
    res = model.residuals(x[kept], y[kept])
    return kept, float(np.sqrt(np.mean(res * res)))


def fit_plain(model, x, y):
    """Returns the rms and the standard errors of the parameters of the
    model fitted by least squares to the points from its parameters; the
    parameters are set to the fit."""
    fit = optimize.least_squares(lambda q: model.residuals(x, y, q), model.params, jac=lambda q: model.jacobian(x, y, q))
    model.params = fit.x
    rms = float(np.sqrt(np.mean(fit.fun ** 2)))
    try:
        variances = np.diag(np.linalg.inv(fit.jac.T @ fit.jac))
    except np.linalg.LinAlgError:
        variances = np.full(len(fit.x), np.inf)
    # A singular fit can leave a variance below zero: its error is unknown.
    return rms, np.where(variances >= 0, np.sqrt(np.abs(variances)), np.inf) * rms


def circle_plain(x, y, start):
    """Returns (x, y, r, rms) of the least-squares circle through the points."""
    def residuals(p):
        return np.hypot(x - p[0], y - p[1]) - p[2]
    fit = optimize.least_squares(residuals, np.asarray(start, dtype=float))
    return fit.x[0], fit.x[1], fit.x[2], float(np.sqrt(np.mean(fit.fun ** 2)))


def circle_errors(x, y, centre):
    """Returns the standard errors (centre's x and y as their rms, radius)
    in pixels of the least-squares circle of the centre (x, y, r) through the
    points, from its covariance scaled by the residuals' variance."""
    dx, dy = x - centre[0], y - centre[1]
    d = np.maximum(np.hypot(dx, dy), 1e-12)
    jacobian = np.column_stack([-dx / d, -dy / d, -np.ones_like(d)])
    residuals = d - centre[2]
    try:
        covariance = np.linalg.inv(jacobian.T @ jacobian) * float(residuals @ residuals) / max(len(d) - 3, 1)
    except np.linalg.LinAlgError:
        return float("inf"), float("inf")
    variances = np.diag(covariance)
    if not (np.all(np.isfinite(variances)) and np.all(variances >= 0)):
        return float("inf"), float("inf")
    return float(np.sqrt((variances[0] + variances[1]) / 2)), float(np.sqrt(variances[2]))


def shown_fraction(cx, cy, r, width, height):
    """Returns the fraction of the circle that lies inside the frame."""
    angle = np.linspace(0, 2 * np.pi, 3600, endpoint=False)
    x, y = cx + r * np.cos(angle), cy + r * np.sin(angle)
    return float(np.mean((x >= 0) & (x <= width - 1) & (y >= 0) & (y <= height - 1)))


def refuse_cut(shown):
    """Fails with ImageError when less than MIN_SHOWN of the limb lies in the frame."""
    if shown < MIN_SHOWN:
        raise ImageError("less than half of the Sun's limb is inside the frame (%.0f %%)" % (100 * shown))


def coarse_circle(pixels):
    """Returns (x, y, r, block size, threshold) of the bright disc from a
    threshold on block means; fails with ImageError on a dark or a burnt-out
    frame."""
    h, w = pixels.shape
    if min(h, w) < 8:
        raise ImageError("the picture is too small to show the Sun")
    # Blocks of a long strip would not fit across it: their side is its width at most.
    size = max(1, min(max(h, w) // COARSE_SIZE, min(h, w) // 8))
    small = block_means(pixels, size)
    top = float(small.max())
    if top <= float(small.min()):
        raise ImageError("no Sun in the frame: the whole frame is at one level, dark or burnt out" if top > 0
                         else "no Sun in the frame: it is black")
    if np.mean(small >= top) > 0.3:
        raise ImageError("burnt out: most of the frame is at its brightest value")
    threshold = otsu(small)
    bright = small > threshold
    dark_part, bright_part = small[~bright], small[bright]
    # The noise from neighbour differences, which the disc's shape hardly enters.
    noise = combine.robust_sigma(np.diff(small, axis=1), about=0.0) / np.sqrt(2) + 1e-9 * top
    if dark_part.size < 0.005 * small.size:
        raise ImageError("burnt out: no dark sky around the Sun")
    if bright_part.size < 0.001 * small.size or np.median(bright_part) - np.median(dark_part) < 20 * noise:
        raise ImageError("no Sun in the frame: no bright disc stands out of the sky")
    labels, count = ndimage.label(bright)
    biggest = 1 + np.argmax(ndimage.sum_labels(bright, labels, np.arange(1, count + 1)))
    disc = ndimage.binary_fill_holes(labels == biggest)
    edge = disc & ~ndimage.binary_erosion(disc)
    edge[[0, -1], :] = False
    edge[:, [0, -1]] = False
    rows, cols = np.nonzero(edge)
    if len(rows) < 8:
        raise ImageError("no Sun in the frame: no limb found")
    x, y = (cols + 0.5) * size - 0.5, (rows + 0.5) * size - 0.5
    # A cloud or the planet at the limb bites into the blob: its border there is dropped.
    cx, cy, r, _, _ = circle_robust(x, y, np.array(circle_algebraic(x, y)))
    # A straight or ragged border (a gradient, a checkerboard) fits a circle
    # far larger than the frame, whose radial profile below would not fit in
    # memory: no Sun there.
    if not (np.isfinite([cx, cy, r]).all() and r < np.hypot(h, w) and abs(cx - w / 2) < w + r and abs(cy - h / 2) < h + r):
        raise ImageError("no Sun in the frame: the bright part is not a disc")
    # A strongly darkened limb lies below the threshold: the radius is where
    # the mean radial profile falls most steeply.
    distance = np.hypot(((np.arange(small.shape[1]) + 0.5) * size - 0.5)[None, :] - cx,
                        ((np.arange(small.shape[0]) + 0.5) * size - 0.5)[:, None] - cy)
    bins = np.minimum(np.floor(distance / (0.5 * size)).astype(int), int(1.3 * r / (0.5 * size)) + 2).ravel()
    counts = np.bincount(bins)
    profile = np.bincount(bins, small.ravel()) / np.maximum(counts, 1)
    lo, hi = int(0.7 * r / (0.5 * size)), min(int(1.3 * r / (0.5 * size)), len(profile) - 2)
    if hi - lo > 4 and counts[lo:hi + 1].min() > 0:
        fall = -np.gradient(ndimage.gaussian_filter1d(profile[lo:hi + 1], 1.0))
        r = (lo + np.argmax(fall) + 0.5) * 0.5 * size
    if r < MIN_RADIUS_PX:
        raise ImageError("no Sun in the frame: the bright blob is %.0f pixels across" % (2 * r))
    return cx, cy, r, size, threshold


def sample_rays(pixels, cx, cy, r, offsets, count):
    """Returns (angles, profiles, valid) of rays across the circle: each
    profile the bilinear samples at radius r + offsets (r a number, or one a
    ray to follow an ellipse), valid where all of them lie inside the frame."""
    h, w = pixels.shape
    angle = np.linspace(0, 2 * np.pi, count, endpoint=False)
    radius = np.asarray(r, dtype=float)[..., None] + offsets[None, :]
    x = cx + radius * np.cos(angle)[:, None]
    y = cy + radius * np.sin(angle)[:, None]
    valid = (x.min(1) >= 0) & (x.max(1) <= w - 1) & (y.min(1) >= 0) & (y.max(1) <= h - 1)
    profiles = np.zeros(x.shape)
    if valid.any():
        profiles[valid] = ndimage.map_coordinates(pixels, [y[valid].ravel(), x[valid].ravel()], order=1,
                                                  mode="nearest", prefilter=False).reshape(-1, len(offsets))
    return angle, profiles, valid


def steepest_edges(profiles, offsets):
    """Returns the offset of the steepest fall of each smoothed profile, to a
    fraction of a sample (the parabola through the three around it)."""
    slope = -np.gradient(ndimage.gaussian_filter1d(profiles, 1.5, axis=1), axis=1)
    i = np.clip(np.argmax(slope, axis=1), 1, slope.shape[1] - 2)
    rows = np.arange(len(i))
    a, b, c = slope[rows, i - 1], slope[rows, i], slope[rows, i + 1]
    denominator = a - 2 * b + c
    shift = np.where(denominator < 0, 0.5 * (a - c) / np.where(denominator < 0, denominator, -1), 0.0)
    return offsets[0] + (i + np.clip(shift, -1, 1)) * (offsets[1] - offsets[0])


@functools.cache
def sqrt_edge():
    """Returns the tables (t, h, h') of h(t) = E[sqrt(max(t + Z, 0))] for a
    standard normal Z: the blurred square-root rise of the limb."""
    t = np.linspace(-10.0, 30.0, 8001)
    d, _ = special.pbdv(-1.5, -t)
    h = special.gamma(1.5) / np.sqrt(2 * np.pi) * np.exp(-t * t / 4) * d
    return t, h, np.gradient(h, t)


def edge_basis(s, edge, sigma, by_sigma=True):
    """Returns the three edge shapes at the ray offsets s for an edge at
    offset edge blurred by sigma (step, square-root and linear rise inside)
    and their derivatives by edge and (unless not wanted, then None) by
    sigma: arrays (3, ...)."""
    t = (edge - s) / sigma
    table_t, table_h, table_dh = sqrt_edge()
    big = t > table_t[-1]
    tb = np.where(big, t, 1.0)
    # Beyond the table, the series of E[sqrt(t + Z)] in 1/t².
    h = np.where(big, np.sqrt(np.abs(tb)) * (1 - 1 / (8 * tb * tb) - 15 / (128 * tb ** 4)),
                 np.interp(t, table_t, table_h))
    dh = np.where(big, 0.5 / np.sqrt(np.abs(tb)), np.interp(t, table_t, table_dh))
    phi = np.exp(-0.5 * t * t) * (1 / np.sqrt(2 * np.pi))
    cdf = special.ndtr(t)
    root = np.sqrt(sigma)
    shapes = np.stack([cdf, root * h, (edge - s) * cdf + sigma * phi])
    by_edge = np.stack([phi / sigma, root * dh / sigma, cdf])
    if not by_sigma:
        return shapes, by_edge, None
    return shapes, by_edge, np.stack([-phi * t / sigma, h / (2 * root) - root * dh * t / sigma, phi])


def fit_edges(profiles, s, sigma, rise, free_sigma=False, iterations=20):
    """Fits each profile with sky + slope·s + A·(step + k1·sqrt + k2·linear),
    the rise (k1, k2) held, by damped Gauss-Newton, all rays at once; the
    blur sigma is held too unless free_sigma. Returns (parameters (n, 4 or
    5): edge, sky, slope, A[, sigma]; rms residual per ray)."""
    n = len(profiles)
    k = np.array([1.0, rise[0], rise[1]])[:, None, None]
    sky = profiles[:, -3:].mean(1)
    amplitude = np.maximum(profiles[:, :3].mean(1) - sky, 1e-9)
    p = np.column_stack([np.zeros(n), sky, np.zeros(n), amplitude] + ([np.full(n, sigma)] if free_sigma else []))
    held = np.full(n, float(sigma))

    def model(p, rows):
        sg = np.clip(p[:, 4], 0.05, None) if free_sigma else held[rows]
        shapes, by_edge, by_sigma = edge_basis(s[None, :], p[:, :1], sg[:, None], free_sigma)
        shape = (k * shapes).sum(0)
        a = p[:, 3:4]
        f = p[:, 1:2] + p[:, 2:3] * s[None, :] + a * shape
        columns = [a * (k * by_edge).sum(0), np.ones_like(f), np.broadcast_to(s, f.shape), shape]
        if free_sigma:
            columns.append(a * (k * by_sigma).sum(0))
        return f, np.stack(columns, axis=-1)

    damping = np.full(n, 1e-3)
    f, jac = model(p, np.arange(n))
    cost = ((f - profiles) ** 2).sum(1)
    active = np.arange(n)
    for _ in range(iterations):
        jt = jac[active].transpose(0, 2, 1)
        jtj = jt @ jac[active]
        jtr = (jt @ (profiles[active] - f[active])[:, :, None])[:, :, 0]
        diag = np.diagonal(jtj, axis1=1, axis2=2)
        a = jtj + (damping[active, None] * (diag + 1e-12))[:, :, None] * np.eye(jtj.shape[1])[None]
        try:
            step = np.linalg.solve(a, jtr[:, :, None])[:, :, 0]
        except np.linalg.LinAlgError:
            break
        trial = p[active] + step
        f_new, jac_new = model(trial, active)
        cost_new = ((f_new - profiles[active]) ** 2).sum(1)
        better = np.isfinite(cost_new) & (cost_new < cost[active])
        moved = active[better]
        p[moved], f[moved], jac[moved], cost[moved] = trial[better], f_new[better], jac_new[better], cost_new[better]
        damping[active] = np.where(better, damping[active] / 3, damping[active] * 4)
        # A ray is done once its edge moves by less than a ten-thousandth of a pixel.
        active = active[~better | (np.abs(step[:, 0]) > 1e-4)]
        if len(active) == 0:
            break
    return p, np.sqrt(cost / len(s))


def limb_rise(pixels, cx, cy, r, sky, depth, count):
    """Returns (k1, k2): the disc's rise inside the limb per square root of a
    pixel and per pixel of depth, relative to the step at the limb. The
    median over rays at each depth (which drops the planet, spots and a
    cloud, and evens out a tilt) from depth pixels to a third of the radius
    inside the limb is fitted with I = c0 + c1 mu + c2 mu² + c3 mu³; near the
    limb mu² = 2d/r."""
    mean = float(np.mean(r))    # r may be one radius a ray, along an ellipse
    d = np.linspace(depth, max(0.35 * mean, depth + 20), 120)
    _, profiles, valid = sample_rays(pixels, cx, cy, r, -d, count)
    if valid.sum() < 8:
        return 0.0, 0.0
    level = np.median(profiles[valid], axis=0)
    r = mean
    mu = np.sqrt(2 * d / r - (d / r) ** 2)
    # Depths where the disc is burnt out (clipped at the top) say nothing of its rise.
    unclipped = level < 0.98 * profiles[valid].max()
    if unclipped.sum() >= 20:
        mu, level = mu[unclipped], level[unclipped]
    c = np.polynomial.polynomial.polyfit(mu, level, 3)
    step = c[0] - sky
    if step <= 0:
        return 0.0, 0.0
    return float(c[1] * np.sqrt(2 / r) / step), float(2 * c[2] / r / step)


def darkening(pixels, limb, count=256):
    """Returns (the limb's light over the centre's, the bow) of the disc's
    median radial profile above the sky, from beyond the limb's blur to the
    centre: a quadratic in 1 - mu fitted to it gives the light at the limb
    (mu = 0), and the bow is the light at mu = 0.5 above the line from the
    limb to the centre, as a share of the rise (0 for a linear law, above
    for a profile bowed upwards); (nan, nan) without enough rays."""
    low = min(math.sqrt(2 * (3 * limb.blur + 4) / limb.radius), 0.5)
    mu = np.linspace(low, 1.0, 60)
    depth = limb.radius * (1 - np.sqrt(1 - mu * mu))
    _, profiles, valid = sample_rays(pixels, limb.x, limb.y, limb.radius, -depth, count)
    if valid.sum() < 8:
        return float("nan"), float("nan")
    level = np.median(profiles[valid], axis=0) - limb.sky
    c = np.polynomial.polynomial.polyfit(1 - mu, level, 2)
    rise = -(c[1] + c[2])
    if not c[0] > 0 or rise == 0:
        return float("nan"), float("nan")
    return float((c[0] - rise) / c[0]), float(0.25 * c[2] / -rise)


def fit_limb(pixels):
    """Returns the Limb of the Sun in the brightness plane; fails with
    ImageError (no Sun, a burnt-out frame, less than half of the limb in the
    frame, no limb that a circle fits)."""
    pixels = np.asarray(pixels)
    h, w = pixels.shape
    cx, cy, r, size, _ = coarse_circle(pixels)
    refuse_cut(shown_fraction(cx, cy, r, w, h))
    count = int(np.clip(2 * np.pi * r / 6, 256, 1024))

    # Steepest fall along wide rays: the limb to within a pixel. Wide enough
    # for an ellipse of axis ratio 0.92 about the coarse circle, at twice the
    # spacing: the edge model places the limb later.
    reach = 2.5 * size + 8 + 0.04 * r
    offsets = np.arange(-reach, reach + STEP, 2 * STEP)
    shape, radii = EllipseModel(), r
    # The rays from here on lie across the ellipse that these points follow;
    # a strong one is found again along its own rays.
    for _ in range(2):
        angle, profiles, valid = sample_rays(pixels, cx, cy, radii, offsets, count)
        if valid.sum() < 20:
            raise ImageError("less than half of the Sun's limb is inside the frame")
        edges = steepest_edges(profiles[valid], offsets)
        along = np.broadcast_to(radii, angle.shape)[valid] + edges
        px, py = cx + along * np.cos(angle[valid]), cy + along * np.sin(angle[valid])
        fit_robust(shape, px, py, shape.params if shape.params is not None else [cx, cy, r, 0.0, 0.0])
        cx, cy = shape.params[:2]
        radii = shape.radius_at(angle)
        if np.ptp(radii) < reach / 2:
            break
        reach = 2.5 * size + 8
        offsets = np.arange(-reach, reach + STEP / 2, STEP)

    # The edge model. The disc's rise inside the limb comes from the whole
    # disc (in a window of a few pixels it trades against the edge's place);
    # the blur from a few rays with it free; then on every ray only the edge
    # and the levels move.
    sky = float(np.median(profiles[valid, -4:]))
    reach = 14.0
    rise = limb_rise(pixels, cx, cy, radii, sky, 10.0, count)
    for rays in (SHAPE_RAYS // 2, SHAPE_RAYS):
        offsets = np.arange(-reach, reach + STEP / 2, STEP)
        angle, profiles, valid = sample_rays(pixels, cx, cy, radii, offsets, count)
        some = np.flatnonzero(valid)[::max(1, int(valid.sum()) // rays)]
        p, _ = fit_edges(profiles[some], offsets, 1.5, rise, free_sigma=True, iterations=12)
        good = (p[:, 3] > 0) & (np.abs(p[:, 0]) < reach / 2) & (p[:, 4] > 0.05) & (p[:, 4] < reach / 3)
        if good.sum() < 10:
            raise ImageError("no limb found that a circle fits")
        sigma = float(np.median(p[good, 4]))
        if rays < SHAPE_RAYS:
            # The window: wide enough for the blurred edge, narrow enough
            # for the model of the disc's rise inside it.
            reach = float(np.clip(4 * sigma + 6, 8, 40))
            if 3 * sigma + 4 > 10:       # the rise from beyond the blur
                rise = limb_rise(pixels, cx, cy, radii, sky, 3 * sigma + 4, count)
    q, rms_profile = fit_edges(profiles[valid], offsets, sigma, rise, iterations=8)
    good = ((q[:, 3] > 0) & (np.abs(q[:, 0]) < reach - 2 * sigma - 1) & np.isfinite(q[:, 0])
            & (rms_profile < 5 * np.median(rms_profile) + 1e-12))
    if good.sum() < 20:
        raise ImageError("no limb found that a circle fits")
    theta = angle[valid][good]
    along = radii[valid][good] + q[good, 0]
    px, py = cx + along * np.cos(theta), cy + along * np.sin(theta)
    # The ellipse drops what is not limb; the circle goes through what it keeps.
    kept, _ = fit_robust(shape, px, py, shape.params)
    px, py = px[kept], py[kept]
    cx, cy, r, rms = circle_plain(px, py, shape.params[:3])
    levels = q[good][kept]
    shown = shown_fraction(cx, cy, r, w, h)
    refuse_cut(shown)
    sky = float(np.median(levels[:, 1]))
    return Limb(float(cx), float(cy), float(r), rms, shown, blur=sigma, points=int(kept.sum()), sky=sky,
                brightness=sky + float(np.median(levels[:, 3])), ellipse=tuple(float(v) for v in shape.params),
                edge=(px, py))
