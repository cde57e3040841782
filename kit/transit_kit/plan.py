"""`transit-kit plan`: a sheet for a network of schools before a transit.

For each site: T1 to T4 in the date's clock (UTC, or UT1 outside the
Earth-orientation table) and in the site's local time, their position
angles and the Sun's apparent altitude; the visible window, the time the
Sun stands above --min-altitude during the transit, with a sunrise or a
sunset inside it named; and, every --every minutes within the window, the
planet's x and y in that site's own frame (as `measure` writes a picture's
position). Then a forecast of how exact the AU can come out of the contacts
the network sees, through the unknowns and sensitivities the timings fit
uses (`timings/contacts`). With -o the folder holds plan.csv, sheet.csv and
plan.png.

The contacts and the altitudes come from the splines of `timings/contacts`;
the sheet's positions from `frames.site_views`, one ephemeris call a site.
"""

import csv
import itertools
import math
import os
import sys
from dataclasses import dataclass, field

import numpy as np
from astropy import units as u

from . import arguments, clock, ephemeris, frames, inputs, position_errors, written_whole, zones
from .campaign import pair_statistics
from .constants import AU_KM, IAU_PARALLAX
from .errors import UserError
from .measure import refraction
from .timings import contacts

DEFAULT_EVERY = 10.0          # minutes between the sheet's moments
# A sheet is read by hand: below a minute it is longer than anyone times,
# above two hours a window of an hour may get no moment at all.
MIN_EVERY, MAX_EVERY = 1.0, 120.0
DEFAULT_TIMING_ERROR = 2.0    # seconds: a contact timed by eye at a small telescope
DEFAULT_MIN_ALTITUDE = 0.0    # degrees, apparent: the Sun's centre on the horizon
# The Sun's altitude is sampled this often through a site's transit to find
# where it crosses --min-altitude; each crossing is then refined to 0.01 s.
WINDOW_STEP_SECONDS = 30.0
# A Sun this far below the horizon (geometric) shows nothing even lifted by
# the air (34' at the horizon, 50' with its radius): its altitude is given
# without refraction.
NO_AIR_BELOW_DEG = -2.0
# A route whose AU would err by more than this share of it gives no AU
# worth stating.
USELESS_SHARE = 0.15
BEST_PAIRS = 5                # the pairs the forecast lists
# The disc's labels: a line of 8-point text is about 0.12 solar radii high
# in the picture's disc, so a label's height apart leaves some air between
# them; the column stays within the disc's height, or reaches beyond it as
# far as its names need.
LABEL_GAP, LABEL_SPAN = 0.16, 1.1
DEFAULT_SUN_PX = 1000.0       # the Sun's diameter in a picture, pixels
# The Sun's diameter in the sample pictures (tools/make_pictures.py) on
# which measure's stated accuracy, position_errors.DEFAULT_POSITION_ERROR,
# was found: a position's error is a share of a pixel, so in solar radii it
# scales as one over the Sun's size in pixels.
ACCURACY_SUN_PX = 600.0
# The contact kinds the timings fit gives a bias of their own (the black
# drop makes the inner contacts late or early alike at every site).
BIASED = ("T2", "T3")
# Columns of the design matrix that are this close to dependent (relative
# to the largest singular value) leave the scale undetermined.
RANK_TOLERANCE = 1e-9

PLAN_COLUMNS = ["site", "latitude", "longitude", "height", "zone", "event", "time", "time_scale", "local_time",
                "position_angle_deg", "sun_altitude_deg", "visible"]
SHEET_COLUMNS = ["site", "local_time", "time", "time_scale", "sun_altitude_deg", "x", "y"]
SITE_COLUMNS = ("site", "latitude", "longitude")           # and height, 0 m when left out


@dataclass
class Window:
    """A stretch of a site's transit with the Sun above --min-altitude:
    seconds from 0h of the date's clock, and what begins and ends it (T1,
    T4, sunrise, sunset or the altitude crossed)."""
    start: float
    end: float
    opened_by: str
    closed_by: str


@dataclass
class SitePlan:
    """What the plan says of one site."""
    where: zones.ZonedSite
    seconds: np.ndarray            # T1 to T4 (4,), NaN where the site has none
    position_angles: np.ndarray    # (4,) degrees from north through east
    altitudes: np.ndarray          # (4,) the Sun's apparent altitude, degrees
    windows: list = field(default_factory=list)
    sheet: list = field(default_factory=list)     # (seconds, altitude, x, y) every --every minutes
    track: np.ndarray = None                      # (m, 2) x, y within the windows, for the picture
    track_seconds: np.ndarray = None              # (m,) their seconds
    views: object = None                          # frames.SiteViews of the track

    @property
    def visible(self):
        """Whether each contact falls inside a window (4,)."""
        return np.array([any(w.start - 1e-6 <= s <= w.end + 1e-6 for w in self.windows) if np.isfinite(s)
                         else False for s in self.seconds])


