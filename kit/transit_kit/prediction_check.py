"""Each measured position against the kit's prediction, and the likeliest
mistake when it is far from it.

The kit knows the planet's place on the disc to a few arcseconds, so a
position 0.02 solar radii (about 20") from it comes from a mistake, not from
the picture: a mirror not undone, a clock in another zone, a coordinate of
the site with the wrong sign or swapped, another date or the other planet.
`trials` is the one catalogue of these mistakes, in one order, each with
its cause and words; `measure` and the campaign's site check iterate it,
each with its own test of a fit, and the first mistake that fits is named.
A coordinate mistake may move the planet by less than the limit, so it is
named also within the limit where it fits to the prediction's own accuracy
and the site as given does not (`coordinate_fit`). Positions are x east and
y north in the site's own frame (`frames.site_views`), as `measure` writes
them, so the same check serves rows read back from a positions file.

How image up was found decides what a mistake does to the position: with a
given angle (north or a position angle) the mistake moves the position
only; with `zenith` the angle follows the instant, so a clock off turns the
picture too; with `track` the turn was fitted to the predicted track, so
every trial fits the turn again and compares the positions then.
"""

import datetime
import math
from dataclasses import dataclass, replace

import numpy as np
from astropy import units as u

from . import clock, frames, orientation, timescale

# Solar radii: 20" on the Sun, ten times what the built-in planet series,
# the limb fit and the planet's centre err by together.
LIMIT = 0.02
# Solar radii: what the planet series, the limb fit and the planet's centre
# err by together (2"), the prediction's own accuracy.
ACCURACY = LIMIT / 10
# A coordinate mistake within LIMIT is named when its trial fits within
# ACCURACY and the site as given lies this many times ACCURACY or more away:
# an honest picture's errors would have to copy the mistake's shift to pass.
FAR_BETTER = 3
# The prediction moves along the track with Delta T's error: the limit is
# this many of its standard errors of motion where that is wider than LIMIT.
DELTA_T_SIGMAS = 3
# The clock offsets tried: whole and half hours from -14 h to +14 h.
CLOCK_HOURS = [half / 2 for half in range(-28, 29) if half]
# The same clock time a day off, and the other transit of a pair of Venus
# (8 years less 2 or 3 days apart: 2004 and 2012, 1874 and 1882, ...).
DAY_SHIFTS = {"venus": (-1, 1, -2922, -2921, -2920, -2919, -2918, 2918, 2919, 2920, 2921, 2922),
              "mercury": (-1, 1)}
OTHER_BODY = {"venus": "mercury", "mercury": "venus"}
# Many shifted instants are read off a grid of this step (seconds), linearly:
# the track bends by less than 1e-5 solar radii within it.
GRID_SECONDS = 300
ARCSEC = 180 / math.pi * 3600


@dataclass
class Checked:
    """The check of each position: its distance from the prediction (solar
    radii), the limit there, and for a position beyond it the likeliest
    cause as text (None for the others)."""
    offsets: np.ndarray
    limits: np.ndarray
    causes: list
    arcseconds: np.ndarray     # the offsets as angles on the sky

    @property
    def refused(self):
        """The indices of the positions beyond their limit."""
        return [i for i, cause in enumerate(self.causes) if cause is not None]


def limits(body, site, times, views=None):
    """Returns the limit (solar radii) of each instant of the Times: LIMIT,
    or more where Delta T's uncertainty (outside the Earth-orientation
    table) moves the prediction along the track farther."""
    values = np.full(len(times), LIMIT)
    outside = [i for i, t in enumerate(times) if not timescale.inside_table(t.strftime("%Y-%m-%d"))]
    if not outside:
        return values
    picked = times[outside]
    here = views.positions[outside] if views is not None else frames.site_views(body, site, picked).positions
    later = frames.site_views(body, site, picked + 60 * u.s).positions
    speed = np.hypot(*(later - here).T) / 60                 # solar radii a second
    sigma = np.array([timescale.delta_t_uncertainty(float(t.tt.jd)) for t in picked])
    values[outside] = np.maximum(LIMIT, DELTA_T_SIGMAS * sigma * speed)
    return values


def mirrored(positions, angles):
    """Returns the positions as the same pictures give them mirrored: image
    right reversed, image up at the same angles."""
    picture = orientation.turn(positions, angles)
    return orientation.turn(np.stack([-picture[:, 0], picture[:, 1]], axis=-1), angles)


def fit_turn(measured, predicted):
    """Returns the measured positions turned about the Sun's centre onto the
    predicted track (orientation.fitted_onto)."""
    return orientation.fitted_onto(measured, predicted)


def distances(measured, predicted, track):
    """Returns each position's distance from the prediction, the turn fitted
    anew first for a track."""
    if track:
        measured = fit_turn(measured, predicted)
    return np.hypot(*(measured - predicted).T)


