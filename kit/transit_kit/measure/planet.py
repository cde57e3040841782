"""Finds the planet: the one black disc of the expected size on the Sun.

The picture is divided by a smooth model of the limb-darkened disc (a
polynomial in mu and a quadratic tilt across it) and by the median of tiles
a few planet radii wide (what a cloud or the model leaves) to give the
relative brightness, whose deficit is smoothed and cut at half the depth a
black disc of the expected radius would have. A candidate must carry the deficit of
that disc (the deficit is not changed by blur) and reach its depth: a
sunspot of the same deficit is grey and spread out, so it stays shallower.
The centre then comes from a fit of a blurred black disc against the local
brightness of the Sun around it, not from a centroid.
"""

import math
from dataclasses import dataclass

import numpy as np
from scipy import ndimage, optimize, special

from .. import combine
from ..errors import ImageError
from .pixels import block_means

MODEL_POINTS = 20000     # disc pixels that the brightness model is fitted on

# A planet smaller than this radius (pixels) is a few noisy pixels: its
# deficit is hardly above the noise, a spot of noise may be taken for it,
# and with its blur and contrast held its fit states too small an error (a
# phone's JPEG of Mercury 0.87 px in radius came out up to 0.0012 solar
# radii off, 3.4 times its stated error). It is refused.
MIN_PLANET_PX = 1.0

# A candidate's smoothed deficit must reach this share of the depth a black
# disc of the expected radius has at the blur: noise and the blocks'
# sampling take a little off a black disc's peak, while a sunspot of the
# same deficit, grey and spread out, stays shallower.
DEPTH_SHARE = 0.75

# The radius of a disc carrying a candidate's deficit, over the expected
# radius: a factor 4/3 either way allows for the noise in the ring's level
# and a cloud; Mercury's disc is a fifth of Venus's, so neither is taken for
# the other.
SIZE_RANGE = (0.75, 1.33)

# The deepest candidates of the right size that are fitted; more are spots.
MAX_CANDIDATES = 4

# A fitted disc whose edge is resolved is the planet when its blackness is
# within this share of black (a sunspot's umbra lets a fifth or more of the
# light through) and its radius within this share of the expected one.
BLACKNESS_TOLERANCE = 0.15
RADIUS_TOLERANCE = 0.25

# A candidate at the limb that carries the deficit of a disc of this share
# of the planet's radius (a tenth of its area) is the planet cut by the limb.
AT_LIMB_SHARE = 0.3

# A notch just inside the limb is the planet when it is darker than this
# share of the ring around it (the limb's darkening changes slowly along the
# ring; a black disc is far below it) along an arc of these planet radii: a
# chord of the planet's disc is at most its diameter, blurred a little
# longer; shorter is noise, longer a cloud or the picture's edge.
NOTCH_DARKNESS = 0.6
NOTCH_ARC = (0.5, 2.2)


@dataclass(frozen=True)
class Candidate:
    """A dark place on the disc: its deficit's centroid (pixels), the radius
    of a black disc carrying its deficit, its smoothed deficit's peak and
    the peak a black disc of the expected radius would have there, and
    whether its edge would merge with the limb's."""
    x: float
    y: float
    deficit_radius: float
    depth: float
    expected_depth: float
    near_limb: bool

    def deep(self):
        """Returns whether it reaches DEPTH_SHARE of a black disc's depth."""
        return self.depth > DEPTH_SHARE * self.expected_depth

    def sized(self, radius):
        """Returns whether it is away from the limb and carries the deficit of
        a disc within SIZE_RANGE of the radius."""
        return not self.near_limb and SIZE_RANGE[0] < self.deficit_radius / radius < SIZE_RANGE[1]


@dataclass
class Planet:
    """The planet's centre (pixels: x right, y down from the centre of the
    top-left pixel), its fitted radius and blur, the fit's rms relative to
    the disc's brightness and the standard error of each of x and y, pixels,
    from the fit's covariance scaled by its residuals."""
    x: float
    y: float
    radius: float
    blur: float = 0.0
    rms: float = 0.0
    error: float = 0.0


def disc_terms(x, y, limb):
    """Returns the design matrix of the disc model at (x, y): powers of mu
    and a quadratic tilt across the disc."""
    dx, dy = (x - limb.x) / limb.radius, (y - limb.y) / limb.radius
    mu = np.sqrt(np.clip(1 - dx * dx - dy * dy, 0, None))
    return np.stack([np.ones_like(mu), mu, mu * mu, mu ** 3, dx, dy, dx * dx, dx * dy, dy * dy], axis=-1)