@dataclass
class Forecast:
    """The standard error of the scale k (its share of the AU) from a set of
    contacts, or why it cannot be had."""
    count: int                 # contacts used
    unknowns: list             # the fit's unknowns, the scale first
    share: float = None        # the AU's standard error over the AU; None when it cannot be had
    reason: str = ""


def read_sites(path):
    """Returns the ZonedSites of a CSV file with the columns site, latitude,
    longitude, optionally height (0 m when left out) and zone (found by name, any case); fails
    with one line naming the file, and the line and field where one is bad."""
    if not os.path.isfile(path):
        raise UserError("cannot read the sites %s: %s" % (path, "not a regular file" if os.path.exists(path)
                                                          else "no such file"))
    sites, line = [], 0
    try:
        with open(path, encoding="utf-8-sig", newline="") as handle:
            # strict: a quote left open to the end is an error, not a cell.
            reader = csv.reader(handle, strict=True)
            header = inputs.csv_header(reader)
            line = reader.line_num
            if header is None:
                raise UserError("%s holds no header line" % path)
            missing = [name for name in SITE_COLUMNS if name not in header]
            if missing:
                raise UserError("%s line %d: no column %s (it needs site, latitude, longitude and may "
                                "have height and zone)" % (path, reader.line_num, ", ".join(missing)))
            for row in reader:
                if not any(cell.strip() for cell in row):
                    line = reader.line_num
                    continue
                cells = dict(zip(header, (cell.strip() for cell in row)))
                try:
                    site = inputs.site_of(cells.get("site", ""), cells.get("latitude", ""),
                                          cells.get("longitude", ""), cells.get("height", ""))
                    zone = cells.get("zone", "")
                    sites.append(zones.ZonedSite(site, zones.zone_of(zone, site.name), zone) if zone
                                 else zones.ZonedSite(site))
                except UserError as error:
                    raise UserError("%s line %d: %s" % (path, line + 1, error)) from None
                line = reader.line_num
    except csv.Error as error:
        raise UserError("%s line %d: %s" % (path, line + 1, error)) from None
    except UnicodeDecodeError:
        raise UserError("%s is not UTF-8 text" % path) from None
    except OSError as error:
        raise UserError("cannot read the sites %s: %s" % (path, error.strerror or error)) from None
    if not sites:
        raise UserError("%s holds no site" % path)
    return sites


def parse_every(text):
    """Returns the minutes between the sheet's moments; fails with one line
    outside MIN_EVERY to MAX_EVERY."""
    minutes = inputs.parse_number(text, "--every")
    if not MIN_EVERY <= minutes <= MAX_EVERY:
        raise UserError("bad --every %s: give minutes from %g to %g" % (text.strip(), MIN_EVERY, MAX_EVERY))
    return minutes


def parse_timing_error(text):
    """Returns a positive timing error in seconds; fails with one line."""
    value = inputs.parse_number(text, "--timing-error")
    if value <= 0:
        raise UserError("bad --timing-error %s: give seconds above 0" % text.strip())
    return value


def parse_sun_px(text):
    """Returns the Sun's diameter in pixels, 50 to 100000; fails with one line."""
    value = inputs.parse_number(text, "--sun-px")
    if not 50 <= value <= 100000:
        raise UserError("bad --sun-px %s: give the Sun's diameter in pixels, 50 to 100000" % text.strip())
    return value


def parse_altitude(text):
    """Returns --min-altitude in degrees, -2 to 90; fails with one line."""
    value = inputs.parse_number(text, "--min-altitude")
    if not NO_AIR_BELOW_DEG <= value < 90:
        raise UserError("bad --min-altitude %s: give degrees from %g to below 90" % (text.strip(), NO_AIR_BELOW_DEG))
    return value


def apparent_altitude(true, height):
    """Returns the apparent altitudes (degrees) of the Sun's centre at the
    true (geometric) altitudes, seen through the standard air at the height
    (metres): the refraction curve that the measurements take out. Below
    NO_AIR_BELOW_DEG the true altitude."""
    true = np.asarray(true, dtype=float)
    air = refraction.Air(refraction.standard_pressure(height))
    seen = true.copy()
    with np.errstate(all="ignore"):
        for _ in range(40):
            seen = true + refraction.lift(seen, air)
    return np.where(true < NO_AIR_BELOW_DEG, true, seen)


def crossing_name(rising, min_altitude):
    """Returns what a crossing of --min-altitude is called: sunrise and
    sunset at 0 degrees."""
    if min_altitude == 0:
        return "sunrise" if rising else "sunset"
    return "Sun up to %g degrees" % min_altitude if rising else "Sun down to %g degrees" % min_altitude


