"""Each site's positions against its own prediction, before any pairing:
one wrong site (a frame left mirrored, a clock an hour off, two schools'
names swapped) would otherwise take a campaign's result over, its pairs
getting most of the weight.

A site is wrong when most of its positions lie beyond the prediction's
limit (prediction_check, the same check as `measure`'s), or when its track
scatters about its prediction more than the other sites' noise allows: more
than RMS_SIGMAS robust standard deviations (from the median absolute
deviation of the sites' rms, at least the measurement's precision) above
their median. A lone stray position is no reason: the track's outlier rule
sets it aside. A site shifted from its prediction more than the others
allow (the shift they share, the ephemeris's, taken out) is wrong only when
a mistake explains it: two neighbours' names swapped shift them less than
the prediction's limit, and an honest site's image up may shift it too.

The cause is found by trying each mistake in turn on the site's positions,
the first that brings them within the prediction's limit and their shift
and the track's scatter within the others' named: prediction_check.trials'
catalogue (mirrored, the clock off, a coordinate's sign or latitude and
longitude swapped, the other body, another date), then the names or
coordinates of another site of the campaign (its prediction fits; of a
campaign of many sites only those nearest in prediction are tried, see
Neighbours).

Positions are x east and y north in the site's frame; a row written by
`measure` carries its `mirror` and `rotation_deg`, a row typed by hand is
taken as unmirrored with image up north.
"""

import datetime
from dataclasses import dataclass

import erfa
import numpy as np
from astropy import units as u

from .. import combine, ephemeris, inputs
from .. import prediction_check
from . import tracks
from .positions import Position

# A site is wrong when more than this share of its positions lie beyond the
# prediction's limit: one stray position is the outlier rule's to handle.
MOST = 0.5
# How many robust standard deviations of the sites' rms above their median a
# site's rms may lie: wider than a position's outlier rule (4, `tracks`), as
# the spread of a few sites' rms is itself uncertain.
RMS_SIGMAS = 5
# Sites needed to judge one's scatter by the others'.
FEWEST_FOR_RMS = 3
# Solar radii: the least robust spread of the sites' shifts from their
# predictions, once the shift they share (the ephemeris's) is taken out; an
# honest site's image up or scale errs by about this much.
SHIFT_FLOOR = 0.001


@dataclass
class Verdict:
    """A site that does not follow its prediction: why, and the figures."""
    site: str
    cause: str            # a prediction_check.Trial's cause, swapped, scatter or unknown
    reason: str           # the cause in words
    positions: int
    refused: int          # positions beyond the prediction's limit
    median_offset: float  # solar radii from the prediction, the median of its positions
    rms: float            # its track's rms about its prediction, solar radii; None without
    rms_limit: float      # what the other sites' noise allows; None with too few sites
    fits: str = None      # the other site whose prediction its positions fit
    shift: float = None   # solar radii: its median shift from its prediction less the sites' common one
    shift_limit: float = None   # what the other sites' shifts allow; None with too few sites

    def record(self):
        """Returns the figures as summary.json holds them."""
        return dict(site=self.site, cause=self.cause, positions=self.positions, refused=self.refused,
                    median_offset_solar_radii=self.median_offset, rms_solar_radii=self.rms,
                    rms_limit_solar_radii=self.rms_limit, fits_site=self.fits, shift_solar_radii=self.shift,
                    shift_limit_solar_radii=self.shift_limit)

    def figures(self):
        """Returns the deciding figures in words."""
        text = "%d of %d positions beyond the prediction's limit, median %.4f solar radii from it" % (
            self.refused, self.positions, self.median_offset)
        if self.rms is not None and self.rms_limit is not None:
            text += "; track rms %.6f against at most %.6f from the other sites" % (self.rms, self.rms_limit)
        if self.shift is not None and self.shift_limit is not None:
            text += "; shift %.4f against at most %.4f" % (self.shift, self.shift_limit)
        return text


def entry_figures(entry):
    """Returns the deciding figures in words of a site's set_aside entry
    (Verdict.record with its reason)."""
    return Verdict(entry["site"], entry["cause"], entry["reason"], entry["positions"], entry["refused"],
                   entry["median_offset_solar_radii"], entry["rms_solar_radii"], entry["rms_limit_solar_radii"],
                   entry["fits_site"], entry.get("shift_solar_radii"), entry.get("shift_limit_solar_radii")).figures()