@dataclass
class Trial:
    """One mistake tried: its cause (mirror, clock, coordinates, body or
    date), the cause in words as the predicate of a sentence whose subject
    each route gives ("the positions", "its positions": "... fit longitude
    +141.354: check the sign"), the measured positions as they would be
    without the mistake and the prediction they are then compared with,
    both (n, 2); site is the site the trial takes (coordinates)."""
    cause: str
    words: str
    measured: np.ndarray
    predicted: np.ndarray
    site: object = None


def number_text(value):
    """Returns the degrees with a sign and no trailing zeros ("+141.354")."""
    return ("%+.6f" % value).rstrip("0").rstrip(".")


def coordinate_mistakes(site):
    """Returns (words, the site as the mistake would have it) for each
    coordinate mistake that moves the site: the longitude's sign, the
    latitude's sign, latitude and longitude swapped (where the longitude
    can be a latitude)."""
    found = []
    if site.longitude not in (0.0, 180.0, -180.0):
        found.append(("fit longitude %s: check the sign" % number_text(-site.longitude),
                      replace(site, longitude=-site.longitude)))
    if site.latitude != 0.0:
        found.append(("fit latitude %s: check the sign" % number_text(-site.latitude),
                      replace(site, latitude=-site.latitude)))
    if site.latitude != site.longitude and abs(site.longitude) <= 90:
        found.append(("fit latitude %s and longitude %s: are latitude and longitude swapped?"
                      % (number_text(site.longitude), number_text(site.latitude)),
                      replace(site, latitude=site.longitude, longitude=site.latitude)))
    return found


def clock_words(hours):
    """Returns the words of a clock the hours ahead of the instants read
    (the positions fit that much earlier), naming the correction."""
    amount = ("%d" % abs(hours)) if hours == int(hours) else ("%.1f" % abs(hours))
    return ("fit %s h %s than read, a clock %s h %s: try --time-correction %s"
            % (amount, "earlier" if hours > 0 else "later", amount, "fast" if hours > 0 else "slow",
               ("%+d" % round(-hours * 3600)).replace("+", "")))


def trials(body, site, times, measured, mirror, angles, orient, views):
    """Yields the Trials of the positions measured (n, 2) at the Times from
    the site, taken mirrored or not with image up at the angles found as
    orient says ("given", "zenith" or "track"; see check), views their
    frames.SiteViews (or anything with their positions): the mirror, the
    clock's offsets (nearest the prediction first), the coordinate mistakes,
    the other body, the dates. Lazily: a route that stops at the first fit
    computes no more."""
    track = orient == "track"
    measured = np.asarray(measured, dtype=float).reshape(-1, 2)
    angles = np.asarray(angles, dtype=float).reshape(-1)
    words = ("fit the prediction unmirrored: measure the pictures without --mirror" if mirror else
             "fit the prediction mirrored, east for west: measure the pictures with --mirror")
    yield Trial("mirror", words, mirrored(measured, angles), views.positions)

    def undone(zeniths):
        # With zenith the picture was turned by the zenith at the instant or site read, not the true one.
        return orientation.turn(orientation.turn(measured, angles), zeniths) if orient == "zenith" else measured

    shifted = shifted_views(body, site, times, trial_shifts(body))
    clocks = [(hours, undone(zeniths), positions)
              for hours, (positions, zeniths) in zip(CLOCK_HOURS, shifted[:len(CLOCK_HOURS)])]
    clocks.sort(key=lambda c: float(np.median(distances(c[1], c[2], track))))
    for hours, trial, positions in clocks:
        yield Trial("clock", clock_words(hours), trial, positions)
    for words, place in coordinate_mistakes(site):
        seen = frames.site_views(body, place, times)
        yield Trial("coordinates", words, undone(seen.zenith_angles), seen.positions, place)
    other = OTHER_BODY[body]
    yield Trial("body", "fit %s, not %s: check --body" % (other.capitalize(), body.capitalize()), measured,
                frames.site_views(other, site, times).positions)
    for days, (positions, zeniths) in zip(DAY_SHIFTS[body], shifted[len(CLOCK_HOURS):]):
        dates = sorted({(t - days * u.day).strftime("%Y-%m-%d") for t in times})
        yield Trial("date", "fit %s at the same clock time: check the date of the pictures" % ", ".join(dates),
                    undone(zeniths), positions)


