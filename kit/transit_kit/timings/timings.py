"""`transit-kit timings TIMINGS.csv...`: the astronomical unit from the
contact times of many observers.

Each timing is a site, a contact (T1 to T4) and a UTC time. Its predicted
time is the root of the contact's gap seen from the site with the site's
geocentric vector scaled by k (`contacts`): k = 1 is the ephemeris's solar
parallax, so the fitted parallax is k times the IAU value, and the AU in
Earth radii is one over its sine. k is fitted by weighted least squares
(scipy's least_squares, the Jacobian from the contacts' sensitivities) with
nuisance unknowns common to all sites: the planet's offset along and across
its track, which absorbs the ephemeris's arcseconds, an offset of the Sun's
apparent radius (another ephemeris or almanac may take 959.63" at 1 AU where
the kit takes the nominal 959.23": 0.4" that would otherwise pull the AU by
a standard error at 200 sites), and a bias per contact kind (the black drop
delays T2 and advances T3). Blunders are set aside
first, each with its reason; Delisle's method (one contact at many sites)
and Halley's (the durations T2-T3 and T1-T4 at sites that timed both) are
computed beside the fit, for a class to compare.
"""

import csv
import datetime
import json
import math
import os
import re
import sys
from dataclasses import dataclass, field

import numpy as np
from scipy.optimize import least_squares
from scipy.stats import norm as normal, t as student_t

from .. import arguments, clock, combine, ephemeris, inputs, prediction_check, solar_clock, tables, written_whole
from ..constants import AU_KM, EARTH_RADIUS_KM, IAU_PARALLAX
from ..errors import UserError
from . import contacts
from .contacts import name_of

REQUIRED = ["site", "latitude", "longitude", "contact", "time"]
OPTIONAL = ["height", "uncertainty_s", "date", "observer", "clock", "astronomical_day"]
RESULT_COLUMNS = ["site", "contact", "observed", "predicted", "residual_s", "weight", "set_aside"]
FAR_SECONDS = 600           # a timing farther than this from every contact of its site is no timing of it
# A residual is judged against its standard deviation: the stated
# uncertainty, or the scatter of the other residuals where that is larger or
# nothing is stated. Beyond 4 of a known deviation one honest timing in
# 16,000 is set aside. A scatter measured on few degrees of freedom is itself
# uncertain, so the limit is Student's t at the same tail, which grows as the
# table shrinks (4.4 at 50 degrees of freedom, 12.3 at 5): a small table's
# few residuals cannot tell a blunder from a scatter they under-sample.
# (A campaign's positions state no uncertainty: `campaign/tracks` judges
# them at the same 4 by their robust scatter instead.)
OUTLIER_LIMIT = 4
OUTLIER_TAIL = 2 * normal.sf(OUTLIER_LIMIT)
OUTLIER_LEAST_DOF = 3       # the others' scatter needs two degrees of freedom of its own
LEVERAGE_FLOOR = 1e-6       # a timing the fit follows wholly leaves no residual to judge
RADIUS = True               # fit the Sun's apparent radius as a nuisance
# The uncertainty_s taken, seconds: below a millisecond no clock and eye
# time a contact (and the weights would span more than a float's digits);
# beyond an hour a timing says nothing, the parallax moving a contact by
# minutes at most.
UNCERTAINTY_RANGE = (1e-3, 3600.0)
CONTACT = re.compile(r"[Tt]?([1-4])")
# A run holds about 1.5 KB a timing (the rows as read and the fit's
# arrays): beyond this many it would pass 2 GB, so they are refused once read.
MOST_TIMINGS = 1_250_000
DURATIONS = (("T2-T3", 1, 2), ("T1-T4", 0, 3))
SPANS = {name: (first, last) for name, first, last in DURATIONS}     # a duration row's contact: its two ends
EXCESS_ROUNDS = 12          # refits with the unstated scatter: it settles to 1e-6 in three to six
EXCESS_CHANGE = 1e-6        # a change of the unstated scatter below this share leaves the fit's digits alone
# A teaching line of this many degrees of freedom measures its own scatter
# to 10 % (1/sqrt(2 dof)); below it, 3-5 points scatter too much by chance
# to weigh the lines by, and at 20-30 the coverage benchmark still finds the
# lines' own scatter too small a measure, so the whole fit's is taken.
OWN_SCATTER_DOF = 50


@dataclass
class Timing:
    """One row of a timings file, and what the fit made of it."""
    source: str              # FILE line N
    site: inputs.Site
    contact: int             # 0 to 3 for T1 to T4
    seconds: float           # from 0h of --date
    uncertainty: object      # seconds, or None
    site_index: int = -1
    reason: str = ""         # why it is set aside; "" when it is fitted
    kind: str = ""           # duplicate, far, wrong contact, not visible, coordinates, outlier
    predicted: float = math.nan
    weight: float = 0.0
    observer: str = ""       # who timed it, from the optional observer column
    clock: str = "utc"       # the clock it was written in (solar_clock.CLOCKS)
    astronomical: bool = False   # written in a day counted from its noon
    equation: object = None  # the equation of time used to make it UTC, seconds, or None
    span: tuple = None       # (first, last) contact of a duration row, seconds the duration; None for a time


def _uncertainty(text, where):
    """Returns the uncertainty_s of a row in seconds, None when empty; fails
    naming the line outside UNCERTAINTY_RANGE."""
    if not text:
        return None
    try:
        value = inputs.parse_number(text, "uncertainty_s")
    except UserError as error:
        raise UserError("%s: %s" % (where, error)) from None
    if value <= 0:
        raise UserError("%s: uncertainty_s %s is not above 0 seconds" % (where, text))
    low, high = UNCERTAINTY_RANGE
    if not low <= value <= high:
        raise UserError("%s: uncertainty_s %s is outside %g to %g seconds: no clock times a contact closer than "
                        "a millisecond, and a timing uncertain by more than an hour says nothing of the parallax"
                        % (where, text, low, high))
    return value


YES_NO = {"yes": True, "no": False}


def _row_clock(row, where, clock_name, astronomical):
    """Returns (the row's clock, whether its day runs from noon): its own
    clock and astronomical_day cells where written, else the command's;
    fails naming the line on another word."""
    own = row.get("clock", "").strip().lower()
    if own and own not in solar_clock.CLOCKS:
        raise UserError("%s: clock %r is not %s" % (where, row["clock"], ", ".join(solar_clock.CLOCKS[:-1])
                                                     + " or " + solar_clock.CLOCKS[-1]))
    day = row.get("astronomical_day", "").strip().lower()
    if day and day not in YES_NO:
        raise UserError("%s: astronomical_day %r is not yes or no" % (where, row["astronomical_day"]))
    return own or clock_name, YES_NO[day] if day else astronomical


def read(path, date, clock_name="utc", astronomical=False):
    """Returns the Timings of one file (tables.read), their times counted
    from 0h of the date as written, in the clock each row was written in
    (to_utc makes them UTC); a duration row (contact T2-T3 or T1-T4, the
    time a duration h:m:s) carries its span. Fails in one line naming the
    file and the line."""
    origin = datetime.date.fromisoformat(date)
    sites = {}

    def timing(number, row):
        """The Timing of one row."""
        where = "%s line %d" % (path, number)
        # Rows of one site repeat its cells: read once, one Site shared.
        cells = (row["site"], row["latitude"], row["longitude"], row.get("height", ""))
        site = sites.get(cells)
        if site is None:
            site = sites[cells] = inputs.site_of(*cells, where)
        uncertainty = _uncertainty(row.get("uncertainty_s", ""), where)
        span = SPANS.get(row["contact"].strip().upper())
        if span:
            seconds = clock.seconds(row["time"])
            if seconds is None or seconds <= 0:
                raise UserError("%s: duration %r of %s does not parse: give h:mm:ss, decimals allowed"
                                % (where, row["time"], row["contact"].strip().upper()))
            return Timing(where, site, span[1], seconds, uncertainty, observer=row.get("observer", ""), span=span)
        contact = CONTACT.fullmatch(row["contact"])
        if not contact:
            raise UserError("%s: contact %r is not 1 to 4 (or T1 to T4), nor a duration T2-T3 or T1-T4"
                            % (where, row["contact"]))
        seconds = clock.seconds(row["time"])
        if seconds is None:
            raise UserError("%s: time %r does not parse: give hh:mm:ss UTC, decimals allowed, hours 00 to 47"
                            % (where, row["time"]))
        if row.get("date"):
            try:
                own = datetime.date.fromisoformat(inputs.parse_date(row["date"]))
            except UserError as error:
                raise UserError("%s: %s" % (where, error)) from None
            seconds += (own - origin).days * 86400
        written, day = _row_clock(row, where, clock_name, astronomical)
        return Timing(where, site, int(contact.group(1)) - 1, seconds, uncertainty, observer=row.get("observer", ""),
                      clock=written, astronomical=day)
    table = tables.read(path, "timings", REQUIRED, OPTIONAL, convert=timing)
    if not table.rows:
        raise UserError("%s line %d: no timing after the header" % (path, table.last_line + 1))
    return table.rows