def disc_model(x, y, limb, c):
    """Returns the disc model with the coefficients c at (x, y), which may be
    a row and a column that broadcast to the plane."""
    dx, dy = (x - limb.x) / limb.radius, (y - limb.y) / limb.radius
    mu = np.sqrt(np.clip(1 - (dx * dx + dy * dy), 0, None))
    return c[0] + mu * (c[1] + mu * (c[2] + mu * c[3])) + dx * (c[4] + c[6] * dx) + dy * (c[5] + c[7] * dx + c[8] * dy)


def fit_disc(values, x, y, limb):
    """Returns the coefficients of the disc model fitted to the values at
    (x, y), the dark features (planet, spots) clipped out."""
    terms = disc_terms(x, y, limb)
    keep = np.ones(len(values), dtype=bool)
    for _ in range(3):
        coefficients = np.linalg.lstsq(terms[keep], values[keep], rcond=None)[0]
        residual = values - terms @ coefficients
        spread = combine.robust_sigma(residual[keep], about=0.0) + 1e-12
        keep = np.abs(residual) < 3 * spread
    return coefficients


def blurred_disc(rho, radius, blur):
    """Returns the fraction of light a black disc of the radius, blurred by a
    Gaussian, takes away at the distances rho from its centre (a
    noncentral chi-square distribution with two degrees of freedom)."""
    grid = np.linspace(0, rho.max() + 1e-9, 256)
    profile = special.chndtr((radius / blur) ** 2, 2, (grid / blur) ** 2)
    return np.interp(rho, grid, profile)