def windows_of(transit, xyz, latitude, longitude, height, seconds, min_altitude):
    """Returns the Windows of one site (xyz (3,), latitude and longitude
    radians) between its T1 and T4 (seconds (4,)); none when it has no T1 or
    T4 or the Sun stays below --min-altitude."""
    first, last = seconds[0], seconds[3]
    if not (np.isfinite(first) and np.isfinite(last)):
        return []

    def height_above(times):
        """The Sun's apparent altitude less --min-altitude at the times."""
        times = np.atleast_1d(np.asarray(times, dtype=float))
        true = contacts.sun_altitude(transit, xyz[None, :], latitude[None], longitude[None], times)
        return apparent_altitude(true, height) - min_altitude

    grid = np.append(np.arange(first, last, WINDOW_STEP_SECONDS), last)
    above = height_above(grid) > 0
    result, start, opened = [], (first if above[0] else None), "T1"
    for index in np.nonzero(above[1:] != above[:-1])[0]:
        low, high = grid[index], grid[index + 1]
        rising = not above[index]
        for _ in range(20):  # bisection: the interval under 0.01 s
            middle = (low + high) / 2
            if (height_above(middle)[0] > 0) == rising:
                high = middle
            else:
                low = middle
        moment = (low + high) / 2
        if rising:
            start, opened = moment, crossing_name(True, min_altitude)
        else:
            result.append(Window(start, moment, opened, crossing_name(False, min_altitude)))
            start = None
    if start is not None:
        result.append(Window(start, last, opened, "T4"))
    return result


def sheet_moments(windows, every):
    """Returns the seconds from 0h, whole multiples of `every` minutes,
    that fall inside the windows."""
    step = every * 60
    moments = []
    for window in windows:
        moments += list(np.arange(math.ceil(window.start / step - 1e-9), math.floor(window.end / step + 1e-9) + 1)
                        * step)
    return moments


def make_plan(body, date, sites, min_altitude, every):
    """Returns (the Transit, the SitePlans) of the sites: contacts, windows,
    sheet and track; fails with one line when there is no transit."""
    transit = contacts.prepare(body, date)
    xyz, latitude, longitude = contacts.site_vectors([s.site for s in sites])
    found = contacts.describe(transit, xyz, latitude, longitude, contacts.solve(transit, xyz, latitude, longitude))
    midnight = ephemeris.midnight(date)
    plans = []
    for index, where in enumerate(sites):
        height = where.site.height
        altitudes = np.where(np.isfinite(found.seconds[index]),
                             apparent_altitude(found.sun_altitude[index], height), np.nan)
        plan = SitePlan(where, found.seconds[index], found.position_angle[index], altitudes)
        plan.windows = windows_of(transit, xyz[index], latitude[index], longitude[index], height,
                                  found.seconds[index], min_altitude)
        moments = sheet_moments(plan.windows, every)
        # The track for the picture: the sheet's moments, the windows' ends
        # and a point every few minutes between, in one ephemeris call.
        track = sorted(set(moments) | {t for w in plan.windows for t in
                                       np.append(np.arange(w.start, w.end, 300.0), w.end)})
        if track:
            views = frames.site_views(body, where.site, midnight + np.array(track) * u.s)
            seen = apparent_altitude(views.altitudes, height)
            plan.track, plan.track_seconds, plan.views = views.positions, np.array(track), views
            plan.sheet = [(t, float(seen[i]), float(views.positions[i][0]), float(views.positions[i][1]))
                          for i, t in enumerate(track) if t in set(moments)]
        plans.append(plan)
    return transit, plans, (xyz, latitude, longitude)


def timing_forecast(slopes, chosen, timing_error):
    """Returns the Forecast of the scale from the chosen contacts (a bool
    array (sites, 4)), each timed to timing_error seconds, fitting the
    unknowns the timings fit would (`contacts.fitted_unknowns`) by least squares on the
    contacts' sensitivities (`contacts.sensitivities`, in `slopes`)."""
    rows, kinds = np.nonzero(chosen)
    names = contacts.fitted_unknowns(kinds.tolist(), BIASED)
    forecast = Forecast(len(rows), ["scale"] + names)
    if len(rows) <= len(names) + 1:
        forecast.reason = "%d contact%s for %d unknown%s" % (len(rows), "" if len(rows) == 1 else "s",
                                                           len(names) + 1, "" if not names else "s")
        return forecast
    by_name = dict(zip(("scale", "along", "across", "radius"), slopes))
    columns = []
    for name in forecast.unknowns:
        if name in by_name:
            columns.append(by_name[name][rows, kinds])
        else:
            columns.append((kinds == contacts.CONTACTS.index(name.split()[1])).astype(float))
    design = np.stack(columns, axis=-1) / timing_error
    norms = np.linalg.norm(design, axis=0)
    if not np.all(np.isfinite(design)) or np.any(norms == 0):
        forecast.reason = "the contacts do not tell the unknowns apart"
        return forecast
    singular = np.linalg.svd(design / norms, compute_uv=False)
    if singular[-1] < RANK_TOLERANCE * singular[0]:
        forecast.reason = "the contacts do not tell the scale from the other unknowns"
        return forecast
    covariance = np.linalg.inv(design.T @ design)
    forecast.share = float(math.sqrt(covariance[0, 0]))
    return forecast