def to_utc(timings, date):
    """Turns the times written in a local clock or a day from noon into UTC
    from 0h of the date (solar_clock.to_clock: the site's longitude and,
    for apparent time, the equation of time at the instant), all of one
    clock at once; keeps the equation used on each. Never fails."""
    for name in solar_clock.CLOCKS:
        chosen = [t for t in timings if t.span is None and t.clock == name and (name != "utc" or t.astronomical)]
        if not chosen:
            continue
        written = np.array([t.seconds + (solar_clock.NOON if t.astronomical else 0.0) for t in chosen])
        longitude = np.array([t.site.longitude for t in chosen])
        seconds, equation = solar_clock.to_clock(date, written, longitude, name)
        for position, timing in enumerate(chosen):
            timing.seconds = float(seconds[position])
            timing.equation = None if equation is None else float(equation[position])


def read_all(paths, date, clock_name="utc", astronomical=False):
    """Returns the Timings of the files in order, in UTC (to_utc); fails in
    one line on one of them (read) or on a site named with two sets of
    coordinates, naming both places."""
    timings, places = [], {}
    for path in paths:
        for timing in read(path, date, clock_name, astronomical):
            inputs.same_place(places, timing.site, timing.source)
            timings.append(timing)
    to_utc(timings, date)
    return timings


def birge_ratio(residuals, dof):
    """Returns sqrt(chi2/dof) of the normalised residuals; None without a
    degree of freedom."""
    return combine.birge_ratio(float(np.sum(np.square(residuals))), dof)


@dataclass
class Fit:
    """The campaign as fitted."""
    body: str
    date: str
    timings: list
    sites: list
    transit: object
    parameters: dict = field(default_factory=dict)     # name: (value, standard error)
    names: list = field(default_factory=list)
    values: np.ndarray = None
    covariance: np.ndarray = None
    birge: float = None                                 # sqrt(chi2/dof) of the stated uncertainties, or None
    rms: float = None                                   # the residuals' rms over the dof, seconds
    excess: float = 0.0                                 # the scatter beyond the stated, in quadrature, seconds
    scatter: float = None                               # what the sigmas (stated and excess, or 1) are scaled by
    dof: int = 0
    leverage: np.ndarray = None                         # each kept timing's, in the order of kept
    weighted: bool = True
    seconds: np.ndarray = None                          # the contacts at the fitted values (sites, 4)
    slopes: np.ndarray = None                           # their sensitivities to the scale (sites, 4)
    shape: dict = field(default_factory=dict)           # the fitted scale, offsets and radius by name
    methods: dict = field(default_factory=dict)
    spans: list = field(default_factory=list)          # the duration rows, Halley's alone
    no_fit: str = ""                                    # why there is no fit, the methods alone; "" with one

    @property
    def kept(self):
        """The timings fitted."""
        return [t for t in self.timings if not t.reason]


class Geometry:
    """The sites as arrays, and the contacts at given values of the unknowns."""

    def __init__(self, transit, sites):
        self.transit = transit
        self.xyz, self.latitude, self.longitude = contacts.site_vectors(sites)
        self.start = None

    def solve(self, scale=1.0, along=0.0, across=0.0, radius=0.0):
        """Returns the contacts (sites, 4), started from the first ones found."""
        seconds = contacts.solve(self.transit, self.xyz, self.latitude, self.longitude, scale, along, across,
                                 start=self.start, radius=radius)
        if self.start is None:
            self.start = seconds
        return seconds

    def slopes(self, seconds, scale=1.0, along=0.0, across=0.0, radius=0.0, which=(0, 1, 2, 3)):
        """Returns the sensitivities (scale, along, across, radius, or those
        of the indices which), each (sites, 4)."""
        return contacts.sensitivities(self.transit, self.xyz, self.latitude, self.longitude, seconds, scale, along,
                                      across, radius, which)


def progress(text):
    """Shows a progress line on a terminal (standard error); nothing otherwise."""
    if sys.stderr.isatty():
        sys.stderr.write("\r\033[K" + text if text else "\r\033[K")
        sys.stderr.flush()


def set_aside_duplicates(timings):
    """Sets aside the second and later of the same site, contact and time;
    the sites numbered first (unique_sites), whose numbers stand for them."""
    seen = {}
    for timing in timings:
        key = (timing.site_index, timing.contact, round(timing.seconds, 2))
        if key in seen:
            timing.kind, timing.reason = "duplicate", "duplicate of %s (same site, contact and time)" % seen[key]
        else:
            seen[key] = timing.source


HOUR, DAY = 3600.0, 86400.0
# A timing within this of a whole number of hours from its own contact sits
# that many hours off: the contacts' own error (a minute of ephemeris, the
# observers' seconds) is far below it, and a local clock's offset from a
# zone's (the longitude in time) mostly far above it.
SHIFT_SLACK = 180.0
# The equation of time stays within 16.5 minutes of zero: a time kept at the
# place and read as UTC sits the longitude in time plus at most this much
# (and the slack) from its contact.
EQUATION_MOST = 17 * 60.0


def span_text(seconds):
    """Returns the size of a shift as "12 h 0 m" (days as "1 day 0 h 0 m")."""
    minutes = int(round(abs(seconds) / 60))
    days, minutes = divmod(minutes, 1440)
    text = "%d h %d m" % divmod(minutes, 60)
    return ("%d day%s " % (days, "" if days == 1 else "s") + text) if days else text


