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

from .. import arguments, clock, inputs, written_whole
from ..campaign import pair_statistics
from ..constants import AU_KM, EARTH_RADIUS_KM, IAU_PARALLAX
from ..errors import UserError
from . import contacts
from .contacts import name_of

REQUIRED = ["site", "latitude", "longitude", "height", "contact", "time"]
OPTIONAL = ["uncertainty_s", "date"]
RESULT_COLUMNS = ["site", "contact", "observed", "predicted", "residual_s", "weight", "set_aside"]
FAR_SECONDS = 600           # a timing farther than this from every contact of its site is no timing of it
OUTLIER_LIMIT = 4           # robust standard deviations
RADIUS = True               # fit the Sun's apparent radius as a nuisance
CONTACT = re.compile(r"[Tt]?([1-4])")
DURATIONS = (("T2-T3", 1, 2), ("T1-T4", 0, 3))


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
    kind: str = ""           # duplicate, far, wrong contact, not visible, outlier
    predicted: float = math.nan
    weight: float = 0.0


def _site(cells, where):
    """Returns the Site of a row; fails naming the line for a site off the Earth."""
    name = cells["site"].strip()
    if not name:
        raise UserError("%s: no site name" % where)
    try:
        values = [inputs.parse_number(cells[c], "%s of %s" % (c, name)) for c in ("latitude", "longitude", "height")]
    except UserError as error:
        raise UserError("%s: %s" % (where, error)) from None
    latitude, longitude, height = values
    if abs(latitude) > 90 or abs(longitude) > 360 or not -1000 <= height <= 100000:
        raise UserError("%s: site %s at latitude %s, longitude %s, height %s m is off the Earth (latitude -90 to 90, "
                        "longitude -360 to 360, height -1000 to 100000 m above the ellipsoid)"
                        % (where, name, cells["latitude"].strip(), cells["longitude"].strip(), cells["height"].strip()))
    return inputs.Site(name, latitude, longitude, height)


def read(path, date):
    """Returns the Timings of one file, their times counted from 0h of the
    date; fails in one line naming the file and the line."""
    try:
        with open(path, newline="", encoding="utf-8-sig") as handle:
            text = handle.read()
    except (OSError, UnicodeDecodeError) as error:
        raise UserError("cannot read %s: %s" % (path, getattr(error, "strerror", None) or error)) from None
    reader = csv.reader(text.splitlines())
    names = inputs.csv_header(reader)
    if names is None:
        raise UserError("%s line 1: the file is empty: no header and no timing" % path)
    for column in REQUIRED:
        if column not in names:
            raise UserError("%s line %d: no column %s (the columns are %s[,%s])"
                            % (path, reader.line_num, column, ",".join(REQUIRED), "][,".join(OPTIONAL)))
    origin = datetime.date.fromisoformat(date)
    rows = []
    for cells in reader:
        if not any(cell.strip() for cell in cells):
            continue
        where = "%s line %d" % (path, reader.line_num)
        if len(cells) < len(names):
            cells = cells + [""] * (len(names) - len(cells))
        row = dict(zip(names, cells))
        site = _site(row, where)
        contact = CONTACT.fullmatch(row["contact"].strip())
        if not contact:
            raise UserError("%s: contact %r is not 1 to 4 (or T1 to T4)" % (where, row["contact"].strip()))
        seconds = clock.seconds(row["time"])
        if seconds is None:
            raise UserError("%s: time %r does not parse: give hh:mm:ss UTC, decimals allowed, hours 00 to 47"
                            % (where, row["time"].strip()))
        if row.get("date", "").strip():
            try:
                own = datetime.date.fromisoformat(inputs.parse_date(row["date"]))
            except UserError as error:
                raise UserError("%s: %s" % (where, error)) from None
            seconds += (own - origin).days * 86400
        uncertainty = None
        if row.get("uncertainty_s", "").strip():
            try:
                uncertainty = inputs.parse_number(row["uncertainty_s"], "uncertainty_s")
            except UserError as error:
                raise UserError("%s: %s" % (where, error)) from None
            if uncertainty <= 0:
                raise UserError("%s: uncertainty_s %s is not above 0 seconds" % (where, row["uncertainty_s"].strip()))
        rows.append(Timing(where, site, int(contact.group(1)) - 1, seconds, uncertainty))
    if not rows:
        raise UserError("%s line %d: no timing after the header" % (path, reader.line_num + 1))
    return rows