def forecasts(transit, xyz, latitude, longitude, plans, timing_error):
    """Returns (the network's Forecast, [(share of the weight, Forecast,
    names)] of the best pairs of sites, and the number of pairs that cannot
    give the AU), from the contacts inside the windows."""
    seconds = np.array([p.seconds for p in plans])
    slopes = contacts.sensitivities(transit, xyz, latitude, longitude, seconds)
    visible = np.array([p.visible for p in plans])
    network = timing_forecast(slopes, visible, timing_error)
    pairs, useless = [], 0
    for first, second in itertools.combinations(range(len(plans)), 2):
        if not (visible[first].any() and visible[second].any()):
            continue
        chosen = np.zeros_like(visible)
        chosen[[first, second]] = visible[[first, second]]
        pair = timing_forecast(slopes, chosen, timing_error)
        if pair.share is None or pair.share > USELESS_SHARE:
            useless += 1
            continue
        pairs.append((pair, plans[first].where.site.name, plans[second].where.site.name))
    weights = np.array([1 / p.share ** 2 for p, _, _ in pairs])
    ranked = sorted(zip(weights / weights.sum() if len(pairs) else [], pairs), key=lambda e: -e[0])
    return network, [(share, *pair) for share, pair in ranked[:BEST_PAIRS]], useless


def forecast_text(forecast, what):
    """Returns the words of a Forecast of a route: the AU's standard error in
    km and per cent, or why the route cannot give it."""
    if forecast.share is None:
        return "%s cannot give the AU: %s" % (what, forecast.reason)
    if forecast.share > USELESS_SHARE:
        return "%s cannot give the AU: its standard error would be %.0f %% of it" % (what, 100 * forecast.share)
    return "%s: the AU to +/- %s km (%.2g %%)" % (what, "{:,.0f}".format(AU_KM * forecast.share),
                                                   100 * forecast.share)


def picture_error(sun_px):
    """Returns the position_errors.SiteError of a picture of a Sun sun_px
    pixels across: measure's stated accuracy scaled from ACCURACY_SUN_PX,
    with the campaign's common share."""
    return position_errors.SiteError(position_errors.DEFAULT_POSITION_ERROR * ACCURACY_SUN_PX / sun_px,
                                     "measure's stated accuracy")


