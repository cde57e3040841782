"""Each measured position against the kit's prediction, and the likeliest
mistake when it is far from it.

The kit knows the planet's place on the disc to a few arcseconds, so a
position 0.02 solar radii (about 20") from it comes from a mistake, not from
the picture: a mirror not undone, a clock in another zone, another date or
the other planet. Each of them is tried in turn on the positions as they
were measured, and the first one that brings them within the limit is
named. Positions are x east and y north in the site's own frame
(`frames.site_views`), as `measure` writes them, so the same check serves
rows read back from a positions file.

How image up was found decides what a mistake does to the position: with a
given angle (north or a position angle) the mistake moves the position
only; with `zenith` the angle follows the instant, so a clock off turns the
picture too; with `track` the turn was fitted to the predicted track, so
every trial fits the turn again and compares the positions then.
"""

import datetime
import math
from dataclasses import dataclass

import numpy as np
from astropy import units as u

from .. import clock, frames, timescale

# Solar radii: 20" on the Sun, ten times what the built-in planet series,
# the limb fit and the planet's centre err by together.
LIMIT = 0.02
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


def turn(positions, angles):
    """Returns the positions (n, 2) carried through the picture-to-sky turn of
    each angle (degrees; the turn is its own inverse, see `orientation`)."""
    c, s = np.cos(np.radians(angles)), np.sin(np.radians(angles))
    a, b = positions[:, 0], positions[:, 1]
    return np.stack([-a * c + b * s, a * s + b * c], axis=-1)


def mirrored(positions, angles):
    """Returns the positions as the same pictures give them mirrored: image
    right reversed, image up at the same angles."""
    picture = turn(positions, angles)
    return turn(np.stack([-picture[:, 0], picture[:, 1]], axis=-1), angles)


def fit_turn(measured, predicted):
    """Returns the measured positions turned about the Sun's centre by the
    angle that lines their track up with the predicted one (both centred,
    as `orientation.fit_track` fits it)."""
    m = measured - measured.mean(axis=0)
    p = predicted - predicted.mean(axis=0)
    angle = math.atan2(float(np.sum(m[:, 0] * p[:, 1] - m[:, 1] * p[:, 0])), float(np.sum(m * p)))
    c, s = math.cos(angle), math.sin(angle)
    return measured @ np.array([[c, s], [-s, c]])


def distances(measured, predicted, track):
    """Returns each position's distance from the prediction, the turn fitted
    anew first for a track."""
    if track:
        measured = fit_turn(measured, predicted)
    return np.hypot(*(measured - predicted).T)


def check(body, site, times, measured, mirror, angles, orient="given", views=None):
    """Returns the Checked positions: measured (n, 2) x east and y north in
    the site's frame at the Times (an array Time), taken mirrored or not,
    with image up at the angles (degrees, one an instant) that orient says
    how were found: "given", "zenith" (the Sun's parallactic angle at each
    instant) or "track" (one turn fitted to the predicted track). views are
    the SiteViews of those instants when already computed; never fails."""
    measured = np.asarray(measured, dtype=float).reshape(-1, 2)
    angles = np.asarray(angles, dtype=float).reshape(-1)
    views = views if views is not None else frames.site_views(body, site, times)
    track = orient == "track"
    offsets = distances(measured, views.positions, track)
    allowed = limits(body, site, times, views)
    causes = [None] * len(offsets)
    beyond = np.flatnonzero(offsets > allowed)
    if len(beyond):
        found = likeliest(body, site, times, measured, mirror, angles, orient, views, allowed)
        for i in beyond:
            causes[i] = found[i] or "check --orient, --site and the time"
    return Checked(offsets, allowed, causes, offsets * views.radius * ARCSEC)


def likeliest(body, site, times, measured, mirror, angles, orient, views, allowed):
    """Returns per position the text of the first mistake that brings it
    within its limit (mirror, clock, body, date), or None."""
    track = orient == "track"
    found = [None] * len(measured)

    def name(text, offsets):
        """Gives the text to the positions it brings within their limit."""
        for i in np.flatnonzero(offsets <= allowed):
            found[i] = found[i] or text

    flip = "did you forget --mirror?" if not mirror else "the pictures seem not mirrored: leave out --mirror"
    name(flip, distances(mirrored(measured, angles), views.positions, track))
    count = len(times)
    trials = []
    for k, (positions, zeniths) in enumerate(shifted_views(body, site, times, trial_shifts(body))):
        # With zenith the picture was turned by the zenith at the instant read, not at the true one.
        trial = turn(turn(measured, angles), zeniths) if orient == "zenith" else measured
        trials.append(distances(trial, positions, track))
    clocks = np.array(trials[:len(CLOCK_HOURS)])
    closest = np.argmin(clocks, axis=0)
    for i in range(count):
        if clocks[closest[i], i] <= allowed[i]:
            found[i] = found[i] or clock_text(CLOCK_HOURS[closest[i]])
    other = OTHER_BODY[body]
    name("the positions fit %s, not %s: check --body" % (other.capitalize(), body.capitalize()),
         distances(measured, frames.site_views(other, site, times).positions, track))
    for days, offsets in zip(DAY_SHIFTS[body], trials[len(CLOCK_HOURS):]):
        dates = sorted({(t - days * u.day).strftime("%Y-%m-%d") for t in times})
        name("the positions fit %s at the same clock time: check --date and the camera's date" % ", ".join(dates),
             offsets)
    return found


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


def clock_text(hours):
    """Returns the cause for a clock the hours ahead of the instants read
    (the positions fit that much earlier)."""
    amount = ("%d" % abs(hours)) if hours == int(hours) else ("%.1f" % abs(hours))
    return ("the clock seems %s h off (the positions fit %s h %s than read): check --utc-offset or the "
            "camera's zone" % (amount, amount, "earlier" if hours > 0 else "later"))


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