def birge_ratio(residuals, dof):
    """Returns sqrt(chi2/dof) of the normalised residuals; None without a
    degree of freedom (pair_statistics' ratio, whose n - 1 is the dof)."""
    return pair_statistics.birge_ratio(float(np.sum(np.square(residuals))), dof + 1)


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
    birge: float = None
    weighted: bool = True
    seconds: np.ndarray = None                          # the contacts at the fitted values (sites, 4)
    slopes: np.ndarray = None                           # their sensitivities to the scale (sites, 4)
    shape: dict = field(default_factory=dict)           # the fitted scale, offsets and radius by name
    methods: dict = field(default_factory=dict)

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

    def slopes(self, seconds, scale=1.0, along=0.0, across=0.0, radius=0.0):
        """Returns the sensitivities (scale, along, across, radius), each (sites, 4)."""
        return contacts.sensitivities(self.transit, self.xyz, self.latitude, self.longitude, seconds, scale, along,
                                      across, radius)


def progress(text):
    """Shows a progress line on a terminal (standard error); nothing otherwise."""
    if sys.stderr.isatty():
        sys.stderr.write("\r\033[K" + text if text else "\r\033[K")
        sys.stderr.flush()


def set_aside_duplicates(timings):
    """Sets aside the second and later of the same site, contact and time."""
    seen = {}
    for timing in timings:
        key = (timing.site, timing.contact, round(timing.seconds, 2))
        if key in seen:
            timing.kind, timing.reason = "duplicate", "duplicate of %s (same site, contact and time)" % seen[key]
        else:
            seen[key] = timing.source