def photo_forecast(plans, date, every, sun_px):
    """Returns (the network's Forecast, [(share of the weight, Forecast,
    first name, second name)] of the best pairs, the pairs that cannot give
    the AU, a picture's standard error and its common part, solar radii) for
    photographs every `every` minutes in each site's window, a Sun sun_px
    pixels across.

    As the campaign propagates them: each site's track (an offset and a drift
    in x and y) fitted to its pictures has the covariance sigma^2 (A^T A)^-1,
    plus the common part's square on the offsets; a pair's value, the mean of
    its common moments' AU, moves with the two tracks by
    `pair_statistics.sensitivities`; the pairs' covariance is the sum over
    the sites (`pair_statistics.Covariance`), and the network's mean weighs
    each pair by its inverse variance."""
    error = picture_error(sun_px)
    sigma, common, own = error.error, error.common, error.independent
    taken = [p for p in plans if len(p.sheet) >= 2]
    if len(taken) < 2:
        return Forecast(0, ["tracks"], None, "fewer than two sites with two pictures"), [], 0, sigma, common
    middle = float(np.mean([s for p in taken for s, *_ in p.sheet]))
    target = frames.site_frame(taken[0].where.site, ephemeris.midnight(date) + middle * u.s)
    tracks, positions, covariances = {}, {}, {}
    for index, p in enumerate(taken):
        moments = np.array([s for s, *_ in p.sheet])
        rows = np.searchsorted(p.track_seconds, moments)
        positions[index] = dict(zip(moments.tolist(), frames.convert(p.views.positions[rows],
                                                                      p.views.rows(rows), target)))
        centre = float(moments.mean())
        basis = (lambda c: lambda seconds: np.stack([np.ones(len(seconds)), (np.asarray(seconds) - c) / 3600],
                                                    axis=-1))(centre)
        tracks[index] = type("Track", (), {"site": p.where.site, "basis": staticmethod(basis)})
        design = basis(moments)
        matrix = np.kron(np.eye(2), own ** 2 * np.linalg.inv(design.T @ design))
        matrix[0, 0] += common ** 2
        matrix[2, 2] += common ** 2
        covariances[p.where.site.name] = matrix
    parallax = IAU_PARALLAX
    au = 1 / math.sin(math.radians(parallax / 3600))
    pairs, rows, names, useless = [], [], [], 0
    for first, second in itertools.combinations(range(len(taken)), 2):
        both = sorted(set(positions[first]) & set(positions[second]))
        if not both:
            continue
        pair = type("Pair", (), {})()
        pair.positions = np.stack([np.stack([positions[first][t], positions[second][t]]) for t in both])
        pair.first, pair.second, pair.moments = tracks[first], tracks[second], np.array(both)
        sensitivity = pair_statistics.sensitivities(pair, np.ones(len(both)))
        rows.append(list(sensitivity.items()))
        names.append((taken[first].where.site.name, taken[second].where.site.name, len(both)))
    if not rows:
        return Forecast(0, ["tracks"], None, "no two sites see the Sun at once"), [], 0, sigma, common
    used = {key for entries in rows for key, _ in entries}
    matrix = pair_statistics.Covariance.of_sites(
        [pair_statistics.ROUNDING_VARIANCE / au ** 2 / count for _, _, count in names], rows,
        {key: value for key, value in covariances.items() if key in used})
    variances = matrix.variances()
    weights = 1 / variances
    weights /= weights.sum()
    network = Forecast(len(names), ["tracks"], math.sqrt(matrix.quadratic(weights)))
    for (first, second, count), variance, weight in zip(names, variances, weights):
        forecast = Forecast(count, ["tracks"], math.sqrt(variance))
        if forecast.share > USELESS_SHARE:
            useless += 1
        else:
            pairs.append((float(weight), forecast, first, second))
    pairs.sort(key=lambda entry: -entry[0])
    return network, pairs[:BEST_PAIRS], useless, sigma, common


def event_rows(plan, date, clock_name):
    """Returns the plan's events of one site: (event, seconds, position
    angle or None, apparent altitude, visible) for T1 to T4 and each window's
    beginning and end, in time order."""
    visible = plan.visible
    events = [(name, plan.seconds[k], plan.position_angles[k], plan.altitudes[k], bool(visible[k]))
              for k, name in enumerate(contacts.CONTACTS) if np.isfinite(plan.seconds[k])]
    for window in plan.windows:
        for name, moment in (("from " + window.opened_by, window.start), ("to " + window.closed_by, window.end)):
            if name[name.index(" ") + 1:] not in contacts.CONTACTS:
                events.append((name.split()[1] if name.split()[1] in ("sunrise", "sunset") else name, moment,
                               None, None, True))
    return sorted(events, key=lambda e: e[1])


def plan_lines(transit, plans, date, min_altitude, every, timing_error, network, pairs, useless):
    """Returns the printed plan: a heading, each site's contacts and window,
    the sheet and the forecast."""
    scale = ephemeris.clock_name(date)
    body = transit.body.capitalize()
    text = ["transit-kit plan: %s on %s, %d site%s; times %s from 0h of %s (hours 24 to 47: the next day)%s"
            % (body, date, len(plans), "" if len(plans) == 1 else "s", scale, date,
               "" if scale == "UTC" else ", within a second of UTC"),
            "  each contact to about %.0f s (the built-in planet series); altitudes apparent (refraction in the "
            "standard air at the site's height); the window: the Sun's centre above %g degrees"
            % (contacts.stated_accuracy(transit), min_altitude)]
    heights = inputs.height_note([plan.where.site for plan in plans])
    if heights:
        text.append("  " + heights)
    for plan in plans:
        site, where = plan.where.site, plan.where
        text.append("%s (%g, %g, %g m; %s)" % (site.name, site.latitude, site.longitude, site.height,
                                               where.zone_name or zones.NO_ZONE))
        for kind, name in enumerate(contacts.CONTACTS):
            seconds = plan.seconds[kind]
            if not np.isfinite(seconds):
                text.append("  %s  none: the planet's disc does not reach it from this site" % name)
                continue
            text.append("  %s  %s %s  %s  position angle %5.1f  Sun at %5.1f degrees%s"
                        % (name, clock.text(seconds), scale, zones.local_text(where.zone, date, seconds),
                           plan.position_angles[kind], plan.altitudes[kind],
                           "" if plan.visible[kind] else "  not visible"))
        if not plan.windows:
            text.append("  no part of the transit is visible from %s" % site.name)
        for window in plan.windows:
            text.append("  visible from %s %s (%s) to %s (%s): %.0f minutes"
                        % (clock.text(window.start), scale, window.opened_by, clock.text(window.end), window.closed_by,
                           (window.end - window.start) / 60))
    text.append("")
    text.append("sheet: every %g minutes within each site's window; x east, y north in solar radii of the Sun seen "
                "from the site" % every)
    table = [["site", "local time", scale, "Sun alt", "x east", "y north"]]
    for plan in plans:
        for seconds, altitude, x, y in plan.sheet:
            table.append([plan.where.site.name, zones.local_text(plan.where.zone, date, seconds),
                          clock.text(seconds), "%.1f" % altitude, "%.4f" % x, "%.4f" % y])
    if len(table) == 1:
        text.append("  no moment: no site sees the transit")
    else:
        widths = [max(len(row[i]) for row in table) for i in range(len(table[0]))]
        text += [("  " + "  ".join(cell.ljust(w) if i < 2 else cell.rjust(w)
                                   for i, (cell, w) in enumerate(zip(row, widths)))).rstrip() for row in table]
    text.append("")
    text.append("forecast, contact timings: each visible contact timed to +/- %g s, fitting %s"
                % (timing_error, ", ".join(network.unknowns)))
    text.append("  " + forecast_text(network, "the network's %d visible contacts" % network.count))
    if pairs:
        text.append("  the best pairs, with their share of the weight of all pairs that give the AU:")
        for share, forecast, first, second in pairs:
            text.append("    %3.0f %%  %s" % (100 * share, forecast_text(forecast, "%s and %s" % (first, second))))
    if useless:
        text.append("  %d pair%s of sites that both see contacts cannot give the AU alone (its error above %.0f %% "
                    "of it)" % (useless, "" if useless == 1 else "s", 100 * USELESS_SHARE))
    return text