def rms_limit(sigmas):
    """Returns the largest track rms the sites' rms allow (median plus
    RMS_SIGMAS robust standard deviations, floored at the measurement's
    precision); None with fewer than FEWEST_FOR_RMS of them."""
    sigmas = [s for s in sigmas if s is not None]
    if len(sigmas) < FEWEST_FOR_RMS:
        return None
    spread = max(combine.robust_sigma(sigmas), tracks.SIGMA_FLOOR)
    return float(np.median(sigmas)) + RMS_SIGMAS * spread


@dataclass
class Limits:
    """What the other sites allow a site: its track's rms, and its shift
    from its prediction about the sites' common shift; None with too few."""
    rms: float = None
    common: np.ndarray = None     # (2,) the sites' median shift
    shift: float = None


def shift_of(measured, predicted, limits):
    """Returns the distance (solar radii) of the positions' median shift
    from the predicted ones, less the sites' common shift."""
    return float(np.hypot(*(np.median(measured - predicted, axis=0) - limits.common)))


def limits_of(leans, sigmas):
    """Returns the Limits of the sites' median shifts (name: (2,)) and
    track rms (name: rms or None)."""
    limits = Limits(rms_limit(list(sigmas.values())))
    if len(leans) >= FEWEST_FOR_RMS:
        limits.common = np.median(np.array(list(leans.values())), axis=0)
        shifts = [float(np.hypot(*(lean - limits.common))) for lean in leans.values()]
        limits.shift = float(np.median(shifts)) + RMS_SIGMAS * max(combine.robust_sigma(shifts), SHIFT_FLOOR)
    return limits


def track_rms(site, seconds, measured, predicted):
    """Returns the rms of the track fitted to the positions about the
    predicted ones (tracks.fit, with its outlier rule); None without."""
    points = [Position(site, float(s), "", float(x), float(y), "") for s, (x, y) in zip(seconds, measured)]
    track, _ = tracks.fit(site, points, np.asarray(predicted, dtype=float))
    return None if track is None else track.sigma


@dataclass
class Site:
    """What the check needs of one site's positions."""
    site: object          # inputs.Site
    times: object         # astropy Time of the positions
    date: str             # YYYY-MM-DD
    seconds: np.ndarray   # their seconds from 0h of the date
    measured: np.ndarray  # (n, 2) x east, y north in the site's frame
    mirror: bool
    angles: np.ndarray    # image up of each picture, degrees


def fits(entry, measured, predicted, allowed, limits):
    """Returns whether the positions (a trial) fit the predicted ones: most
    within their limits and, with the other sites' Limits, their shift and
    the track's rms within those."""
    inside = prediction_check.distances(measured, predicted, False) <= allowed
    if inside.mean() <= MOST:
        return False
    if limits.shift is not None and shift_of(measured, predicted, limits) > limits.shift:
        return False
    if limits.rms is None:
        return True
    rms = track_rms(entry.site, entry.seconds, measured, predicted)
    return rms is None or rms <= limits.rms


def cause_of(body, entry, views, allowed, limit, others, predictions):
    """Returns (cause, reason, the site fitted) of the first mistake that
    brings the site's positions to its prediction (prediction_check.trials'
    catalogue in its order, then another site of the campaign; the others' from the tracks.Predictions, others
    {name: inputs.Site} or the Neighbours to ask for them); None when none
    does."""
    measured = entry.measured
    for trial in prediction_check.trials(body, entry.site, entry.times, measured, entry.mirror, entry.angles,
                                         "given", views):
        if fits(entry, trial.measured, trial.predicted, allowed, limit):
            return trial.cause, "its positions " + trial.words, None
    # The other sites nearest in their prediction first: neighbours fit alike.
    others = others.nearest(entry) if isinstance(others, Neighbours) else others
    names = list(others)
    predicted = dict(zip(names, (xy for xy, _ in predictions.of([(others[name], entry.seconds) for name in names]))))
    nearest = sorted(predicted, key=lambda name: float(np.median(prediction_check.distances(measured, predicted[name],
                                                                                            False))))
    for name in nearest:
        if fits(entry, measured, predicted[name], allowed, limit):
            return ("swapped", "its positions fit the prediction for %s, not its own: are the names or the "
                    "coordinates of %s and %s swapped?" % (name, entry.site.name, name), name)
    return None