def set_aside_blunders(timings, predicted, geometry):
    """Sets aside the timings far from every contact of their site, those
    that fit another contact and those of a contact the site cannot see (the
    Sun below the horizon at the instant timed); predicted is (sites, 4) at
    k = 1."""
    live = [t for t in timings if not t.reason]
    index = np.array([t.site_index for t in live], dtype=int)
    altitude = contacts.sun_altitude(geometry.transit, geometry.xyz[index], geometry.latitude[index],
                                     geometry.longitude[index], np.array([t.seconds for t in live]))
    # The ephemeris's error moves every site's contact of one kind alike, by
    # up to a minute: measure that shift on the timings themselves first.
    shift = np.zeros(4)
    for kind in range(4):
        offsets = [t.seconds - predicted[t.site_index, kind] for t in live if t.contact == kind]
        offsets = [o for o in offsets if abs(o) < FAR_SECONDS]
        if offsets:
            shift[kind] = np.median(offsets)
    for timing, height in zip(live, altitude):
        expected = predicted[timing.site_index] + shift
        distance = np.abs(timing.seconds - expected)
        if not np.isfinite(expected[timing.contact]):
            timing.kind = "not visible"
            timing.reason = "%s cannot see %s: the planet's disc does not reach that contact there" % (
                timing.site.name, name_of(timing.contact))
            continue
        if np.nanmin(distance) > FAR_SECONDS:
            timing.kind = "far"
            timing.reason = "more than %d minutes from every contact of %s" % (FAR_SECONDS // 60, timing.site.name)
            continue
        nearest = int(np.nanargmin(distance))
        if nearest != timing.contact:
            timing.kind = "wrong contact"
            timing.reason = "posted as %s, fits %s (%+.0f s from it, %+.0f s from %s)" % (
                name_of(timing.contact), name_of(nearest), timing.seconds - expected[nearest],
                timing.seconds - expected[timing.contact], name_of(timing.contact))
            continue
        if height <= contacts.HORIZON_DEG:
            timing.kind = "not visible"
            timing.reason = "%s cannot see %s: the Sun is below the horizon there (%.1f degrees)" % (
                timing.site.name, name_of(timing.contact), height)


def nuisances(kept, biases):
    """Returns the names of the nuisance unknowns that the kept timings can
    tell apart: along and across the track, the Sun's radius, then a bias
    per contact kind asked for. Each is nearly a constant per contact kind,
    so there are no more of them than kinds timed; the radius, which differs
    from across the track only by how the sites' chords differ, is the one
    more that all four kinds allow."""
    kinds = sorted({t.contact for t in kept})
    names = ["along", "across"] + (["radius"] if RADIUS else [])
    names += ["bias " + name_of(k) for k in kinds if name_of(k) in biases]
    return names[:len(kinds) + (1 if RADIUS and len(kinds) == 4 else 0)]


def fit_once(fit, geometry, names):
    """Fits the scale and the nuisances to the kept timings; sets the
    values, the covariance (times the Birge ratio when above 1, or by the
    scatter without uncertainties), the Birge ratio and the predictions."""
    kept = fit.kept
    index = np.array([t.site_index for t in kept])
    kind = np.array([t.contact for t in kept])
    observed = np.array([t.seconds for t in kept])
    fit.weighted = all(t.uncertainty is not None for t in kept)
    sigma = np.array([t.uncertainty if fit.weighted else 1.0 for t in kept])
    bias_columns = [(n, contacts.CONTACTS.index(n.split()[1])) for n in names if n.startswith("bias")]

    def model(values):
        """The predicted seconds of the kept timings, and the contacts."""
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
    fit.values = answer.x
    fit.names = ["scale"] + names
    dof = len(kept) - len(fit.values)
    fit.birge = birge_ratio(answer.fun, dof)
    matrix = answer.jac.T @ answer.jac
    covariance = np.linalg.pinv(matrix, rcond=1e-13)
    if fit.birge is not None:
        covariance = covariance * (fit.birge ** 2 if not fit.weighted else max(fit.birge, 1.0) ** 2)
    else:
        covariance = None
    fit.covariance = covariance
    predicted, fit.seconds, shape = model(fit.values)
    fit.slopes = geometry.slopes(fit.seconds, **shape)[0]
    fit.shape = shape
    for timing, value, weight in zip(kept, predicted, 1 / sigma ** 2):
        timing.predicted, timing.weight = float(value), float(weight)
    return answer.fun


def set_aside_outliers(fit, normalised):
    """Sets aside the kept timings beyond OUTLIER_LIMIT robust standard
    deviations of the normalised residuals; returns how many."""
    kept = fit.kept
    centre = np.median(normalised)
    spread = 1.4826 * np.median(np.abs(normalised - centre))
    if len(kept) < 8 or spread <= 0:
        return 0
    count = 0
    for timing, value in zip(kept, normalised):
        if abs(value - centre) > OUTLIER_LIMIT * spread:
            residual = timing.seconds - timing.predicted
            timing.kind, timing.reason = "outlier", "residual %+.1f s, %.1f robust standard deviations" % (
                residual, abs(value - centre) / spread)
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


def regression(y, slope, sigma, weighted):
    """Returns (the slope's coefficient, its standard error or None) of the
    weighted straight line y = c + b*slope, the error scaled as the fit's."""
    design = np.stack([np.ones_like(slope), slope], axis=-1) / sigma[:, None]
    target = y / sigma
    if len(y) < 3 or np.ptp(slope) == 0:
        return None, None
    solution, _, rank, _ = np.linalg.lstsq(design, target, rcond=None)
    if rank < 2:
        return None, None
    ratio = birge_ratio(target - design @ solution, len(y) - 2)
    covariance = np.linalg.inv(design.T @ design)
    if ratio is not None:
        covariance *= ratio ** 2 if not weighted else max(ratio, 1.0) ** 2
    return float(solution[1]), (math.sqrt(covariance[1, 1]) if ratio and ratio > 0 or weighted else None)


def combined(entries):
    """Returns the inverse-variance mean scale and its error of (scale, error) pairs."""
    usable = [(s, e) for s, e in entries if s is not None and e]
    if not usable:
        return None, None
    weights = np.array([1 / e ** 2 for _, e in usable])
    return float(np.sum(weights * [s for s, _ in usable]) / weights.sum()), float(1 / math.sqrt(weights.sum()))


def teaching_methods(fit):
    """Returns the entries of Delisle's and Halley's methods: each contact
    at many sites, each duration at the sites that timed both ends; a
    straight line of the time (or duration) against its sensitivity to the
    scale, its constant absorbing the ephemeris's offsets and the bias."""
    scale = fit.values[0]
    kept = fit.kept
    sigma_of = (lambda t: t.uncertainty) if fit.weighted else (lambda t: 1.0)
    delisle = {}
    for kind in range(4):
        chosen = [t for t in kept if t.contact == kind]
        if len({t.site for t in chosen}) < 3:
            continue
        y = np.array([t.seconds - fit.seconds[t.site_index, kind] for t in chosen])
        slope = np.array([fit.slopes[t.site_index, kind] for t in chosen])
        change, error = regression(y, slope, np.array([sigma_of(t) for t in chosen]), fit.weighted)
        if change is not None:
            delisle[name_of(kind)] = method_record(scale + change, error, len(chosen),
                                                   "%s timed at %d sites" % (name_of(kind), len(chosen)))
    halley = {}
    for name, first, last in DURATIONS:
        ends = {}
        for timing in kept:
            if timing.contact in (first, last):
                ends.setdefault(timing.site_index, {})[timing.contact] = timing
        pairs = [(e[first], e[last]) for e in ends.values() if first in e and last in e]
        if len(pairs) < 3:
            continue
        y = np.array([(b.seconds - a.seconds) - (fit.seconds[a.site_index, last] - fit.seconds[a.site_index, first])
                      for a, b in pairs])
        slope = np.array([fit.slopes[a.site_index, last] - fit.slopes[a.site_index, first] for a, _ in pairs])
        sigma = np.array([math.hypot(sigma_of(a), sigma_of(b)) for a, b in pairs])
        change, error = regression(y, slope, sigma, fit.weighted)
        if change is not None:
            halley[name] = method_record(scale + change, error, len(pairs),
                                         "the duration %s at %d sites" % (name, len(pairs)))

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
                halley=summed(halley, "Halley's method: the durations at the sites that timed both ends, combined",
                              "durations"))