def two_figures(value):
    """Returns a small number to two significant figures, without an exponent."""
    return np.format_float_positional(value, precision=2, fractional=False, trim="-")


def photo_lines(forecast, every, sun_px):
    """Returns the printed forecast for photographs (photo_forecast's result)."""
    network, pairs, useless, sigma, common = forecast
    text = ["forecast, photographs: a picture every %g minutes in each site's window, a Sun %g pixels across: "
            "each position to +/- %s solar radii in x and y (measure's stated accuracy, %g for a Sun %g pixels "
            "across, scaled by the Sun's size), %s of it common to one site's pictures (%.0f %% of its variance, "
            "as campaign takes it); each site's track fitted with an offset and a drift in x and y"
            % (every, sun_px, two_figures(sigma), position_errors.DEFAULT_POSITION_ERROR, ACCURACY_SUN_PX,
               two_figures(common),
               100 * position_errors.COMMON_SHARE)]
    if network.share is None:
        text.append("  photographs cannot give the AU: %s" % network.reason)
        return text
    text.append("  " + forecast_text(network, "the network's %d pair%s of sites" % (
        network.count, "" if network.count == 1 else "s")))
    if pairs:
        text.append("  the best pairs, with their share of the weight of all pairs:")
        for share, pair, first, second in pairs:
            text.append("    %3.0f %%  %s" % (100 * share, forecast_text(pair, "%s and %s, %d moments"
                                                                         % (first, second, pair.count))))
    if useless:
        text.append("  %d pair%s of sites that see the Sun at once cannot give the AU alone (its error above %.0f %% "
                    "of it)" % (useless, "" if useless == 1 else "s", 100 * USELESS_SHARE))
    return text


def plan_rows(plans, date):
    """Returns plan.csv's rows: each site's events."""
    scale = ephemeris.clock_name(date)
    rows = []
    for plan in plans:
        site = plan.where.site
        for event, seconds, angle, altitude, visible in event_rows(plan, date, scale):
            rows.append([site.name, "%g" % site.latitude, "%g" % site.longitude, "%g" % site.height,
                         plan.where.zone_name, event, clock.text(seconds, 1), scale,
                         zones.local_text(plan.where.zone, date, seconds) if plan.where.zone else "",
                         "" if angle is None else "%.2f" % angle, "" if altitude is None else "%.2f" % altitude,
                         "yes" if visible else "no"])
        if not plan.windows:
            rows.append([site.name, "%g" % site.latitude, "%g" % site.longitude, "%g" % site.height,
                         plan.where.zone_name, "not visible", "", scale, "", "", "", "no"])
    return rows


def sheet_rows(plans, date):
    """Returns sheet.csv's rows: each site's moments."""
    scale = ephemeris.clock_name(date)
    return [[plan.where.site.name, zones.local_text(plan.where.zone, date, seconds) if plan.where.zone else "",
             clock.text(seconds), scale, "%.2f" % altitude, "%.5f" % x, "%.5f" % y]
            for plan in plans for seconds, altitude, x, y in plan.sheet]