def common_shift(offsets, longitudes):
    """Returns the words naming one shift that puts every timing of offsets
    (seconds from its own contact; longitudes of their sites, degrees east)
    on its contact, with the option or the date to check; None when they are
    not all shifted alike (or not shifted at all)."""
    if offsets.size == 0 or not np.all(np.isfinite(offsets)) or np.all(np.abs(offsets) <= FAR_SECONDS):
        return None
    # A time kept at the place first: a site near Greenwich keeps it within
    # minutes of UTC, and a site's longitude in time may be near whole hours.
    local = offsets - np.asarray(longitudes) * 240.0
    for noon, hint in ((0.0, "try --clock local-apparent (or local-mean)"),
                       (-12 * HOUR, "try --clock local-apparent (or local-mean) with --astronomical-day")):
        if np.all(np.abs(local - noon) <= EQUATION_MOST + SHIFT_SLACK):
            return "sit their site's longitude in time%s from their contacts: times kept at the place? %s" % (
                " less 12 h" if noon else "", hint)
    hours = np.round(offsets / HOUR)
    size = float(np.median(offsets))
    side = "late" if size > 0 else "early"
    if np.all(hours == hours[0]) and hours[0] and np.all(np.abs(offsets - hours * HOUR) <= SHIFT_SLACK):
        whole = int(hours[0])
        if whole % 24 == 0:
            hint = "a date %s? check the date column or --date" % ("a day " + side if abs(whole) == 24
                                                                   else "%d days %s" % (abs(whole) // 24, side))
        elif whole == -12:
            hint = "a table that counts its day from noon? try --astronomical-day"
        elif whole == 12:
            hint = "a day counted from noon where it is not? check --astronomical-day and the astronomical_day column"
        else:
            hint = "a clock kept in a zone's time? give the times in UTC"
        return "sit %s from their contacts, %s: %s" % (span_text(size), side, hint)
    return None


def all_of(count):
    """Returns "both" or "all N" of a count of timings."""
    return "both" if count == 2 else "all %d" % count


def name_shifts(live, own, far):
    """Adds to the reason of each far timing the one shift that explains
    all timings of the file, or else all of its site's, or else a day off
    of its own; returns the words of the shifts found, each once (the file's
    or the sites'). own: each live timing's seconds from its own contact."""
    longitudes = np.array([t.site.longitude for t in live])
    # A timing of a contact its site cannot have tells no shift.
    usable = np.isfinite(own)
    whole = common_shift(own[usable], longitudes[usable])
    if whole:
        words = "%s timings %s" % (all_of(np.count_nonzero(usable)), whole)
        for row in np.nonzero(far)[0]:
            live[row].reason += "; " + words
        return [words]
    found = []
    index = np.array([t.site_index for t in live], dtype=int)
    for site in np.unique(index[far & usable]):
        rows = np.nonzero((index == site) & usable)[0]
        shifted = common_shift(own[rows], longitudes[rows])
        if shifted:
            words = "%s timings of %s %s" % (all_of(len(rows)), live[rows[0]].site.name, shifted)
            found.append(words)
            for row in rows:
                live[row].reason += "; " + words
    for row in np.nonzero(far)[0]:
        days = round(own[row] / DAY)
        if ";" not in live[row].reason and days and abs(own[row] - days * DAY) <= SHIFT_SLACK:
            live[row].reason += "; it sits %s %s its %s: a date a day off? check its date" % (
                span_text(own[row]), "after" if days > 0 else "before", name_of(live[row].contact))
    return found


def set_aside_blunders(timings, predicted, geometry):
    """Sets aside the timings far from every contact of their site, those
    that fit another contact and those of a contact the site cannot see (the
    Sun below the horizon at the instant timed); predicted is (sites, 4) at
    k = 1. The tests run on arrays of all timings at once; the words are
    written for the few set aside, a far one's with the shift that explains
    it (name_shifts). Returns the words of those shifts, each once."""
    live = [t for t in timings if not t.reason]
    index = np.fromiter((t.site_index for t in live), dtype=int, count=len(live))
    kind = np.fromiter((t.contact for t in live), dtype=int, count=len(live))
    seconds = np.fromiter((t.seconds for t in live), dtype=float, count=len(live))
    altitude = contacts.sun_altitude(geometry.transit, geometry.xyz[index], geometry.latitude[index],
                                     geometry.longitude[index], seconds)
    # The ephemeris's error moves every site's contact of one kind alike, by
    # up to a minute: measure that shift on the timings themselves first.
    shift = np.zeros(4)
    for contact in range(4):
        chosen = kind == contact
        offsets = seconds[chosen] - predicted[index[chosen], contact]
        offsets = offsets[np.abs(offsets) < FAR_SECONDS]
        if offsets.size:
            shift[contact] = np.median(offsets)
    expected = predicted[index] + shift
    distance = np.abs(seconds[:, None] - expected)
    # NaN (no such contact at the site) is never the nearest.
    distance = np.where(np.isnan(distance), np.inf, distance)
    nearest = np.argmin(distance, axis=1)
    rows = np.arange(len(live))
    unseen = ~np.isfinite(expected[rows, kind])
    far = ~unseen & (distance[rows, nearest] > FAR_SECONDS)
    wrong = ~unseen & ~far & (nearest != kind)
    below = ~unseen & ~far & ~wrong & (altitude <= contacts.HORIZON_DEG)
    for row in np.nonzero(unseen | far | wrong | below)[0]:
        timing = live[row]
        if unseen[row]:
            timing.kind = "not visible"
            timing.reason = "%s cannot see %s: the planet's disc does not reach that contact there" % (
                timing.site.name, name_of(timing.contact))
        elif far[row]:
            timing.kind = "far"
            timing.reason = "more than %d minutes from every contact of %s" % (FAR_SECONDS // 60, timing.site.name)
        elif wrong[row]:
            near = int(nearest[row])
            timing.kind = "wrong contact"
            timing.reason = "posted as %s, fits %s (%s from it, %s from %s)" % (
                name_of(timing.contact), name_of(near), signed_seconds(timing.seconds - expected[row, near]),
                signed_seconds(timing.seconds - expected[row, timing.contact]), name_of(timing.contact))
        else:
            timing.kind = "not visible"
            timing.reason = "%s cannot see %s: the Sun is below the horizon there (%.1f degrees)" % (
                timing.site.name, name_of(timing.contact), altitude[row])
    if not np.any(far):
        return []
    return name_shifts(live, seconds - expected[rows, kind], far)


def span_name(timing):
    """Returns the contact of a timing (T1 to T4) or the span of a duration
    row (T2-T3, T1-T4)."""
    if timing.span:
        return "%s-%s" % (name_of(timing.span[0]), name_of(timing.span[1]))
    return name_of(timing.contact)


def set_aside_spans(spans, predicted):
    """Sets aside the duration rows whose site cannot see both ends, and
    those farther than FAR_SECONDS from the duration predicted (k = 1);
    gives each its predicted duration."""
    for span in spans:
        first, last = span.span
        span.predicted = float(predicted[span.site_index, last] - predicted[span.site_index, first])
        if not math.isfinite(span.predicted):
            span.kind = "not visible"
            span.reason = "%s cannot see both ends of %s" % (span.site.name, span_name(span))
        elif abs(span.seconds - span.predicted) > FAR_SECONDS:
            span.kind = "far"
            span.reason = "more than %d minutes from the duration %s of %s (%s)" % (
                FAR_SECONDS // 60, span_name(span), span.site.name, clock.text(span.predicted))


# Seconds: a site whose timings lie this far from its contacts (rms, the
# contacts' common shift taken out) is tried for a coordinate mistake; an
# honest observer errs by seconds, a coordinate's sign moves contacts by minutes.
SUSPECT_SECONDS = 30
# A coordinate mistake is named when it brings the site's rms this many
# times nearer: an honest site's errors would have to copy the mistake's.
FAR_BETTER_TIMES = 4
# The kinds a coordinate mistake's timings get set aside as, before it is named.
MISTAKEN_KINDS = ("", "far", "wrong contact", "not visible")


def set_aside_coordinates(timings, predicted, geometry):
    """Sets aside, under the kind coordinates, every timing of a site whose
    timings fit a coordinate mistake (prediction_check.coordinate_mistakes)
    far better than its coordinates as given, with the mistake in words,
    once for the site; predicted is (sites, 4) at k = 1. The kit never
    corrects the coordinate. A site's timings set aside as far, wrong
    contact or not visible count too: the mistake explains them."""
    live = [t for t in timings if not t.reason]
    shift = np.zeros(4)
    for contact in range(4):
        offsets = [t.seconds - predicted[t.site_index, contact] for t in live if t.contact == contact]
        offsets = [o for o in offsets if abs(o) < FAR_SECONDS]
        shift[contact] = np.median(offsets) if offsets else 0.0
    by_site = {}
    for t in timings:
        if t.kind in MISTAKEN_KINDS:
            by_site.setdefault(t.site_index, []).append(t)

    def rms(seconds, chosen):
        values = np.array([t.seconds - seconds[t.contact] - shift[t.contact] for t in chosen])
        return math.sqrt(float(np.mean(values ** 2))) if np.all(np.isfinite(values)) else math.inf
    suspects = [(index, chosen, rms(predicted[index], chosen)) for index, chosen in by_site.items()
                if len(chosen) >= 2]
    suspects = [(index, chosen, given) for index, chosen, given in suspects if given > SUSPECT_SECONDS]
    trials = [(index, chosen, given, words, place) for index, chosen, given in suspects
              for words, place in prediction_check.coordinate_mistakes(chosen[0].site)]
    if not trials:
        return
    xyz, latitude, longitude = contacts.site_vectors([place for *_, place in trials])
    seconds = contacts.solve(geometry.transit, xyz, latitude, longitude)
    named = set()
    for (index, chosen, given, words, place), trial in zip(trials, seconds):
        fitted = rms(trial, chosen)
        if index in named or fitted * FAR_BETTER_TIMES > given:
            continue
        named.add(index)
        for t in chosen:
            t.kind = "coordinates"
            t.reason = "its timings %s (%.0f s rms from its contacts as given, %.1f s so)" % (words, given, fitted)


def nuisances(kept, biases):
    """Returns the names of the nuisance unknowns that the kept timings can
    tell apart (`contacts.fitted_unknowns`)."""
    return contacts.fitted_unknowns({t.contact for t in kept}, biases, RADIUS)


def canonical_order(kept, geometry):
    """Returns the permutation that puts the kept timings in an order of
    their own (site, contact, time), so that the fit's sums, and so its
    last digits, do not depend on the order of the rows."""
    index = np.array([t.site_index for t in kept], dtype=int)
    names = np.array([t.site.name for t in kept])
    heights = np.array([t.site.height for t in kept], dtype=float)
    return np.lexsort((np.array([t.seconds for t in kept]), np.array([t.contact for t in kept]), heights,
                       geometry.longitude[index], geometry.latitude[index], names))


def fit_once(fit, geometry, names):
    """Fits the scale and the nuisances to the kept timings; sets the
    values, the covariance (times the Birge ratio when above 1, or by the
    residuals' rms without uncertainties), the Birge ratio (None without
    uncertainties), the rms, the timings' leverages and the predictions.
    Returns the normalised residuals in the order of fit.kept."""
    order = canonical_order(fit.kept, geometry)
    kept = [fit.kept[i] for i in order]
    index = np.array([t.site_index for t in kept])
    kind = np.array([t.contact for t in kept])
    observed = np.array([t.seconds for t in kept])
    fit.weighted = all(t.uncertainty is not None for t in kept)
    sigma = np.array([t.uncertainty if fit.weighted else 1.0 for t in kept])
    bias_columns = [(n, contacts.CONTACTS.index(n.split()[1])) for n in names if n.startswith("bias")]

    last = {}

    def model(values):
        """The predicted seconds of the kept timings, and the contacts: the
        last values' again without solving (the Jacobian comes at the point
        whose residuals were just taken, and the contacts are a function of
        the values alone)."""
        key = np.asarray(values, dtype=float).tobytes()
        if key not in last:
            last.clear()
            last[key] = solved(values)
        return last[key]

    def solved(values):
        """The predicted seconds of the kept timings, and the contacts, solved."""
        shape = dict(scale=values[0])
        for name in ("along", "across", "radius"):
            shape[name] = values[names.index(name) + 1] if name in names else 0.0
        seconds = geometry.solve(**shape)
        predicted = seconds[index, kind].copy()
        for column, (name, which) in enumerate(bias_columns):
            predicted[kind == which] += values[names.index(name) + 1]
        return predicted, seconds, shape

    def residuals(values):
        """The normalised residuals; none from a timing whose contact the
        values make vanish (a grazing site)."""
        return np.nan_to_num((observed - model(values)[0]) / sigma)

    def jacobian(values):
        """Their derivatives: minus the predictions' sensitivities over sigma."""
        _, seconds, shape = model(values)
        slopes = dict(zip(("scale", "along", "across", "radius"), geometry.slopes(seconds, **shape)))
        columns = [slopes["scale"][index, kind]]
        for name in names:
            if name in slopes:
                columns.append(slopes[name][index, kind])
            else:
                columns.append((kind == contacts.CONTACTS.index(name.split()[1])).astype(float))
        return np.nan_to_num(-np.stack(columns, axis=-1) / sigma[:, None])

    start = np.zeros(len(names) + 1)
    start[0] = 1.0 if fit.values is None else fit.values[0]
    answer = least_squares(residuals, start, jac=jacobian, x_scale="jac", method="lm", xtol=1e-12, ftol=1e-12)
    fit.names = ["scale"] + names
    dof = len(kept) - len(answer.x)
    fit.dof = dof
    fit.birge = birge_ratio(answer.fun, dof) if fit.weighted else None
    fit.excess = 0.0
    stated = sigma
    for _ in range(EXCESS_ROUNDS):
        # Timings that scatter more than stated carry an error their
        # observers did not state (a clock, a reaction time, the black
        # drop's own size): one scatter added to each in quadrature, so
        # that chi2/dof is 1, rather than every uncertainty multiplied,
        # which would weigh the most confident observers by what they
        # least account for.
        raw = np.nan_to_num(answer.fun * sigma)
        excess = combine.excess_scatter(raw, stated, dof) if fit.weighted else 0.0
        if abs(excess - fit.excess) <= EXCESS_CHANGE * max(excess, 1e-9):
            break
        fit.excess = excess
        sigma = np.hypot(stated, excess)
        answer = least_squares(residuals, answer.x, jac=jacobian, x_scale="jac", method="lm", xtol=1e-12,
                               ftol=1e-12)
    fit.values = answer.x
    ratio = birge_ratio(answer.fun, dof)
    matrix = answer.jac.T @ answer.jac
    covariance = np.linalg.pinv(matrix, rcond=1e-13)
    # The leverage of each timing: the share of its own residual that the
    # fit takes up, so that a residual is judged against what it can be.
    fit.leverage = np.empty(len(kept))
    fit.leverage[order] = np.clip(np.sum((answer.jac @ covariance) * answer.jac, axis=1), 0.0, 1.0)
    predicted, fit.seconds, shape = model(fit.values)
    residual = observed - predicted
    fit.rms = None if dof <= 0 else float(math.sqrt(np.sum(np.square(np.nan_to_num(residual))) / dof))
    fit.scatter = combine.error_scale(ratio, fit.weighted)
    if ratio is not None:
        covariance = covariance * fit.scatter ** 2
    else:
        covariance = None if not fit.weighted else covariance
    fit.covariance = covariance
    fit.slopes = geometry.slopes(fit.seconds, which=(0,), **shape)[0]
    fit.shape = shape
    for timing, value, weight in zip(kept, predicted.tolist(), (1 / sigma ** 2).tolist()):
        timing.predicted, timing.weight = value, weight
    # The residuals over the stated uncertainties, the scale outliers are judged on.
    normalised = np.empty(len(kept))
    normalised[order] = answer.fun * sigma / stated
    return normalised


def outlier_limit(dof):
    """Returns how many standard deviations a residual may be off when the
    scatter it is judged by comes from dof degrees of freedom: Student's t
    at the two-sided tail that OUTLIER_LIMIT has for a known deviation."""
    return float(student_t.isf(OUTLIER_TAIL / 2, dof))


def set_aside_outliers(fit, normalised):
    """Sets aside the kept timings whose residual, over what the fit leaves
    of it (its leverage), is beyond OUTLIER_LIMIT times its stated
    uncertainty and beyond outlier_limit times its standard deviation as
    the others give it: its uncertainty and the scatter beyond the stated
    that the others alone need (the timing judged left out, to first order).
    Without stated uncertainties the others' rms alone judges. normalised
    are the residuals over the stated uncertainties (or seconds). Returns
    how many; none below OUTLIER_LEAST_DOF degrees of freedom."""
    kept = fit.kept
    dof = fit.dof
    if dof < OUTLIER_LEAST_DOF:
        return 0
    left = 1.0 - fit.leverage
    judged = left > LEVERAGE_FLOOR
    left = np.where(judged, left, 1.0)
    limit = outlier_limit(dof - 1)
    stated = np.array([t.uncertainty for t in kept]) if fit.weighted else np.ones(len(kept))
    raw = normalised * stated
    variance = fit.excess ** 2 if fit.weighted else 0.0
    total = np.square(stated) + variance
    own = np.square(raw) / (total * left)
    if variance > 0:
        # The others' excess: one Newton step of their chi2 = dof - 1 from the whole one's.
        slope = np.sum(np.square(raw) / np.square(total)) - own / total
        others = np.maximum(variance + (1.0 - own) / np.where(slope > 0, slope, np.inf), 0.0)
        others = np.where(slope > 0, others, 0.0)
    else:
        others = np.zeros(len(kept))
    # Where the others need no excess, their own scatter over the stated (or their rms).
    plain = np.maximum(np.sum(np.square(normalised)) - np.square(normalised) / left, 0.0) / (dof - 1)
    ratio = np.where(others > 0, 1.0, np.sqrt(plain))
    deviation = np.sqrt(np.square(stated) + others) * ratio if fit.weighted else np.sqrt(plain)
    size = np.abs(raw) / np.sqrt(left)
    floor = OUTLIER_LIMIT * stated if fit.weighted else np.zeros(len(kept))
    count = 0
    for number in np.nonzero(judged & (size > np.maximum(limit * deviation, floor)) & (deviation > 0))[0]:
        timing = kept[number]
        if limit * deviation[number] >= floor[number]:
            why = "%.1f standard deviations of %.1f s (limit %.1f at %d degrees of freedom)" % (
                size[number] / deviation[number], deviation[number], limit, dof - 1)
        else:
            why = "%.1f times its uncertainty of %.1f s (limit %d)" % (size[number] / stated[number],
                                                                      stated[number], OUTLIER_LIMIT)
        timing.kind, timing.reason = "outlier", "residual %+.1f s, %s" % (timing.seconds - timing.predicted, why)
        timing.weight = 0.0
        count += 1
    return count


def predict_aside(fit):
    """Gives the set-aside timings their own contact's prediction at the fit."""
    for timing in fit.timings:
        if timing.reason:
            timing.predicted = float(fit.seconds[timing.site_index, timing.contact])
            if "bias " + name_of(timing.contact) in fit.names and np.isfinite(timing.predicted):
                timing.predicted += fit.values[fit.names.index("bias " + name_of(timing.contact))]
            timing.weight = 0.0


def unique_sites(timings):
    """Numbers the timings' sites in their order; returns the Sites."""
    order = {}
    for timing in timings:
        timing.site_index = order.setdefault(timing.site, len(order))
    return list(order)


def au_of(scale, error):
    """Returns (AU in Earth radii, its standard error, parallax arcseconds,
    its standard error) of a scale k and its standard error."""
    parallax = scale * IAU_PARALLAX
    au = 1 / math.sin(math.radians(parallax / 3600))
    if error is None:
        return au, None, parallax, None
    return au, au * error / scale, parallax, error * IAU_PARALLAX


def method_record(scale, error, count, what):
    """Returns a method's entry of summary.json."""
    au, au_error, parallax, parallax_error = au_of(scale, error)
    return dict(au_re=au, au_re_standard_error=au_error, au_km=au * EARTH_RADIUS_KM,
                au_km_standard_error=None if au_error is None else au_error * EARTH_RADIUS_KM,
                parallax_arcsec=parallax, parallax_arcsec_standard_error=parallax_error, count=count, what=what)


def regression(y, slope, stated, sigma, scatter, weighted, alone=False):
    """Returns (the slope's coefficient, its standard error or None) of the
    weighted straight line y = c + b*slope. A line of fewer than
    OWN_SCATTER_DOF degrees of freedom weighs each point by sigma (its
    stated uncertainty with the fit's scatter beyond it, or 1) times
    `scatter`, the whole fit's (Fit.scatter; None when it has none); a
    longer one measures its own scatter beyond the stated uncertainties,
    added to each as the fit adds its own (or its rms without them), which
    a duration's cancelled site errors leave smaller than the fit's. Two points without stated uncertainties
    give no error. alone (no fit beside the line): stated uncertainties
    scaled by the line's own Birge ratio where above 1, and no error
    without them. None, None for fewer than two points or no spread of
    slopes."""
    if len(y) < 2 or np.ptp(slope) == 0:
        return None, None
    own = len(y) - 2 >= OWN_SCATTER_DOF
    weights = stated if own else sigma
    for _ in range(EXCESS_ROUNDS if own and weighted else 1):
        design = np.stack([np.ones_like(slope), slope], axis=-1) / weights[:, None]
        target = y / weights
        solution, _, rank, _ = np.linalg.lstsq(design, target, rcond=None)
        if rank < 2:
            return None, None
        if own and weighted:
            # The line's own scatter beyond the stated, added as the fit adds its own.
            excess = combine.excess_scatter((target - design @ solution) * weights, stated, len(y) - 2)
            if np.allclose(weights, np.hypot(stated, excess), rtol=EXCESS_CHANGE, atol=0):
                break
            weights = np.hypot(stated, excess)
    if own or alone:
        ratio = birge_ratio(target - design @ solution, len(y) - 2)
        scatter = combine.error_scale(ratio, weighted) if own or weighted else None
    if scatter is None or len(y) == 2 and not weighted:
        # Two points leave no scatter of their own: only stated uncertainties give an error.
        return float(solution[1]), None
    covariance = np.linalg.inv(design.T @ design) * scatter ** 2
    return float(solution[1]), math.sqrt(covariance[1, 1])


def combined(entries):
    """Returns the inverse-variance mean scale and its error of (scale,
    error) pairs; the plain mean and no error when any lacks one."""
    known = [(s, e) for s, e in entries if s is not None]
    if not known:
        return None, None
    if any(not e for _, e in known):
        return float(np.mean([s for s, _ in known])), None
    weights = np.array([1 / e ** 2 for _, e in known])
    return float(np.sum(weights * [s for s, _ in known]) / weights.sum()), float(1 / math.sqrt(weights.sum()))


def signed_seconds(value):
    """Returns seconds as a signed whole number, "+12 s" or "-3 s", and
    "0 s" for whatever rounds to zero (never "-0 s")."""
    text = "%+.0f" % value
    return ("0" if float(text) == 0 else text) + " s"


def site_key(site):
    """Returns a site's sort key: its name, then where it is."""
    return (site.name, site.latitude, site.longitude, site.height)


def durations(kept, first, last, stated_of, sigma_of):
    """Returns [(site index, seconds, stated sigma, sigma)] of the duration from
    contact `first` to `last` of each observer who timed both: each
    observer's own ends (a site's rows without an observer are one
    observer), several timings of one end averaged; in an order of their
    own, not the rows'."""
    ends = {}
    for timing in kept:
        if timing.contact in (first, last):
            key = (site_key(timing.site), timing.observer)
            ends.setdefault(key, (timing.site_index, {first: [], last: []}))[1][timing.contact].append(timing)
    found = []
    for key in sorted(ends):
        index, both = ends[key]
        if not both[first] or not both[last]:
            continue
        means, stated, sigmas = [], [], []
        for end in (first, last):
            chosen = sorted(both[end], key=lambda t: t.seconds)
            means.append(math.fsum(t.seconds for t in chosen) / len(chosen))
            stated.append(math.sqrt(math.fsum(stated_of(t) ** 2 for t in chosen)) / len(chosen))
            sigmas.append(math.sqrt(math.fsum(sigma_of(t) ** 2 for t in chosen)) / len(chosen))
        found.append((index, means[1] - means[0], math.hypot(*stated), math.hypot(*sigmas)))
    return found


def given_durations(fit, span):
    """Returns [(site index, seconds, stated sigma, sigma)] of the duration
    rows of that span not set aside, each one observer's: its uncertainty_s,
    or, where it states none, that of two timings of the fit (sqrt 2 times
    their median stated uncertainty, or of 1 without them); the fit's scatter
    beyond the stated added for both ends."""
    rows = sorted((t for t in fit.spans if t.span == span and not t.reason),
                  key=lambda t: (site_key(t.site), t.seconds, t.observer))
    if not rows:
        return []
    typical = float(np.median([t.uncertainty for t in fit.kept])) if fit.weighted and fit.kept else 1.0
    found = []
    for row in rows:
        stated = row.uncertainty if fit.weighted and row.uncertainty is not None else math.sqrt(2) * typical
        found.append((row.site_index, row.seconds, stated,
                      math.hypot(stated, math.sqrt(2) * fit.excess) if fit.weighted else stated))
    return found


def teaching_methods(fit, geometry):
    """Returns the entries of Delisle's and Halley's methods: each contact
    at many sites, each duration of the observers who timed both ends; a
    straight line of the time (or duration) less its prediction at the
    ephemeris's parallax against its sensitivity to the scale, its constant
    absorbing the ephemeris's offsets, the Sun's radius and the bias, so
    that each line stands on its own timings and not on the fit's unknowns.
    The errors come from the stated uncertainties or the whole fit's
    scatter (Fit.excess and Fit.scatter), not from a line's few points;
    without a fit (Fit.no_fit) from the stated uncertainties alone, scaled
    by a line's Birge ratio above 1."""
    scale = 1.0
    predicted = geometry.start
    slopes = geometry.slopes(predicted)[0]
    kept = sorted(fit.kept, key=lambda t: (site_key(t.site), t.contact, t.seconds, t.observer))
    stated_of = (lambda t: t.uncertainty) if fit.weighted else (lambda t: 1.0)
    sigma_of = (lambda t: math.hypot(t.uncertainty, fit.excess)) if fit.weighted else (lambda t: 1.0)
    scatter = fit.scatter
    alone = bool(fit.no_fit)
    delisle = {}
    for kind in range(4):
        chosen = [t for t in kept if t.contact == kind]
        count = len({t.site for t in chosen})
        if count < 2:
            continue
        y = np.array([t.seconds - predicted[t.site_index, kind] for t in chosen])
        slope = np.array([slopes[t.site_index, kind] for t in chosen])
        change, error = regression(y, slope, np.array([stated_of(t) for t in chosen]),
                                   np.array([sigma_of(t) for t in chosen]), scatter, fit.weighted, alone)
        if change is not None:
            delisle[name_of(kind)] = method_record(scale + change, error, len(chosen),
                                                   "%s timed at %d sites" % (name_of(kind), count))
    halley = {}
    for name, first, last in DURATIONS:
        found = durations(kept, first, last, stated_of, sigma_of) + given_durations(fit, (first, last))
        if len({entry[0] for entry in found}) < 2:
            continue
        index = np.array([entry[0] for entry in found])
        y = np.array([entry[1] for entry in found]) - (predicted[index, last] - predicted[index, first])
        slope = slopes[index, last] - slopes[index, first]
        change, error = regression(y, slope, np.array([entry[2] for entry in found]),
                                   np.array([entry[3] for entry in found]), scatter, fit.weighted, alone)
        if change is not None:
            halley[name] = method_record(scale + change, error, len(found),
                                         "the duration %s of %d observers at %d sites" % (
                                             name, len(found), len(set(index.tolist()))))

    def summed(entries, what, key):
        """The methods' inverse-variance mean, with each part."""
        value, error = combined([(e["parallax_arcsec"] / IAU_PARALLAX,
                                  None if e["parallax_arcsec_standard_error"] is None
                                  else e["parallax_arcsec_standard_error"] / IAU_PARALLAX) for e in entries.values()])
        if value is None:
            record = dict(au_re=None, au_re_standard_error=None, count=0, what="too few timings")
        else:
            record = method_record(value, error, sum(e["count"] for e in entries.values()), what)
        record[key] = entries
        return record
    return dict(delisle=summed(delisle, "Delisle's method: each contact at many sites, combined", "contacts"),
                halley=summed(halley, "Halley's method: the durations of the observers who timed both ends, combined",
                              "durations"))


def run(paths, body, date, biases=("T2", "T3"), ephemeris_file=None, clock_name="utc", astronomical=False):
    """Reads, sets aside, fits and computes the methods; returns the Fit.
    The durations read are Halley's alone (Fit.spans). Too few timings to
    fit but enough for Halley's or Delisle's method (a table of durations,
    the classical pair) give the methods alone (without_fit). Fails in one
    line on bad input or too few timings for any method, naming a shift
    that explains them all."""
    timings = read_all(paths, date, clock_name, astronomical)
    spans = [t for t in timings if t.span]
    timings = [t for t in timings if not t.span]
    if len(timings) > MOST_TIMINGS:
        raise UserError("%d timings: more than the %d that one run takes (about 1.5 KB of memory each, 2 GB in all)"
                        % (len(timings), MOST_TIMINGS))
    contacts.use_ephemeris(ephemeris_file)
    progress("timings: %d read, the ephemeris" % len(timings))
    transit = contacts.prepare(body, date)
    sites = unique_sites(timings + spans)
    geometry = Geometry(transit, sites)
    progress("timings: the contacts of %d sites" % len(sites))
    seconds = geometry.solve()
    set_aside_duplicates(timings)
    shift = set_aside_blunders(timings, seconds, geometry)
    set_aside_coordinates(timings, seconds, geometry)
    set_aside_spans(spans, seconds)
    fit = Fit(body, date, timings, sites, transit, spans=spans)
    for round_number in range(1, 11):
        kept = fit.kept
        names = nuisances(kept, biases)
        if len(kept) < len(names) + 2 or len({t.site_index for t in kept}) < 2:
            counts = {}
            for timing in timings:
                if timing.reason:
                    counts[timing.kind] = counts.get(timing.kind, 0) + 1
            why = "too few timings to fit: %d left of %d at %d sites (set aside: %s)%s" % (
                len(kept), len(timings), len({t.site_index for t in kept}),
                ", ".join("%d %s" % (n, kind) for kind, n in sorted(counts.items())) or "none",
                "".join("; " + words for words in shift))
            if without_fit(fit, geometry, ("the file holds" if len(paths) == 1 else "the files hold") + " durations only" if not timings else why):
                progress("")
                return fit
            if spans:
                why += "; nor Halley's method: %d duration%s read, %d set aside, and it needs two sites" % (
                    len(spans), "" if len(spans) == 1 else "s", sum(1 for t in spans if t.reason))
            raise UserError(why)
        progress("timings: fit, round %d, %d timings of %d sites" % (round_number, len(kept),
                                                                   len({t.site_index for t in kept})))
        normalised = fit_once(fit, geometry, names)
        if set_aside_outliers(fit, normalised) == 0:
            break
    predict_aside(fit)
    fit.methods = teaching_methods(fit, geometry)
    progress("")
    return fit


def without_fit(fit, geometry, why):
    """Gives the Fit, which cannot be fitted, the methods alone: the
    timings their prediction at the ephemeris's parallax, the errors from
    the stated uncertainties (all kept timings and durations stating one)
    and no fit's scatter; sets Fit.no_fit to why. Returns whether a method
    gives an AU (else leaves the Fit without methods)."""
    fit.seconds, fit.excess, fit.scatter = geometry.start, 0.0, None
    for timing in fit.timings:
        timing.predicted, timing.weight = float(fit.seconds[timing.site_index, timing.contact]), 0.0
    stating = fit.kept + [t for t in fit.spans if not t.reason]
    fit.weighted = bool(stating) and all(t.uncertainty is not None for t in stating)
    fit.no_fit = why
    methods = teaching_methods(fit, geometry)
    if methods["delisle"]["au_re"] is None and methods["halley"]["au_re"] is None:
        fit.no_fit = ""
        return False
    fit.methods = methods
    return True


def parameter(fit, name):
    """Returns (value, standard error or None) of an unknown of the fit."""
    index = fit.names.index(name)
    error = None if fit.covariance is None else math.sqrt(max(fit.covariance[index, index], 0.0))
    return float(fit.values[index]), error


def clock_record(fit):
    """Returns what was done to the times written: how many in each clock
    and in a day from noon, and the range of the equation of time used
    (seconds; None when no apparent time was read)."""
    equations = [t.equation for t in fit.timings if t.equation is not None]
    counts = {name: sum(1 for t in fit.timings if t.clock == name) for name in solar_clock.CLOCKS}
    return dict(counts, astronomical_day=sum(1 for t in fit.timings if t.astronomical),
                equation_of_time_s=[min(equations), max(equations)] if equations else None)


def minutes_text(seconds):
    """Returns seconds of the equation of time as "+2 m 47.3 s"."""
    whole = abs(seconds)
    return "%s%d m %.1f s" % ("-" if seconds < 0 else "+", whole // 60, whole % 60)


def clock_lines(fit, record):
    """Returns the lines saying how the times written became UTC, and which
    sites had no height; none when every time was UTC of a civil day and
    every site had its height."""
    clocks = record["clocks"]
    lines = []
    local = [(clocks[name], name.replace("-", " ")) for name in solar_clock.CLOCKS[1:] if clocks[name]]
    if local or clocks["astronomical_day"]:
        parts = ["%d in %s time" % entry for entry in local]
        steps = []
        if clocks["astronomical_day"]:
            parts.append("%d in a day counted from its noon" % clocks["astronomical_day"])
            steps.append("12 h added to a day from noon")
        if local:
            steps.append("each site's longitude in time taken off a local time")
        if clocks["equation_of_time_s"]:
            low, high = clocks["equation_of_time_s"]
            steps.append("the equation of time at the instant taken off an apparent time (%s%s)" % (
                minutes_text(low), "" if round(low, 1) == round(high, 1) else " to " + minutes_text(high)))
        lines.append("times read: %s; made UTC: %s" % (", ".join(parts), ", ".join(steps)))
    if fit.spans:
        lines.append("durations read: %d (Halley's method alone; the fit leaves them out)" % len(fit.spans))
    note = inputs.height_note(fit.sites)
    if note:
        lines.append(note)
    return lines


def summary_record(fit):
    """Returns the dictionary of summary.json."""
    if fit.no_fit:
        scale = error = None
        fitted = dict(method_record(1.0, None, 0, "no fit: " + fit.no_fit), au_re=None, au_km=None,
                      parallax_arcsec=None)
    else:
        scale, error = parameter(fit, "scale")
        fitted = method_record(scale, error, len(fit.kept), "the fit of every timing kept")
    aside = [dict(source=t.source, site=t.site.name, contact=name_of(t.contact), time=clock.text(t.seconds, 2),
                  kind=t.kind, reason=t.reason) for t in fit.timings if t.reason]
    aside += [dict(source=t.source, site=t.site.name, contact=span_name(t), time=clock.text(t.seconds, 2),
                   kind=t.kind, reason=t.reason) for t in fit.spans if t.reason]
    nuisance = {name: dict(zip(("value", "standard_error"), parameter(fit, name)))
                for name in ([] if fit.no_fit else fit.names[1:])}
    distance = ephemeris.sun_distance(ephemeris.transit_middle(fit.body, fit.date))
    on_the_day = None if fit.no_fit else ephemeris.parallax_on_the_day(fitted["parallax_arcsec"], distance)
    return dict(body=fit.body, date=fit.date, no_fit=fit.no_fit or None,
                au_re=fitted["au_re"], au_re_standard_error=fitted["au_re_standard_error"],
                parallax_arcsec=fitted["parallax_arcsec"],
                parallax_arcsec_standard_error=fitted["parallax_arcsec_standard_error"],
                parallax_on_the_day_arcsec=on_the_day,
                parallax_on_the_day_arcsec_standard_error=None
                if on_the_day is None or fitted["parallax_arcsec_standard_error"] is None
                else fitted["parallax_arcsec_standard_error"] * on_the_day / fitted["parallax_arcsec"],
                sun_distance_au=distance, clocks=clock_record(fit), durations=len(fit.spans),
                au_km=fitted["au_km"], au_km_standard_error=fitted["au_km_standard_error"],
                scale=scale, scale_standard_error=error, birge_ratio=fit.birge, residual_rms_s=fit.rms,
                excess_scatter_s=fit.excess if fit.weighted and not fit.no_fit else None,
                weighted=fit.weighted,
                iau_parallax_arcsec=IAU_PARALLAX, iau_au_km=AU_KM,
                timings=len(fit.timings), timings_fitted=len(fit.kept),
                sites=len({t.site for t in fit.kept}), sites_read=len(fit.sites),
                nuisance=nuisance, set_aside=aside,
                methods=dict(fit=fitted, delisle=fit.methods["delisle"], halley=fit.methods["halley"]))


def km(value):
    """Returns kilometres with thousands separators."""
    return "{:,.0f}".format(value)


def method_line(label, entry):
    """Returns one line of a method's AU and error."""
    if entry.get("au_re") is None:
        return "  %-22s %s" % (label, "no fit" if entry.get("what", "").startswith("no fit") else "too few timings")
    if entry["au_re_standard_error"] is None:
        return "  %-22s %8.1f RE (%s km), no standard error (%s)" % (label, entry["au_re"], km(entry["au_km"]),
                                                                     entry["what"])
    return "  %-22s %8.1f RE, standard error %6.1f RE (%s km +/- %s km; %s)" % (
        label, entry["au_re"], entry["au_re_standard_error"], km(entry["au_km"]), km(entry["au_km_standard_error"]),
        entry["what"])


def set_aside_lines(entries):
    """Returns the summary's lines of the set-aside timings: one a timing,
    but one a site for those set aside for its coordinates, which share
    one cause, at the place of its first."""
    by_site = {}
    for entry in entries:
        if entry["kind"] == "coordinates":
            by_site.setdefault(entry["site"], []).append(entry)
    lines = []
    for entry in entries:
        if entry["kind"] != "coordinates":
            lines.append("  %s %s %s (%s): %s: %s" % (entry["site"], entry["contact"], entry["time"], entry["source"],
                                                     entry["kind"], entry["reason"]))
        elif entry is by_site[entry["site"]][0]:
            group = by_site[entry["site"]]
            lines.append("  %s %s (%s): coordinates: %s" % (
                entry["site"], ", ".join("%s %s" % (e["contact"], e["time"]) for e in group),
                sources_text([e["source"] for e in group]), entry["reason"]))
    return lines


def sources_text(sources):
    """Returns places "FILE line N" as "FILE lines N, M" where they share
    their file, else joined as they are."""
    files = {source.rpartition(" line ")[0] for source in sources}
    if len(sources) == 1 or len(files) != 1:
        return ", ".join(sources)
    return "%s lines %s" % (files.pop(), ", ".join(source.rpartition(" line ")[2] for source in sources))


def summary_lines(fit, record):
    """Returns the summary in words."""
    lines = ["transit-kit timings: %s on %s, %d timings of %d sites read, %d fitted at %d sites" % (
        fit.body.capitalize(), fit.date, record["timings"], record["sites_read"], record["timings_fitted"],
        record["sites"])]
    lines += clock_lines(fit, record)
    if record["set_aside"]:
        lines.append("set aside (%d):" % len(record["set_aside"]))
        lines += set_aside_lines(record["set_aside"])
    units = {"along": "\"", "across": "\"", "radius": "\""}
    parts = []
    for name, entry in record["nuisance"].items():
        unit = units.get(name, " s")
        error = "" if entry["standard_error"] is None else " +/- %.2f" % entry["standard_error"]
        parts.append("%s %+.2f%s%s" % (name, entry["value"], error, unit.strip() if unit == "\"" else " s"))
    rms = "" if fit.rms is None else ", residual rms %.1f s" % fit.rms
    weights = ("weighted by the uncertainties, Birge ratio %.2f: %.1f s of scatter beyond them added to each "
               "in quadrature%s" % (fit.birge, fit.excess, rms) if fit.weighted and fit.excess > 0 else
               "weighted by the uncertainties, Birge ratio %.2f%s" % (fit.birge, rms) if fit.weighted and fit.birge
               else "weighted by the uncertainties, no degree of freedom" if fit.weighted
               else "equal weights, the error from the residuals' scatter (rms %.1f s)" % fit.rms
               if fit.rms else "no degree of freedom")
    if fit.no_fit:
        lines.append("no fit: %s; Halley's and Delisle's methods alone, at the ephemeris's contacts, %s" % (
            fit.no_fit, "their errors from the stated uncertainties" if fit.weighted
            else "without errors: no uncertainty_s stated"))
        return lines + method_lines(record)
    includes = "the error includes the timings' %s and the %d unknowns fitted beside the scale; no error shared " \
        "by all sites beyond those" % ("stated uncertainties, the scatter beyond them" if fit.weighted else "scatter",
                                       len(fit.names) - 1)
    if record["au_re_standard_error"] is None:
        lines.append("astronomical unit: %.1f RE (%s km), no standard error" % (record["au_re"], km(record["au_km"])))
    else:
        lines.append("astronomical unit: %.1f RE, standard error %.1f RE (%s km, standard error %s km)" % (
            record["au_re"], record["au_re_standard_error"], km(record["au_km"]), km(record["au_km_standard_error"])))
    lines.append("  " + weights)
    lines.append("  " + includes)
    spread = ("" if record["parallax_arcsec_standard_error"] is None
              else ", standard error %.4f\"" % record["parallax_arcsec_standard_error"])
    lines.append("solar parallax: %.4f\"%s; the IAU value %.6f\": difference %+.4f\" (%+.3f %%)" % (
        record["parallax_arcsec"], spread, IAU_PARALLAX, record["parallax_arcsec"] - IAU_PARALLAX,
        100 * (record["parallax_arcsec"] / IAU_PARALLAX - 1)))
    lines.append(ephemeris.on_the_day_line(record["parallax_on_the_day_arcsec"],
                                           record["parallax_on_the_day_arcsec_standard_error"],
                                           record["sun_distance_au"]))
    lines.append("nuisance: %s" % ("; ".join(parts) if parts else "none"))
    return lines + method_lines(record)


def method_lines(record):
    """Returns the summary's lines of the methods."""
    lines = ["methods:"]
    methods = record["methods"]
    lines.append(method_line("fit", methods["fit"]))
    lines.append(method_line("Delisle", methods["delisle"]))
    for name, entry in methods["delisle"]["contacts"].items():
        lines.append(method_line("  Delisle " + name, entry))
    lines.append(method_line("Halley", methods["halley"]))
    for name, entry in methods["halley"]["durations"].items():
        lines.append(method_line("  Halley " + name, entry))
    return lines


WRITES = ("report.html", "results.csv", "summary.json", "summary.txt")   # the folder's files


def write(fit, folder):
    """Writes the folder whole; returns the summary lines."""
    from . import timings_report
    record = summary_record(fit)
    lines = summary_lines(fit, record)
    with written_whole.folder(folder, "timings", WRITES) as work:
        with open(os.path.join(work, "results.csv"), "w", newline="", encoding="utf-8") as handle:
            writer = csv.writer(handle, lineterminator="\n")
            writer.writerow(RESULT_COLUMNS)
            count = len(fit.timings)
            observed = np.fromiter((t.seconds for t in fit.timings), dtype=float, count=count)
            predicted = np.fromiter((t.predicted for t in fit.timings), dtype=float, count=count)
            residual = observed - predicted
            writer.writerows(zip([t.site.name for t in fit.timings], [name_of(t.contact) for t in fit.timings],
                                 clock.texts(observed, 2), clock.texts(predicted, 2),
                                 ["%.2f" % r if ok else "" for r, ok in zip(residual.tolist(),
                                                                             np.isfinite(residual).tolist())],
                                 ["%.6g" % t.weight for t in fit.timings], [t.reason for t in fit.timings]))
            # The durations read, observed and predicted as durations.
            writer.writerows([t.site.name, span_name(t), clock.text(t.seconds, 2), clock.text(t.predicted, 2),
                              "%.2f" % (t.seconds - t.predicted) if math.isfinite(t.predicted) else "", "",
                              t.reason] for t in fit.spans)
        with open(os.path.join(work, "summary.json"), "w", encoding="utf-8") as handle:
            json.dump(record, handle, indent=1)
            handle.write("\n")
        with open(os.path.join(work, "summary.txt"), "w", encoding="utf-8") as handle:
            handle.write("".join(line + "\n" for line in lines))
        with open(os.path.join(work, "report.html"), "w", encoding="utf-8", newline="\n") as handle:
            handle.write(timings_report.page(fit, record, lines, au_of(1.0, None)[0]))
    return lines


def add_parser(commands, help):
    """Adds the timings subcommand with its help line and returns its parser."""
    timings = commands.add_parser(
        "timings", help=help,
        description="Reads contact timings (CSV columns site,latitude,longitude,contact,time and optional "
                    "height, uncertainty_s, date, observer, clock and astronomical_day; contact 1 to 4 or T1 to T4, "
                    "or a duration T2-T3 or T1-T4 for Halley's method alone; time UTC hh:mm:ss with decimals from 0h "
                    "of --date, hours 24 to 47 for the next day, or of the row's own date), sets aside the "
                    "blunders with their reasons (a timing more than 10 minutes from every contact of its site, "
                    "one that fits another contact, a contact the site cannot see, duplicates, outliers beyond 4 times "
                    "their uncertainty and Student's t times the others' scatter), fits the solar parallax by weighted least squares with the "
                    "ephemeris's offset along and across the track, an offset of the Sun's radius and a bias of T2 "
                    "and of T3 (the black drop), and gives "
                    "Delisle's and Halley's methods beside it. Writes DIR/results.csv, DIR/summary.json, "
                    "DIR/summary.txt and DIR/report.html, all or nothing.",
        epilog="The standard error is the propagated one; when the timings scatter more than stated (a Birge "
               "ratio sqrt(chi2/dof) above 1) a scatter beyond the stated uncertainties is added to each in "
               "quadrature. Without an uncertainty_s column every timing weighs the same and the scatter of the "
               "residuals gives the error.")
    timings.add_argument("files", nargs="+", metavar="TIMINGS.csv")
    arguments.add_body(timings)
    timings.add_argument("--date", required=True, type=inputs.parse_date,
                         help="the UTC date YYYY-MM-DD whose 0h the times count from (the transit's first date)")
    timings.add_argument("-o", "--output", metavar="DIR", default="timings",
                         help="the folder to write (default: timings)")
    timings.add_argument("--bias", type=bias_kinds, default=("T2", "T3"), metavar="none|inner",
                         help="fit a bias of T2 and of T3, the black drop (inner, the default), or none")
    timings.add_argument("--clock", choices=solar_clock.CLOCKS, default="utc",
                         help="the clock the times were kept in: utc (the default), local-mean or local-apparent "
                              "(the time at the place, made UTC with the site's longitude and, for apparent time, "
                              "the equation of time); a row's clock column overrides it")
    timings.add_argument("--astronomical-day", action="store_true",
                         help="the times count a day from its noon (hour 0 is civil noon), as the tables of the "
                              "eighteenth century do; a row's astronomical_day column (yes or no) overrides it")
    arguments.add_ephemeris(timings)
    return timings


def bias_kinds(text):
    """Returns the contact kinds that get a fitted bias: none or inner (T2
    and T3, the black drop). The outer contacts get none: the offsets along
    and across the track and the Sun's radius already take a constant of
    each kind."""
    kinds = {"none": (), "inner": ("T2", "T3")}
    if text.strip().lower() not in kinds:
        raise UserError("bad --bias %r: give none or inner" % text)
    return kinds[text.strip().lower()]


def main(args):
    """Fits the timings and writes DIR; returns 0."""
    written_whole.replaceable(os.path.normpath(args.output), "timings", WRITES)   # refused before a long fit
    fit = run(args.files, args.body, args.date, args.bias, args.ephemeris, args.clock, args.astronomical_day)
    lines = write(fit, args.output)
    sys.stdout.write("".join(line + "\n" for line in lines))
    return 0