# The other sites tried for a swap: those whose predictions lie nearest the
# site's positions. Only a site whose prediction runs within the
# prediction's limit of them can fit, and a campaign of thousands of sites
# must not try a fit with every one for each site it judges wrong.
SWAP_CANDIDATES = 20
# Moments of a site's positions, evenly spread, that rank the other sites
# for a swap: the median distance over these ranks them as over all.
RANKING_MOMENTS = 32
# Geodetic latitude and longitude (degrees) of four places on the equator
# and at the pole: their geocentric vectors span space, so the predictions
# there give the prediction's linear dependence on a site's vector.
BASIS = ((0.0, 0.0), (0.0, 90.0), (0.0, 180.0), (90.0, 0.0))


def site_vectors(sites):
    """Returns the geocentric vectors (n, 3, metres, Earth-fixed) of the
    inputs.Sites on the WGS84 ellipsoid."""
    return erfa.gd2gc(1, np.radians([s.longitude for s in sites]), np.radians([s.latitude for s in sites]),
                      np.array([s.height for s in sites], dtype=float))


class Neighbours:
    """The other sites of a campaign to try for a site's swap: all of them
    when they are few, else the SWAP_CANDIDATES nearest in prediction.

    A site's predicted position at an instant is, to a part in ten
    thousand of its parallax, an affine function of its geocentric vector
    (the parallax is a site's vector seen from the planet and the Sun).
    That function, taken from the predictions at the BASIS places, ranks
    every site by one product of arrays, no ephemeris call a site; only the
    candidates' predictions are then computed and tried, nearest first."""

    def __init__(self, body, date, entries):
        self.body, self.date, self.entries = body, date, entries
        self._vectors = None

    def nearest(self, entry):
        """Returns {name: inputs.Site} of the other sites to try for the
        entry, the nearest in prediction first when not all."""
        names = [name for name in self.entries if name != entry.site.name]
        if len(names) <= SWAP_CANDIDATES:
            return {name: self.entries[name].site for name in names}
        if self._vectors is None:
            self._vectors = site_vectors([self.entries[name].site for name in self.entries])
        every = list(self.entries)
        chosen = np.unique(np.linspace(0, len(entry.seconds) - 1, RANKING_MOMENTS).round().astype(int))
        seconds = entry.seconds[chosen]
        places = [inputs.Site("", latitude, longitude, 0.0) for latitude, longitude in BASIS]
        basis = np.array([xy for xy, _ in tracks.predict(self.body, self.date, [(p, seconds) for p in places])])
        vectors = site_vectors(places)
        # xy(r) = basis[0] + (r - r0) @ slope, slope (3, moments * 2).
        slope = np.linalg.solve(vectors[1:] - vectors[0], (basis[1:] - basis[0]).reshape(3, -1))
        estimate = (basis[0].reshape(1, -1) + (self._vectors - vectors[0]) @ slope).reshape(len(every), -1, 2)
        distance = np.median(np.hypot(*np.moveaxis(estimate - entry.measured[chosen], -1, 0)), axis=1)
        distance[every.index(entry.site.name)] = np.inf
        closest = np.argsort(distance, kind="stable")[:SWAP_CANDIDATES]
        return {every[k]: self.entries[every[k]].site for k in closest}


class Views:
    """The predicted positions (n, 2) and the Sun's radius (radians) of a
    site's instants: what prediction_check takes of frames.SiteViews."""

    def __init__(self, positions, radius):
        self.positions, self.radius = positions, radius


def predicted_views(predictions, entry):
    """Returns the Views of the entry's instants from the tracks.Predictions."""
    (xy, frames), = predictions.of([(entry.site, entry.seconds)])
    return Views(xy, frames.radius.reshape(-1))