def local_level(relative, tile):
    """Returns the relative brightness around each place, what a cloud or a
    model's fault leaves: the medians of tiles (of 4 times the planet's
    radius or more, so that the planet hardly moves them), interpolated."""
    step = max(1, tile // 8)
    coarse = block_means(np.nan_to_num(relative, nan=-1.0), step)
    coarse[coarse < 0] = np.nan           # blocks that reach beyond the disc
    n = tile // step
    h, w = coarse.shape[0] // n, coarse.shape[1] // n
    if h < 1 or w < 1:
        return np.ones_like(relative)
    # The median of each tile's blocks on the disc: sorted, the blanks (NaN) go last.
    tiles = np.sort(coarse[:h * n, :w * n].reshape(h, n, w, n).transpose(0, 2, 1, 3).reshape(h, w, n * n), axis=2)
    valid = np.isfinite(tiles).sum(axis=2)
    low = np.take_along_axis(tiles, np.maximum(valid - 1, 0)[:, :, None] // 2, axis=2)[:, :, 0]
    high = np.take_along_axis(tiles, np.maximum(valid, 1)[:, :, None] // 2, axis=2)[:, :, 0]
    medians = np.where(valid > 0, (low + high) / 2, np.nan)
    medians = np.where(np.isfinite(medians), medians, 1.0).astype(relative.dtype)
    return linear_up(linear_up(medians, relative.shape[0], n * step, 0), relative.shape[1], n * step, 1)


def linear_up(grid, size, factor, axis):
    """Returns the grid of tile values interpolated linearly to size places
    along the axis, each tile factor places wide (held beyond the ends)."""
    place = np.clip((np.arange(size) + 0.5) / factor - 0.5, 0, grid.shape[axis] - 1)
    low = np.minimum(place.astype(int), grid.shape[axis] - 2) if grid.shape[axis] > 1 else np.zeros(size, int)
    high = np.minimum(low + 1, grid.shape[axis] - 1)
    weight = place - low
    shape = [1, 1]
    shape[axis] = size
    weight = weight.reshape(shape)
    return np.take(grid, low, axis=axis) * (1 - weight) + np.take(grid, high, axis=axis) * weight


def touches_limb(pixels, limb, radius):
    """Returns whether a black notch of the planet's size sits just inside
    the limb: an arc of NOTCH_ARC planet radii, darker than NOTCH_DARKNESS
    of the ring around it."""
    h, w = pixels.shape
    depth = 2 * limb.blur + 2
    count = int(2 * np.pi * limb.radius)
    angle = np.linspace(0, 2 * np.pi, count, endpoint=False)
    ring = []
    for rho in (limb.radius - depth, limb.radius - depth - radius / 2):
        x, y = limb.x + rho * np.cos(angle), limb.y + rho * np.sin(angle)
        values = ndimage.map_coordinates(pixels, [y, x], order=1, mode="nearest")
        ring.append(np.where((x >= 0) & (x <= w - 1) & (y >= 0) & (y <= h - 1), values, np.nan))
    ring = np.nanmean(ring, axis=0) if np.isfinite(ring).any() else ring[0]
    around = ndimage.median_filter(np.nan_to_num(ring, nan=0.0), size=max(count // 8, 3), mode="wrap")
    dark = np.nan_to_num(ring, nan=np.inf) < NOTCH_DARKNESS * around
    if dark.all() or not dark.any():
        return False
    dark = np.roll(dark, -int(np.argmin(dark)))       # start outside a dark arc
    edges = np.flatnonzero(np.diff(np.concatenate([[0], dark.astype(int), [0]])))
    runs = edges[1::2] - edges[::2]
    return bool(np.any((runs >= NOTCH_ARC[0] * radius) & (runs <= NOTCH_ARC[1] * radius)))


def candidates(pixels, limb, radius, block):
    """Returns the disc model's coefficients and the dark Candidates; fails
    with ImageError on a Sun too small to search."""
    # Only the blocks over the disc; single precision is plenty for finding
    # the candidates, and halves the traffic.
    h, w = pixels.shape
    x0, y0 = (max(int((c - limb.radius) / block), 0) * block for c in (limb.x, limb.y))
    x1, y1 = (min(int(c + limb.radius) + 2 * block, n) for c, n in ((limb.x, w), (limb.y, h)))
    small = block_means(pixels[y0:y1, x0:x1], block).astype(np.float32)
    x = ((np.arange(small.shape[1], dtype=np.float32) + 0.5) * block - 0.5 + x0)[None, :]
    y = ((np.arange(small.shape[0], dtype=np.float32) + 0.5) * block - 0.5 + y0)[:, None]
    margin = 2 * limb.blur + 1.5 * block + 1
    inside = np.hypot(x - limb.x, y - limb.y) < limb.radius - margin
    if inside.sum() < 50:
        raise ImageError("the Sun is too small for the planet to be found")
    step = max(1, int(np.sqrt(np.count_nonzero(inside) / MODEL_POINTS)))
    rows, cols = np.nonzero(inside[::step, ::step])
    rows, cols = rows * step, cols * step
    coefficients = fit_disc(small[rows, cols].astype(float), x[0, cols].astype(float), y[rows, 0].astype(float), limb)
    model = disc_model(x, y, limb, coefficients.astype(np.float32))
    x, y = np.broadcast_to(x, small.shape), np.broadcast_to(y, small.shape)
    relative = np.where(inside, small / np.where(model > 0, model, 1), np.nan)
    deficit = np.where(inside, 1 - relative / local_level(relative, max(int(4 * radius / block), 16)), np.float32(0))
    smoothing = max(0.5 * radius / block, 0.7)
    smooth = ndimage.gaussian_filter(deficit, smoothing)
    total = np.sqrt(limb.blur ** 2 + block ** 2 / 12 + (smoothing * block) ** 2)
    # A black disc takes away the Sun's light, not the sky's in front of it:
    # the cut is at half the depth where the disc is faintest.
    contrast = float(np.clip(1 - limb.sky / max(float(model[inside].min()), 1e-12), 0.05, 1))
    shape_depth = 1 - np.exp(-radius ** 2 / (2 * total ** 2))
    labels, count = ndimage.label(smooth > 0.5 * shape_depth * contrast)
    found = []
    reach = radius + 3 * np.hypot(limb.blur, block) + 2
    border = int(np.ceil((reach + max(3 * block, radius)) / block)) + 1
    for index, region in enumerate(ndimage.find_objects(labels), start=1):
        part = labels[region] == index
        peak = float(smooth[region][part].max())
        weights = np.where(part, np.clip(deficit[region], 0, None), 0)
        if weights.sum() <= 0:
            continue
        cx = float((weights * x[region]).sum() / weights.sum())
        cy = float((weights * y[region]).sum() / weights.sum())
        light = float(disc_model(cx, cy, limb, coefficients))
        here = float(np.clip(1 - limb.sky / light, 0.05, 1)) if light > 0 else 1.0
        # The deficit within reach of the centre, less the local level around it.
        local = tuple(slice(max(r.start - border, 0), r.stop + border) for r in region)
        distance = np.hypot(x[local] - cx, y[local] - cy)
        window = distance < reach
        ring = (distance >= reach) & (distance < reach + max(3 * block, radius)) & inside[local]
        level = float(np.median(deficit[local][ring])) if ring.any() else 0.0
        area = float(((deficit[local] - level) * window * inside[local]).sum()) * block * block
        equivalent = np.sqrt(max(area, 0) / np.pi / here)
        # The planet's own radius and the blur from the limb: nearer, its edge merges with the limb's.
        near_limb = np.hypot(cx - limb.x, cy - limb.y) + radius > limb.radius - 2 * limb.blur - 2
        found.append(Candidate(cx, cy, float(equivalent), peak, float(here * shape_depth), bool(near_limb)))
    return coefficients, found


def fit_planet(pixels, limb, coefficients, start, radius):
    """Returns the Planet fitted in a window around start: a black disc,
    blurred, against the disc model times a local tilt."""
    h, w = pixels.shape
    reach = radius + 4 * max(limb.blur, 0.5) + 4
    x0, x1 = max(int(start[0] - reach), 0), min(int(start[0] + reach) + 2, w)
    y0, y1 = max(int(start[1] - reach), 0), min(int(start[1] + reach) + 2, h)
    ys, xs = np.mgrid[y0:y1, x0:x1]
    xs, ys = xs.astype(float), ys.astype(float)
    use = np.hypot(xs - limb.x, ys - limb.y) < limb.radius - 2 * limb.blur - 1
    xs, ys, values = xs[use], ys[use], pixels[y0:y1, x0:x1][use].astype(np.float64)
    shape = disc_model(xs, ys, limb, coefficients)
    scale = float(np.median(shape))
    contrast = float(np.clip(1 - limb.sky / scale, 0.05, 1)) if scale > 0 else 1.0

    blur0 = max(limb.blur, 0.3)
    # A planet hardly larger than the blur shows no edge of its own: its
    # radius, the blur and the contrast trade against each other, so the
    # blur of the limb and the sky's contrast are held.
    resolved = radius > 1.5 * blur0

    def residuals(p):
        cx, cy, r, a0, ax, ay = p[:6]
        blur, c = (p[6], p[7]) if resolved else (blur0, contrast)
        rho = np.hypot(xs - cx, ys - cy)
        light = shape * (a0 + ax * (xs - start[0]) / reach + ay * (ys - start[1]) / reach)
        return (light * (1 - c * blurred_disc(rho, abs(r), max(abs(blur), 0.25))) - values) / scale

    p0 = [start[0], start[1], radius, 1.0, 0.0, 0.0] + ([blur0, contrast] if resolved else [])
    fit = optimize.least_squares(residuals, p0, x_scale=[0.3, 0.3, 0.3, 0.01, 0.01, 0.01, 0.3, 0.05][:len(p0)],
                                 max_nfev=40 * len(p0))
    cx, cy, r = fit.x[:3]
    blur, c = (abs(fit.x[6]), fit.x[7]) if resolved else (blur0, contrast)
    residual = np.zeros(use.shape)
    residual[use] = fit.fun
    planet = Planet(float(cx), float(cy), float(abs(r)), float(blur), float(np.sqrt(np.mean(fit.fun ** 2))),
                    centre_error(fit.jac, fit.fun) * np.sqrt(correlation(residual, use)))
    return planet, float(c / contrast), resolved


def correlation(residual, use):
    """Returns how many times the variance of a fit's parameters exceeds
    what independent pixels would give: 1 + 2 (rho_x + rho_y + rho_xy +
    rho_yx) of the residuals (a plane, zero outside use) with their
    neighbours, at least 1. A JPEG's blocks and its colour subsampling, or
    a demosaiced camera's interpolation, tie neighbours' noise together."""
    total = float((residual[use] ** 2).sum())
    if total <= 0:
        return 1.0
    rho = 0.0
    for a, b in (((slice(None), slice(1, None)), (slice(None), slice(None, -1))),
                 ((slice(1, None), slice(None)), (slice(None, -1), slice(None))),
                 ((slice(1, None), slice(1, None)), (slice(None, -1), slice(None, -1))),
                 ((slice(1, None), slice(None, -1)), (slice(None, -1), slice(1, None)))):
        both = use[a] & use[b]
        if both.any():
            rho += float((residual[a] * residual[b])[both].sum()) / total
    return max(1.0 + 2.0 * rho, 1.0)


def centre_error(jacobian, residuals):
    """Returns the rms of the standard errors of the first two parameters
    (the centre) of a least-squares fit from its Jacobian and residuals, the
    covariance scaled by the residuals' variance; inf for a singular fit."""
    n, k = jacobian.shape
    try:
        covariance = np.linalg.inv(jacobian.T @ jacobian)
    except np.linalg.LinAlgError:
        return float("inf")
    variance = float(residuals @ residuals) / max(n - k, 1)
    both = covariance[0, 0] + covariance[1, 1]
    return float(np.sqrt(both / 2 * variance)) if both >= 0 and np.isfinite(both) else float("inf")


def find_planet(pixels, limb, expected_radius_px, prediction=None):
    """Returns the Planet on the disc of the Limb, expected_radius_px its
    radius from the ephemeris; fails with ImageError (a planet below
    MIN_PLANET_PX, no planet of that size on the disc, two candidates, the
    planet at the limb).

    Among two or more dark discs of the planet's size the one the prediction
    allows is taken: prediction, called only then, is a function of the
    Limb returning a PredictedPlace; two that both fit it are refused."""
    pixels = np.asarray(pixels)
    radius = float(expected_radius_px)
    if radius < MIN_PLANET_PX:
        raise ImageError("the planet's disc is %.2f pixels in radius on this Sun of %.0f, below %g: too small to be "
                         "measured reliably (a Sun of at least %.0f pixels radius is needed)"
                         % (radius, limb.radius, MIN_PLANET_PX, math.ceil(MIN_PLANET_PX * limb.radius / radius)))
    block = max(1, int(radius / 3))
    coefficients, found = candidates(pixels, limb, radius, block)
    deep = [f for f in found if f.deep()]
    sized = sorted((f for f in deep if f.sized(radius)), key=lambda f: -f.depth)
    fitting = []
    for candidate in sized[:MAX_CANDIDATES]:
        planet, blackness, resolved = fit_planet(pixels, limb, coefficients, (candidate.x, candidate.y), radius)
        # The planet is black and of the expected size; a spot is grey.
        if np.hypot(planet.x - candidate.x, planet.y - candidate.y) < radius and (
                not resolved or (abs(blackness - 1) < BLACKNESS_TOLERANCE
                                 and abs(planet.radius / radius - 1) < RADIUS_TOLERANCE)):
            fitting.append(planet)
    if len(fitting) > 1 and prediction is not None:
        fitting = chosen(fitting, limb, prediction(limb))
    if len(fitting) > 1:
        raise ImageError("two dark discs of the planet's size on the Sun, at %s; the planet is not told from a spot"
                         % " and ".join("(%.0f, %.0f)" % (f.x, f.y) for f in fitting[:2]))
    if not fitting:
        cut = any(f.near_limb and f.deficit_radius > AT_LIMB_SHARE * radius for f in deep)
        if cut or touches_limb(pixels, limb, radius):
            raise ImageError("the planet touches the limb: its edge cannot be fitted")
        darkest = max(found, key=lambda f: f.depth) if found else None
        raise ImageError("no planet on the Sun: no black disc of %.1f pixels radius (%s)"
                         % (radius, "nothing dark" if darkest is None else
                            "the darkest spot takes the light of a disc of %.1f" % darkest.deficit_radius))
    planet = fitting[0]
    if np.hypot(planet.x - limb.x, planet.y - limb.y) + planet.radius > limb.radius - limb.blur:
        raise ImageError("the planet touches the limb: its edge cannot be fitted")
    return planet


@dataclass
class PredictedPlace:
    """Where the prediction puts the planet in a picture: its pixel (x, y),
    or None when the picture's turn is unknown, its distance from the Sun's
    centre in pixels, and how far from either it may lie, in pixels."""
    pixel: object
    distance: float
    tolerance: float


def chosen(fitting, limb, place):
    """Returns the Planets of fitting that lie where the PredictedPlace
    allows: at its pixel when known, else at its distance from the centre;
    all of them when none does (the check against the prediction refuses
    the picture then)."""
    if place.pixel is not None:
        near = [f for f in fitting if np.hypot(f.x - place.pixel[0], f.y - place.pixel[1]) <= place.tolerance]
    else:
        near = [f for f in fitting if abs(np.hypot(f.x - limb.x, f.y - limb.y) - place.distance) <= place.tolerance]
    if len(near) > 1:
        raise ImageError("two dark discs of the planet's size on the Sun, at %s, both where the prediction puts "
                         "the planet; the planet is not told from a spot"
                         % " and ".join("(%.0f, %.0f)" % (f.x, f.y) for f in near[:2]))
    return near or fitting
