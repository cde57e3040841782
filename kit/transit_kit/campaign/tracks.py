"""Each site's track: the planet's x(t) and y(t) on the disc from the
positions measured there.

The model is the predicted track for that site (the planet against the Sun
seen from there, each instant in its own picture frame) plus an offset and a
drift in x and in y, fitted by least squares. The prediction carries the
track's curvature, which a straight line misses by up to 3.6e-4 solar radii
in two hours of a Venus transit; what an ephemeris, a clock or the solar
radius of the pictures gets wrong is, over a few hours, an offset and a
drift. A position more than four robust standard deviations off the track in x or
in y is set aside: the scatter is first the median absolute deviation of the
residuals about a repeated-median line, then, about the least-squares track
of the positions kept, the larger of that and their rms.
"""

from dataclasses import dataclass, field

import numpy as np
from astropy import units as u
from scipy import stats

from .. import combine, ephemeris, frames
from ..inputs import Site

MODEL = "the predicted track for the site with a fitted offset and drift in x and in y"
# Beyond 4 standard deviations one honest position in 16,000 is set aside,
# the same tail as the timings' outlier rule. The two rules differ in what
# they judge by: positions carry no stated uncertainty, so a site's own
# robust scatter (which the blunders it looks for do not inflate) judges
# them, with the least count and floor below; a timing has its stated
# uncertainty and is judged by it and the others' scatter (`timings`).
OUTLIER_SIGMAS = 4
# The measurement's own precision: a robust scatter below it is the luck of
# a few residuals (or the model's, on noise-free positions), and judging a
# good position by it would set it aside.
SIGMA_FLOOR = 1e-4
# Fewer positions than this give no robust scatter to judge one by.
FEWEST_FOR_OUTLIERS = 5

# The picture frames of many instants are `frames.DiscFrames`; the name
# stays for its callers.
Frames = frames.DiscFrames


class Predictions:
    """The predicted positions and picture frames of sites at instants of
    one transit: every instant asked at once is computed in one call of the
    ephemeris, and kept for later questions of the same object. A campaign
    makes one and hands it to the fits, the pairs and the report page."""

    def __init__(self, body, date):
        self.body, self.date = body, date
        self._known = {}     # (Site, seconds): (xy, east, north, radius)

    def add(self, requests):
        """Computes, in one ephemeris call, every (site, seconds) instant of
        the requests not known yet."""
        missing = list(dict.fromkeys((site, float(second)) for site, seconds in requests for second in seconds
                                     if (site, float(second)) not in self._known))
        if not missing:
            return
        everyone = Site("", *(np.array([getattr(site, part) for site, _ in missing], dtype=float)
                              for part in ("latitude", "longitude", "height")))
        times = ephemeris.instant(self.date, "00:00:00") + np.array([second for _, second in missing]) * u.s
        xy, seen, _, _ = frames.seen(self.body, times, everyone)
        for index, key in enumerate(missing):
            self._known[key] = (xy[index], seen.east[index], seen.north[index], seen.radius[index])

    def of(self, requests):
        """Returns for each (site, seconds) of the requests the predicted
        positions (n, 2) in the picture frames of those instants and the
        Frames, computing what is not known yet."""
        self.add(requests)
        results = []
        for site, seconds in requests:
            rows = [self._known[site, float(second)] for second in seconds]
            xy, east, north, radius = (np.array([row[i] for row in rows], dtype=float).reshape(len(rows), -1)
                                       for i in range(4))
            results.append((xy.reshape(-1, 2), Frames(east.reshape(-1, 3), north.reshape(-1, 3), radius.reshape(-1))))
        return results


def predict(body, date, requests):
    """Returns for each (site, seconds) of the requests the predicted
    positions (n, 2) in the picture frames of those instants and the Frames,
    from one call of the ephemeris (see Predictions)."""
    return Predictions(body, date).of(requests)


@dataclass
class SetAside:
    """A position left out of its track, and why."""
    position: object
    reason: str


@dataclass
class Track:
    """A site's fitted track over its kept positions."""
    site: Site
    kept: list                     # the Positions fitted
    set_aside: list                # SetAside
    centre: float                  # seconds at which the drift is counted from
    coefficients: np.ndarray       # (parameters, 2): offset (and drift an hour) of x and y
    unit_covariance: np.ndarray    # (A^T A)^-1 of the fit: times sigma^2, the coefficients' covariance
    sigma: float                   # residual rms of a coordinate, corrected for the fitted parameters; None without
    dof: int                       # the residuals' degrees of freedom
    times: np.ndarray              # seconds of the kept positions
    residuals: np.ndarray          # (kept, 2) measured less fitted
    all_seconds: np.ndarray = field(default=None)     # every position's seconds, set aside or not
    all_residuals: np.ndarray = field(default=None)   # their residuals from the track

    @property
    def first(self):
        """The first kept instant, seconds."""
        return float(self.times.min())

    @property
    def last(self):
        """The last kept instant, seconds."""
        return float(self.times.max())

    @property
    def parameters(self):
        """The fitted parameters per coordinate: 2, or 1 at a single instant."""
        return self.coefficients.shape[0]

    def basis(self, seconds):
        """Returns the rows (1, hours from the centre)[:parameters] at the seconds."""
        hours = (np.asarray(seconds, dtype=float) - self.centre) / 3600
        return np.stack([np.ones_like(hours), hours], axis=-1)[:, :self.parameters]

    def at(self, seconds, predicted):
        """Returns the track's positions (n, 2) at the seconds whose
        predicted positions are given, in the same picture frames."""
        return predicted + self.basis(seconds) @ self.coefficients