def judge(body, entry, rms, limits, others, predictions):
    """Returns the Verdict of one site (its track's rms given, the others'
    Limits, others for the swap as cause_of takes them), None when it
    follows its prediction. A site shifted from its prediction more than the others,
    but within its limit, is set aside only when a mistake explains it: an
    honest site's image up may err so much."""
    views = predicted_views(predictions, entry)
    checked = prediction_check.check(body, entry.site, entry.times, entry.measured, entry.mirror, entry.angles,
                                     "given", views)
    refused = len(checked.refused)
    count = len(entry.measured)
    limit = limits.rms
    scatter = limit is not None and rms is not None and rms > limit
    shift = None if limits.shift is None else shift_of(entry.measured, views.positions, limits)
    shifted = shift is not None and shift > limits.shift
    if refused <= MOST * count and not scatter and not shifted:
        return None
    found = cause_of(body, entry, views, checked.limits, limits, others, predictions)
    if found is None and refused <= MOST * count and not scatter:
        return None
    if found is None:
        common = [c for c in checked.causes if c is not None]
        if scatter and refused <= MOST * count:
            found = ("scatter", "its track scatters about its prediction more than the other sites' noise allows: "
                     "check its site, times and pictures", None)
        else:
            found = ("unknown", max(set(common), key=common.count) if common else "check its site and times", None)
    cause, reason, fitted = found
    return Verdict(entry.site.name, cause, reason, count, refused, float(np.median(checked.offsets)), rms, limit,
                   fitted, shift, limits.shift)


def against_prediction(body, date, entries, sigmas, keep=(), predictions=None):
    """Returns (the names of the sites kept, the Verdicts of those set
    aside, the Verdicts of those kept with --keep) of entries {name: Site};
    sigmas {name: its track's rms or None}; predictions the campaign's
    tracks.Predictions, else one made here for the call (every site's
    instants computed in one call of the ephemeris)."""
    predictions = predictions if predictions is not None else tracks.Predictions(body, date)
    predictions.add([(entry.site, entry.seconds) for entry in entries.values()])
    leans = {name: np.median(entry.measured - predicted_views(predictions, entry).positions, axis=0)
             for name, entry in entries.items()}
    limits = limits_of(leans, sigmas)
    aside, kept_anyway = [], []
    others = Neighbours(body, date, entries)
    for name, entry in entries.items():
        verdict = judge(body, entry, sigmas.get(name), limits, others, predictions)
        if verdict is None:
            continue
        (kept_anyway if name in keep else aside).append(verdict)
    gone = {v.site for v in aside}
    return [name for name in entries if name not in gone], aside, kept_anyway


def entry_of(site, date, seconds, measured, mirrors, angles):
    """Returns the Site entry of one site's positions at the seconds from 0h
    of the date; the frame mirrored when most of its rows say so."""
    mirrors = list(mirrors)
    seconds = np.asarray(seconds, dtype=float)
    return Site(site, ephemeris.instant(date, "00:00:00") + seconds * u.s, date, seconds,
                np.asarray(measured, dtype=float).reshape(-1, 2), sum(mirrors) > len(mirrors) / 2,
                np.asarray(angles, dtype=float).reshape(-1))


def campaign_entries(date, positions):
    """Returns {name: Site} of a campaign's positions (positions.Position)."""
    by_site = {}
    for p in positions:
        by_site.setdefault(p.site.name, []).append(p)
    return {name: entry_of(found[0].site, date, [p.seconds for p in found], [(p.x, p.y) for p in found],
                           [p.mirror for p in found], [p.rotation for p in found])
            for name, found in by_site.items()}


def row_verdicts(body, date, per_site):
    """Returns the Verdicts of the sites whose rows (picture_rows.Row, a
    list a site) do not follow their prediction, by the prediction check
    alone (two sites give no scatter to compare), the date that of the
    answer file."""
    midnight = datetime.datetime.strptime(date, "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc)
    entries = {rows[0].site.name: entry_of(rows[0].site, date,
                                           [(row.instant - midnight).total_seconds() for row in rows],
                                           [(row.x, row.y) for row in rows], [row.mirror for row in rows],
                                           [row.rotation for row in rows]) for rows in per_site if rows}
    return against_prediction(body, date, entries, {name: None for name in entries})[1]