def run(paths, body, date, biases=("T2", "T3"), ephemeris_file=None):
    """Reads, sets aside, fits and computes the methods; returns the Fit.
    Fails in one line on bad input or too few timings."""
    timings = [t for path in paths for t in read(path, date)]
    contacts.use_ephemeris(ephemeris_file)
    progress("timings: %d read, the ephemeris" % len(timings))
    transit = contacts.prepare(body, date)
    sites = unique_sites(timings)
    geometry = Geometry(transit, sites)
    progress("timings: the contacts of %d sites" % len(sites))
    seconds = geometry.solve()
    set_aside_duplicates(timings)
    set_aside_blunders(timings, seconds, geometry)
    fit = Fit(body, date, timings, sites, transit)
    for round_number in range(1, 11):
        kept = fit.kept
        names = nuisances(kept, biases)
        if len(kept) < len(names) + 2 or len({t.site for t in kept}) < 2:
            counts = {}
            for timing in timings:
                if timing.reason:
                    counts[timing.kind] = counts.get(timing.kind, 0) + 1
            raise UserError("too few timings to fit: %d left of %d at %d sites (set aside: %s)" % (
                len(kept), len(timings), len({t.site for t in kept}),
                ", ".join("%d %s" % (n, kind) for kind, n in sorted(counts.items())) or "none"))
        progress("timings: fit, round %d, %d timings of %d sites" % (round_number, len(kept),
                                                                   len({t.site for t in kept})))
        normalised = fit_once(fit, geometry, names)
        if set_aside_outliers(fit, normalised) == 0:
            break
    predict_aside(fit)
    fit.methods = teaching_methods(fit)
    progress("")
    return fit


def parameter(fit, name):
    """Returns (value, standard error or None) of an unknown of the fit."""
    index = fit.names.index(name)
    error = None if fit.covariance is None else math.sqrt(max(fit.covariance[index, index], 0.0))
    return float(fit.values[index]), error