def label_heights(wanted, gap, span):
    """Returns heights for labels wanted at the given heights (highest
    first): each as near its own as a gap to its neighbours allows, the
    column kept within +/- span, evenly spread over it when it cannot hold
    them otherwise."""
    count = len(wanted)
    if count * gap > 2 * span or count < 2:
        return list(np.linspace(span, -span, count)) if count > 1 else list(np.clip(wanted, -span, span))
    heights = [float(h) for h in np.clip(wanted, -span, span)]
    for index in range(1, count):           # down from the top, a gap below each
        heights[index] = min(heights[index], heights[index - 1] - gap)
    heights[-1] = max(heights[-1], -span)
    for index in range(count - 2, -1, -1):  # up from the bottom, a gap above each
        heights[index] = max(heights[index], heights[index + 1] + gap)
    return heights


def draw(plans, transit, date, path):
    """Draws plan.png: a timeline, one row a site, with its window, its
    contacts and the Sun's altitude, and the disc with each site's track
    within its window, labelled beside the disc."""
    from .drawing import plt
    count = len(plans)
    figure = plt.figure(figsize=(13, 2.2 + 0.42 * count))
    timeline = figure.add_axes([0.13, 0.1, 0.5, 0.8])
    disc = figure.add_axes([0.64, 0.04, 0.35, 0.86])
    first = np.nanmin([p.seconds[0] for p in plans] + [transit.first]) / 3600
    last = np.nanmax([p.seconds[3] for p in plans] + [transit.last]) / 3600
    # Strong colours only: grey is the Sun below the horizon, and pale ones
    # vanish on white.
    palette = [c for c in plt.get_cmap("tab10").colors + plt.get_cmap("Dark2").colors
               if max(c) - min(c) > 0.15]

    def colours(index):
        """The colour of the site of that index."""
        return palette[index % len(palette)]
    for row, plan in enumerate(plans):
        y = count - 1 - row
        colour = colours(row)
        if np.isfinite(plan.seconds[0]) and np.isfinite(plan.seconds[3]):
            timeline.plot([plan.seconds[0] / 3600, plan.seconds[3] / 3600], [y, y], color="0.8", lw=6,
                          solid_capstyle="butt")
        for window in plan.windows:
            timeline.plot([window.start / 3600, window.end / 3600], [y, y], color=colour, lw=6, solid_capstyle="butt")
        for kind, name in enumerate(contacts.CONTACTS):
            if np.isfinite(plan.seconds[kind]):
                timeline.plot([plan.seconds[kind] / 3600] * 2, [y - 0.22, y + 0.22], color="black", lw=1)
        for index, (moment, label) in enumerate(((plan.seconds[0], plan.altitudes[0]),
                                                 (plan.seconds[3], plan.altitudes[3]))):
            if np.isfinite(moment):
                timeline.text(moment / 3600 + (-0.04 if index == 0 else 0.04), y, "%.0f°" % label,
                              ha="right" if index == 0 else "left", va="center", fontsize=8)
        if not plan.windows:
            # On its own bar, so that it cannot be read as the next row's.
            timeline.text((first + last) / 2, y, "not visible", ha="center", va="center", fontsize=8, color="0.3",
                          bbox=dict(facecolor="white", edgecolor="none", pad=1))
    timeline.set_yticks(range(count))
    timeline.set_yticklabels([p.where.site.name for p in reversed(plans)])
    timeline.set_ylim(-0.7, count - 0.3)
    timeline.set_xlim(first - 0.45, last + 0.45)
    timeline.set_xlabel("hours %s from 0h of %s; bars: the window (grey: the Sun below), ticks: T1 to T4, "
                        "the Sun's altitude at T1 and T4" % (ephemeris.clock_name(date), date), fontsize=8)
    timeline.grid(axis="x", color="0.9")
    angle = np.linspace(0, 2 * np.pi, 361)
    disc.plot(np.cos(angle), np.sin(angle), color="orange")
    ends = []
    for row, plan in enumerate(plans):
        if plan.track is not None and len(plan.track):
            colour = colours(row)
            disc.plot(plan.track[:, 0], plan.track[:, 1], color=colour, lw=1.2)
            ends.append((plan.track[-1], plan.where.site.name, colour))
    # The tracks lie within a few hundredths of a radius of each other: the
    # names stand in a column on the side of the disc where a track ends,
    # each as near its end's height as the names above it allow, each with
    # a line to its own end.
    span = max([LABEL_SPAN] + [(sum((e[0][0] >= 0) == east for e in ends) - 1) * LABEL_GAP / 2
                               for east in (True, False)])
    for east in (True, False):
        side = sorted((e for e in ends if (e[0][0] >= 0) == east), key=lambda e: -e[0][1])
        heights = label_heights([e[0][1] for e in side], LABEL_GAP, span)
        for (end, name, colour), height in zip(side, heights):
            disc.annotate(name, xy=end, xytext=(1.25 if east else -1.25, height), fontsize=8, va="center",
                          ha="right" if east else "left",
                          # the line meets the name's inner edge, so it crosses no other name
                          arrowprops=dict(arrowstyle="-", color=colour, lw=0.6, relpos=(1 if east else 0, 0.5)))
    disc.set_aspect("equal")
    disc.set_xlim(2.3, -2.3)     # east to the left, as on the sky
    disc.set_ylim(-span - 0.05, span + 0.05)
    disc.axis("off")
    disc.set_title("the tracks within the windows; north up, east left", fontsize=8)
    figure.suptitle("%s on %s" % (transit.body.capitalize(), date), fontsize=10)
    figure.savefig(path, dpi=100)
    plt.close(figure)