def check(body, site, times, measured, mirror, angles, orient="given", views=None):
    """Returns the Checked positions: measured (n, 2) x east and y north in
    the site's frame at the Times (an array Time), taken mirrored or not,
    with image up at the angles (degrees, one an instant) that orient says
    how were found: "given", "zenith" (the Sun's parallactic angle at each
    instant) or "track" (one turn fitted to the predicted track). views are
    the SiteViews of those instants when already computed. A position
    beyond its limit gets the words of the first Trial that brings it
    within (a coordinate mistake's, those coordinate_fit names, within the
    limit or beyond it). Never fails."""
    measured = np.asarray(measured, dtype=float).reshape(-1, 2)
    angles = np.asarray(angles, dtype=float).reshape(-1)
    views = views if views is not None else frames.site_views(body, site, times)
    track = orient == "track"
    offsets = distances(measured, views.positions, track)
    allowed = limits(body, site, times, views)
    causes = [None] * len(offsets)
    beyond = offsets > allowed
    accuracy = allowed * (ACCURACY / LIMIT)
    # A coordinate mistake moves every picture alike, and may keep them within the limit.
    suspect = np.median(offsets) >= FAR_BETTER * np.median(accuracy)
    if beyond.any() or suspect:
        for trial in trials(body, site, times, measured, mirror, angles, orient, views):
            near = distances(trial.measured, trial.predicted, track)
            if trial.cause == "coordinates":
                named = coordinate_fit(near, offsets, accuracy) if suspect else np.zeros(len(near), bool)
            else:
                named = beyond & (near <= allowed)
            for i in np.flatnonzero(named):
                causes[i] = causes[i] or "the positions " + trial.words
            if all(causes[i] for i in np.flatnonzero(beyond)) and (not suspect or trial.cause not in
                                                                   ("mirror", "clock")):
                break
        for i in np.flatnonzero(beyond):
            causes[i] = causes[i] or "check --orient, --site and the time"
    return Checked(offsets, allowed, causes, offsets * views.radius * ARCSEC)


def coordinate_fit(near, offsets, accuracy):
    """Returns the mask of the positions that a coordinate mistake names:
    none unless its trial brings the positions within the prediction's own
    accuracy in the median (offsets as given lying FAR_BETTER times that
    away, which the caller tests); then those it brings nearer, beyond the
    accuracy as given. A wrong sign at a north-up school moves the planet by
    0.01-0.016 solar radii, within LIMIT: this is the test that finds it."""
    if np.median(near) > np.median(accuracy):
        return np.zeros(len(near), bool)
    return (near < offsets) & (offsets > accuracy)


def trial_shifts(body):
    """Returns the shifts (seconds) of the instants that the mistakes of the
    clock and the date are tried with: the CLOCK_HOURS, then the DAY_SHIFTS."""
    return [hours * 3600 for hours in CLOCK_HOURS] + [days * 86400 for days in DAY_SHIFTS[body]]


def shifted_views(body, site, times, shifts):
    """Returns for each shift (seconds) the predicted positions (n, 2) and
    zenith angles (n,) at the Times less that shift, from one call of the
    ephemeris. A group of shifts (the clock's hours together, each day
    apart) is read off a grid when that takes fewer instants than
    computing each."""
    seconds = (times - times[0]).to_value(u.s)
    shifts = np.asarray(shifts, dtype=float)
    groups = [list(np.flatnonzero(np.abs(shifts) <= 86400 / 2))]
    groups = [g for g in groups if g] + [[k] for k in range(len(shifts)) if abs(shifts[k]) > 86400 / 2]
    wanted, plans, start = [], [], 0
    for group in groups:
        low, high = seconds.min() - shifts[group].max(), seconds.max() - shifts[group].min()
        grid = np.arange(low, high + GRID_SECONDS, GRID_SECONDS)
        direct = len(grid) >= len(group) * len(times)
        instants = np.concatenate([seconds - shifts[k] for k in group]) if direct else grid
        plans.append((group, direct, start, instants))
        wanted.append(instants)
        start += len(instants)
    views = frames.site_views(body, site, times[0] + np.concatenate(wanted) * u.s)
    results = [None] * len(shifts)
    for group, direct, start, instants in plans:
        part = slice(start, start + len(instants))
        positions, zeniths = views.positions[part], views.zenith_angles[part]
        for j, k in enumerate(group):
            if direct:
                here = slice(j * len(times), (j + 1) * len(times))
                results[k] = (positions[here], zeniths[here])
                continue
            at = seconds - shifts[k]
            # The zenith's angle through its sine and cosine, so that it may wrap.
            sine, cosine = (np.interp(at, instants, f(np.radians(zeniths))) for f in (np.sin, np.cos))
            results[k] = (np.stack([np.interp(at, instants, positions[:, c]) for c in (0, 1)], axis=-1),
                          np.degrees(np.arctan2(sine, cosine)))
    return results


def describe(checked, index, body, site, instant):
    """Returns the one line of a refused position: how far it lies from the
    prediction and its likeliest cause."""
    if isinstance(instant, datetime.datetime):
        instant = instant.astimezone(datetime.timezone.utc)
        when = instant.strftime("%Y-%m-%d ") + clock.instant_text(instant)
    else:
        when = str(instant)
    return ("%.4f solar radii (%.0f\") from where the prediction puts %s at %s UTC from %s (at most %.4f): %s"
            % (checked.offsets[index], checked.arcseconds[index], body.capitalize(), when, site.name,
               checked.limits[index], checked.causes[index]))