def summary_record(fit):
    """Returns the dictionary of summary.json."""
    scale, error = parameter(fit, "scale")
    fitted = method_record(scale, error, len(fit.kept), "the fit of every timing kept")
    aside = [dict(source=t.source, site=t.site.name, contact=name_of(t.contact), time=clock.text(t.seconds, 2),
                  kind=t.kind, reason=t.reason) for t in fit.timings if t.reason]
    nuisance = {name: dict(zip(("value", "standard_error"), parameter(fit, name))) for name in fit.names[1:]}
    return dict(body=fit.body, date=fit.date,
                au_re=fitted["au_re"], au_re_standard_error=fitted["au_re_standard_error"],
                parallax_arcsec=fitted["parallax_arcsec"],
                parallax_arcsec_standard_error=fitted["parallax_arcsec_standard_error"],
                au_km=fitted["au_km"], au_km_standard_error=fitted["au_km_standard_error"],
                scale=scale, scale_standard_error=error, birge_ratio=fit.birge, weighted=fit.weighted,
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
        return "  %-22s too few timings" % label
    if entry["au_re_standard_error"] is None:
        return "  %-22s %8.1f RE (%s km), no standard error (%s)" % (label, entry["au_re"], km(entry["au_km"]),
                                                                     entry["what"])
    return "  %-22s %8.1f RE, standard error %6.1f RE (%s km +/- %s km; %s)" % (
        label, entry["au_re"], entry["au_re_standard_error"], km(entry["au_km"]), km(entry["au_km_standard_error"]),
        entry["what"])


def summary_lines(fit, record):
    """Returns the summary in words."""
    lines = ["transit-kit timings: %s on %s, %d timings of %d sites read, %d fitted at %d sites" % (
        fit.body.capitalize(), fit.date, record["timings"], record["sites_read"], record["timings_fitted"],
        record["sites"])]
    if record["set_aside"]:
        lines.append("set aside (%d):" % len(record["set_aside"]))
        for entry in record["set_aside"]:
            lines.append("  %s %s %s (%s): %s: %s" % (entry["site"], entry["contact"], entry["time"], entry["source"],
                                                     entry["kind"], entry["reason"]))
    units = {"along": "\"", "across": "\"", "radius": "\""}
    parts = []
    for name, entry in record["nuisance"].items():
        unit = units.get(name, " s")
        error = "" if entry["standard_error"] is None else " +/- %.2f" % entry["standard_error"]
        parts.append("%s %+.2f%s%s" % (name, entry["value"], error, unit.strip() if unit == "\"" else " s"))
    weights = ("weighted by the uncertainties, the error times the Birge ratio %.2f" % fit.birge
               if fit.weighted and fit.birge is not None and fit.birge > 1 else
               "weighted by the uncertainties, Birge ratio %.2f" % fit.birge if fit.weighted and fit.birge else
               "equal weights, the error from the residuals' scatter (rms %.1f s)" % fit.birge
               if fit.birge else "no degree of freedom")
    if record["au_re_standard_error"] is None:
        lines.append("astronomical unit: %.1f RE (%s km), no standard error" % (record["au_re"], km(record["au_km"])))
    else:
        lines.append("astronomical unit: %.1f RE, standard error %.1f RE (%s km, standard error %s km)" % (
            record["au_re"], record["au_re_standard_error"], km(record["au_km"]), km(record["au_km_standard_error"])))
    lines.append("  " + weights)
    spread = ("" if record["parallax_arcsec_standard_error"] is None
              else ", standard error %.4f\"" % record["parallax_arcsec_standard_error"])
    lines.append("solar parallax: %.4f\"%s; the IAU value %.6f\": difference %+.4f\" (%+.3f %%)" % (
        record["parallax_arcsec"], spread, IAU_PARALLAX, record["parallax_arcsec"] - IAU_PARALLAX,
        100 * (record["parallax_arcsec"] / IAU_PARALLAX - 1)))
    lines.append("nuisance: %s" % ("; ".join(parts) if parts else "none"))
    lines.append("methods:")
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
            for t in fit.timings:
                residual = t.seconds - t.predicted
                writer.writerow([t.site.name, name_of(t.contact), clock.text(t.seconds, 2),
                                 clock.text(t.predicted, 2), "%.2f" % residual if np.isfinite(residual) else "",
                                 "%.6g" % t.weight, t.reason])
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
        description="Reads contact timings (CSV columns site,latitude,longitude,height,contact,time and optional "
                    "uncertainty_s and date; contact 1 to 4 or T1 to T4; time UTC hh:mm:ss with decimals from 0h "
                    "of --date, hours 24 to 47 for the next day, or of the row's own date), sets aside the "
                    "blunders with their reasons (a timing more than 10 minutes from every contact of its site, "
                    "one that fits another contact, a contact the site cannot see, duplicates, outliers beyond 4 robust "
                    "standard deviations), fits the solar parallax by weighted least squares with the "
                    "ephemeris's offset along and across the track, an offset of the Sun's radius and a bias of T2 "
                    "and of T3 (the black drop), and gives "
                    "Delisle's and Halley's methods beside it. Writes DIR/results.csv, DIR/summary.json, "
                    "DIR/summary.txt and DIR/report.html, all or nothing.",
        epilog="The standard error is the propagated one, times the Birge ratio sqrt(chi2/dof) when that is "
               "above 1; without an uncertainty_s column every timing weighs the same and the scatter of the "
               "residuals gives the error.")
    timings.add_argument("files", nargs="+", metavar="TIMINGS.csv")
    arguments.add_body(timings)
    timings.add_argument("--date", required=True, type=inputs.parse_date,
                         help="the UTC date YYYY-MM-DD whose 0h the times count from (the transit's first date)")
    timings.add_argument("-o", "--output", metavar="DIR", default="timings",
                         help="the folder to write (default: timings)")
    timings.add_argument("--bias", type=bias_kinds, default=("T2", "T3"), metavar="none|inner",
                         help="fit a bias of T2 and of T3, the black drop (inner, the default), or none")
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
    fit = run(args.files, args.body, args.date, args.bias, args.ephemeris)
    lines = write(fit, args.output)
    sys.stdout.write("".join(line + "\n" for line in lines))
    return 0