def add_parser(commands, help):
    """Adds the plan subcommand with its help line and returns its parser."""
    parser = commands.add_parser(
        "plan", help=help,
        description="For each site: T1 to T4 in the date's clock and in local time, their position angles and "
                    "the Sun's apparent altitude; the window in which the Sun stands above --min-altitude during "
                    "the transit, a sunrise or sunset inside it named; every --every minutes within it the "
                    "planet's x east and y north in the site's own frame; and how exact the AU can come out of "
                    "the contacts the network sees. With -o: DIR/plan.csv, DIR/sheet.csv, DIR/plan.png.")
    arguments.add_body(parser)
    parser.add_argument("--date", required=True, type=inputs.parse_date,
                        help="the date YYYY-MM-DD of the transit (UTC; UT1 outside the Earth-orientation table)")
    parser.add_argument("--site", action="append", default=[], type=zones.parse_site,
                        metavar="NAME,LAT,LON,HEIGHT[,ZONE]",
                        help="a site: name, geodetic latitude and longitude in degrees (east positive), height in "
                             "metres, and its time zone: an IANA name (Pacific/Auckland) or an offset (+13:00); "
                             "as many as wanted")
    parser.add_argument("--sites", metavar="FILE.csv",
                        help="sites from a CSV file with the columns site, latitude, longitude, height and zone")
    parser.add_argument("--min-altitude", type=parse_altitude, default=DEFAULT_MIN_ALTITUDE, metavar="DEG",
                        help="the Sun's apparent altitude above which a site sees it (default 0)")
    parser.add_argument("--every", type=parse_every, default=DEFAULT_EVERY, metavar="MINUTES",
                        help="minutes between the sheet's moments (default 10)")
    parser.add_argument("--timing-error", type=parse_timing_error, default=DEFAULT_TIMING_ERROR, metavar="S",
                        help="the standard error of one timed contact in seconds (default 2)")
    parser.add_argument("--sun-px", type=parse_sun_px, default=DEFAULT_SUN_PX, metavar="PIXELS",
                        help="the Sun's diameter in the pictures, pixels (default 1000), for the photographs' forecast")
    parser.add_argument("-o", "--output", metavar="DIR", help="write plan.csv, sheet.csv and plan.png there")
    return parser


# What plan writes in its folder.
WRITES = ("plan.csv", "sheet.csv", "plan.png")


def main(args):
    """Prints the plan and writes DIR with -o; returns 0."""
    sites = list(args.site) + (read_sites(args.sites) if args.sites else [])
    if not sites:
        raise UserError("give at least one --site or --sites FILE.csv (see transit-kit plan --help)")
    args.date = ephemeris.counted_from(args.body, args.date)
    transit, plans, (xyz, latitude, longitude) = make_plan(args.body, args.date, sites, args.min_altitude, args.every)
    network, pairs, useless = forecasts(transit, xyz, latitude, longitude, plans, args.timing_error)
    text = plan_lines(transit, plans, args.date, args.min_altitude, args.every, args.timing_error, network, pairs,
                      useless)
    text += photo_lines(photo_forecast(plans, args.date, args.every, args.sun_px), args.every, args.sun_px)
    if args.output:
        with written_whole.folder(args.output, "plan", WRITES) as work:
            for name, columns, rows in (("plan.csv", PLAN_COLUMNS, plan_rows(plans, args.date)),
                                        ("sheet.csv", SHEET_COLUMNS, sheet_rows(plans, args.date))):
                with open(os.path.join(work, name), "w", newline="", encoding="utf-8") as handle:
                    writer = csv.writer(handle, lineterminator="\n")
                    writer.writerow(columns)
                    writer.writerows(rows)
            draw(plans, transit, args.date, os.path.join(work, "plan.png"))
    sys.stdout.write("".join(line + "\n" for line in text))
    return 0