def least_squares(design, values):
    """Returns the least-squares coefficients (parameters, 2)."""
    return np.linalg.lstsq(design, values, rcond=None)[0]


def robust_line(hours, values):
    """Returns the repeated-median line (intercept, slope) of each column."""
    lines = [stats.siegelslopes(values[:, c], hours) for c in range(values.shape[1])]
    return np.array([[line.intercept for line in lines], [line.slope for line in lines]])


def fit(site, positions, predicted):
    """Returns the Track of a site's positions (list of Position) whose
    predicted positions (n, 2) are given; None when no position is left."""
    seconds = np.array([p.seconds for p in positions], dtype=float)
    observed = np.array([(p.x, p.y) for p in positions], dtype=float)
    offsets = observed - predicted
    distance = np.hypot(observed[:, 0], observed[:, 1])
    inside = distance < 1
    set_aside = [SetAside(p, "off the disc (%.4f solar radii from the centre)" % d)
                 for p, d, ok in zip(positions, distance, inside) if not ok]
    if not inside.any():
        return None, set_aside
    centre = float((seconds[inside].min() + seconds[inside].max()) / 2)
    parameters = 2 if np.ptp(seconds[inside]) > 0 else 1
    hours = (seconds - centre) / 3600
    design = np.stack([np.ones_like(hours), hours], axis=-1)[:, :parameters]
    keep = inside.copy()
    coefficients = least_squares(design[keep], offsets[keep])
    sigmas = np.zeros(len(positions))
    if parameters == 2 and keep.sum() >= FEWEST_FOR_OUTLIERS:
        coefficients = robust_line(hours[keep], offsets[keep])
        for iteration in range(10):
            residuals = offsets - design @ coefficients
            count = int(keep.sum())
            scatter = combine.robust_sigma(residuals[keep].ravel()) * np.sqrt(count / (count - parameters))
            if iteration:
                # The median absolute deviation of a few dozen residuals is
                # off by a fifth; the rms of the kept ones by half as much.
                scatter = max(scatter, np.sqrt(np.sum(residuals[keep] ** 2) / (2 * (count - parameters))))
            scatter = max(scatter, SIGMA_FLOOR)
            sigmas = np.abs(residuals).max(axis=1) / scatter
            chosen = inside & (sigmas <= OUTLIER_SIGMAS)
            if chosen.sum() < FEWEST_FOR_OUTLIERS:
                break
            coefficients = least_squares(design[chosen], offsets[chosen])
            if (chosen == keep).all():
                break
            keep = chosen
        coefficients = least_squares(design[keep], offsets[keep])
    set_aside += [SetAside(p, "%.4f solar radii off its track, %.0f robust standard deviations"
                           % (np.hypot(*(offsets[i] - design[i] @ coefficients)), sigmas[i]))
                  for i, p in enumerate(positions) if inside[i] and not keep[i]]
    residuals = offsets[keep] - design[keep] @ coefficients
    dof = 2 * (int(keep.sum()) - parameters)
    sigma = float(np.sqrt(np.sum(residuals ** 2) / dof)) if dof > 0 else None
    unit_covariance = np.linalg.inv(design[keep].T @ design[keep])
    track = Track(site, [p for p, k in zip(positions, keep) if k], set_aside, centre, coefficients, unit_covariance,
                  sigma, dof, seconds[keep], residuals, seconds, offsets - design @ coefficients)
    return track, set_aside


def fit_all(body, date, sites, positions, predictions=None):
    """Returns ({site name: Track}, [SetAside]) for the sites' positions,
    predicted by the Predictions given (or new ones); a site whose every
    position was set aside has no Track."""
    by_site = {site.name: [] for site in sites}
    for p in positions:
        by_site[p.site.name].append(p)
    predictions = predictions or Predictions(body, date)
    predicted = predictions.of([(site, [p.seconds for p in by_site[site.name]]) for site in sites])
    tracks, set_aside = {}, []
    for site, (xy, _) in zip(sites, predicted):
        track, aside = fit(site, by_site[site.name], xy)
        set_aside += aside
        if track is not None:
            tracks[site.name] = track
    return tracks, set_aside
