"""`transit-kit campaign POSITIONS.csv...`: many observers, every pair of
sites, one astronomical unit with its uncertainty.

Each site's positions make a track (see tracks); every two sites with common
moments make an answer file that `transit` runs once (see pairs); each pair's
value is the mean of its moments' printed AU. The pairs are combined in a
weighted mean, the weight of a pair the inverse of its variance, which comes
from its two tracks' residual scatter through the fitted offsets and drifts
into each moment's displacement: a short projected baseline makes a small
displacement and so a large relative error. The moments of one pair share
its two tracks and the pairs share sites, so the standard error of the mean
is propagated through the whole covariance of the pairs' values, not taken
from their count, and scaled by the Birge ratio when the pairs disagree
more than that covariance allows (see pair_statistics). A site with few
positions has its scatter drawn towards the one pooled over all sites. A
site's pictures share a camera, a mount and a limb model: a share of each
position's uncertainty (position_errors) is a bias common to them, which
its track's offset takes in whole and no residual shows, so it is added to
the offsets' covariance and reaches every pair of the site. The same run of
each pair is given the predicted positions at its moments too: what the
program makes of them, against the ephemeris's AU, is the method's own
error at that pair's geometry, and corrects the AU beside the measured one.
The measured AU's error covers what the program gives on the true positions
of the same moments; the corrected one's covers the true AU. The pairs'
disagreement is judged on the corrected values, as their method errors
differ by geometry, not by chance.
"""

import argparse
import csv
import json
import math
import os
import sys

import numpy as np

from .. import arguments, clock, combine, ephemeris, inputs, position_errors, runner, written_whole
from ..constants import ARCSEC_PER_RADIAN, AU_KM, EARTH_RADIUS_KM, IAU_PARALLAX
from ..errors import UserError
from .. import prediction_check
from . import pair_statistics, positions, report_page, site_check, site_pairs, tracks

RESULT_COLUMNS = ["pair", "time", "delta_sin_w_re", "beta_arcsec", "parallax_arcsec", "au_re", "method_error_re"]
# What each of the two errors covers, as summary.json and the lines say it.
MEASUREMENT_ERROR = ("the measurement's: each site's scatter about its track and the bias common to its pictures "
                     "(its position error's common share), propagated; it covers what the program gives on the "
                     "true positions of the same moments, not the method's own error")
CORRECTED_ERROR = ("the measurement's with the rounding of the method's correction; it covers the true AU")
# The AU of the ephemeris, in Earth radii: what the program gives on its
# predicted positions when its method is exact.
EPHEMERIS_AU_RE = AU_KM / EARTH_RADIUS_KM


class Result:
    """The campaign as evaluated: tracks, pairs, what was set aside, and the
    combined values."""

    def __init__(self, body, date, files, every):
        self.body, self.date, self.files, self.every = body, date, files, every
        self.tracks = {}
        self.pairs = []
        self.set_aside = []      # dicts: kind, what, source, reason
        self.faulted = []        # Pairs whose run ended in a fault
        self.combined = []       # Pairs combined
        self.values = None       # pair values (AU, RE) of the combined pairs
        self.errors = None       # their standard errors
        self.weights = None
        self.au = self.error = self.median = None
        self.propagated = self.birge = None   # the error from the tracks alone, and how far the pairs disagree
        self.statistics = None                # the pair_statistics.Combined of the pairs
        self.ratios = []                      # per combined pair: ephemeris AU over its predicted-position AU
        self.corrected = self.corrected_error = None
        self.pooled_sigma = None
        self.position_errors = {}             # {site name: position_errors.SiteError}; a site without has no common part
        self.pair_choice = "every pair"       # which pairs were run
        self.predictions = tracks.Predictions(body, date)   # the ephemeris of the sites' instants
        self.kept_anyway = []                 # site_check.Verdicts of the sites kept with --keep


def projected(pair):
    """Returns the printed projected baselines (Delta*sin(w), RE) of the pair's moments."""
    return [float(row["projected"]) for row in pair.rows]


def method_ratio(pair):
    """Returns the ephemeris AU over the program's mean AU on the pair's
    predicted positions; None when that run printed no full set."""
    try:
        predicted = [float(row["au"]) for row in pair.predicted_rows]
    except ValueError:
        return None
    if len(predicted) != len(pair.moments) or not all(math.isfinite(v) and v > 0 for v in predicted):
        return None
    return EPHEMERIS_AU_RE / float(np.mean(predicted))


def sort_pairs(result, min_baseline):
    """Sorts the run pairs into faulted, left out and combined."""
    for pair in result.pairs:
        if pair.left_out is not None:
            continue
        if pair.timed_out:
            pair.left_out = pair.timed_out
            result.faulted.append(pair)
            continue
        run = pair.run
        if run.fault or run.refused or len(pair.rows) != len(pair.moments):
            why = ("the program stopped: %s" % run.fault.describe() if run.fault else
                   "the program refused line %d" % run.refused[0].line if run.refused else
                   "the program printed %d of %d results" % (len(pair.rows), len(pair.moments)))
            pair.left_out = why
            result.faulted.append(pair)
            continue
        try:
            values = [float(row["au"]) for row in pair.rows]
            baselines = projected(pair)
        except ValueError:
            pair.left_out = "the program printed a result that is no number"
            result.faulted.append(pair)
            continue
        if not all(math.isfinite(v) and v > 0 for v in values):
            pair.left_out = "the program printed an AU that is not positive"
            continue
        if max(baselines) < min_baseline:
            pair.left_out = "projected baseline at most %.2f RE, below %g RE" % (max(baselines), min_baseline)
            continue
        result.combined.append(pair)
    for pair in result.pairs:
        if pair.left_out is not None:
            source = os.path.join("pairs", pair.stem + ".txt") if pair.stem else ""
            result.set_aside.append(dict(kind="pair", what=pair.name, source=source, reason=pair.left_out))


def evaluate(result, min_baseline):
    """Sorts the run pairs into faulted, left out and combined, and combines
    the combined ones into result's AU, its standard errors (propagated and
    scaled by the Birge ratio), its median and the method-corrected AU."""
    sort_pairs(result, min_baseline)
    if not result.combined:
        return
    used = {track.site.name: track for pair in result.combined for track in (pair.first, pair.second)}
    result.pooled_sigma = pair_statistics.pooled_sigma(result.tracks.values())
    stated = [result.position_errors[name].independent for name in used if name in result.position_errors]
    if result.pooled_sigma is None and stated:
        # No track has a residual (two positions each, or one): the stated
        # independent part is all there is to know of their scatter.
        result.pooled_sigma = float(np.sqrt(np.mean(np.square(stated))))
    values = np.array([np.mean([float(row["au"]) for row in pair.rows]) for pair in result.combined])
    result.values = values
    result.median = combine.median(values)
    result.ratios = [method_ratio(pair) for pair in result.combined]
    if result.pooled_sigma is None:
        result.weights = np.ones(len(values))
        result.au = combine.weighted_mean(values, result.weights)
        corrected = [(v * r, w) for v, r, w in zip(values, result.ratios, result.weights) if r is not None]
        if corrected:
            result.corrected = combine.weighted_mean(*zip(*corrected))
        return
    errors = result.position_errors
    matrix = pair_statistics.covariance(result.combined, used,
                                       lambda track: pair_statistics.site_sigma(track, result.pooled_sigma),
                                       lambda track: errors[track.site.name].common if track.site.name in errors
                                       else 0.0)
    # The weights are the inverse first-order variances; the error and the
    # chi-square take the second-order term as well.
    weights = 1 / matrix.variances()
    matrix = pair_statistics.with_second_order(matrix, values)
    combined = pair_statistics.Combined(values, matrix, weights)
    result.statistics = combined
    result.errors, result.weights, result.au = combined.errors, combined.weights, combined.mean
    known = np.array([r is not None for r in result.ratios])
    if known.all():
        ratios = np.array(result.ratios, dtype=float)
        # The ratio's own rounding: the predicted run's AU is printed to a
        # whole Earth radius as the measured one is.
        method_matrix = matrix.scaled(ratios)
        method_matrix = pair_statistics.Covariance(
            method_matrix.diagonal + pair_statistics.ROUNDING_VARIANCE / np.array([len(p.rows) for p in result.combined]),
            method_matrix.factor)
        method = pair_statistics.Combined(values * ratios, method_matrix, weights)
        # The pairs' values differ by the method's error at each geometry,
        # which is no noise: how far they disagree is judged on the
        # corrected values, and scales both errors alike.
        result.statistics = method
        result.corrected, result.corrected_error = method.mean, method.error
        combined.birge = method.birge
        combined.error = combine.scaled_error(combined.propagated, method.birge)
    result.error, result.propagated, result.birge = combined.error, combined.propagated, combined.birge


def moments_inside(seconds, step):
    """Returns the seconds of the whole multiples of the step inside the
    span of a site's positions' seconds."""
    return site_pairs.moments_between(min(seconds), max(seconds), step)


def against_prediction(result, sites, found, keep=()):
    """Returns (the tracks kept, [site_check.Verdict] of the sites set aside):
    each site's positions (found, positions.Position) against its own
    prediction and its track's rms against the other sites' (site_check).
    A site named in keep stays, its Verdict in result.kept_anyway."""
    entries = site_check.campaign_entries(result.date, [p for p in found if p.site.name in sites])
    sigmas = {name: track.sigma for name, track in sites.items()}
    names, aside, result.kept_anyway = site_check.against_prediction(result.body, result.date, entries, sigmas, keep,
                                                                     result.predictions)
    return {name: sites[name] for name in names}, aside


def site_entry(verdict):
    """Returns the set_aside entry of a site: kind, what, source and reason
    as every entry has them, and the deciding figures."""
    return dict(kind="site", what=verdict.site, source="", reason=verdict.reason, **verdict.record())


def run_campaign(files, body, date=None, every=10, min_baseline=0.2, program=None, folder="campaign", workers=None,
                 pairs=None, keep=(), position_error=None):
    """Returns the evaluated Result of the position files, the pairs run in
    folder/pairs; every is minutes above 0 that make whole seconds, as the
    command line takes them; pairs "all", a number of best partners a site,
    or None (every pair up to site_pairs.MOST_PAIRS); keep the names of
    sites kept even when they do not follow their prediction; position_error
    the standard uncertainty (solar radii) of a position whose row has no
    position_error, None for position_errors.DEFAULT_POSITION_ERROR. Fails with
    one line on bad input, a kept site the files do not hold, fewer than two
    sites left or no common moment."""
    program = runner.find_program(program)
    first_day = None
    if date:
        # Either UTC date of the transit will do, as for plot: rows dated
        # its first day count the times from there.
        first_day = ephemeris.find_transit(body, date)[0].strftime("%Y-%m-%d")
    campaign = positions.read(files, body, date, first_day)
    unknown = [name for name in keep if name not in {site.name for site in campaign.sites}]
    if unknown:
        raise UserError("--keep %s: no site of that name has positions (the sites: %s)"
                        % (unknown[0], ", ".join(site.name for site in campaign.sites)))
    result = Result(body, campaign.date, files, every)
    result.position_errors = position_errors.site_errors(campaign.positions, position_error)
    for site, time, source in campaign.empty_rows:
        result.set_aside.append(dict(kind="position", what="%s %s" % (site, time), source=source,
                                     reason="the row holds no position"))
    step = round(every * 60)
    by_site = {}
    for p in campaign.positions:
        by_site.setdefault(p.site.name, []).append(p.seconds)
    # The ephemeris for every instant the campaign may need, in one call.
    result.predictions.add([(site, by_site[site.name] + moments_inside(by_site[site.name], step))
                            for site in campaign.sites])
    result.tracks, aside = tracks.fit_all(body, campaign.date, campaign.sites, campaign.positions, result.predictions)
    result.tracks, sites_aside = against_prediction(result, result.tracks, campaign.positions, keep)
    # A site set aside whole has its entry alone: its track's outliers say nothing.
    gone = {verdict.site for verdict in sites_aside}
    for entry in aside:
        p = entry.position
        if p.site.name not in gone:
            result.set_aside.append(dict(kind="position", what="%s %s" % (p.site.name, p.time), source=p.source,
                                         reason=entry.reason))
    result.set_aside += [site_entry(verdict) for verdict in sites_aside]
    if len(result.tracks) < 2:
        aside = "".join("; %s set aside: %s" % (v.site, v.reason) for v in sites_aside)
        raise UserError("fewer than two sites with positions left (%s)%s%s" % (
            ", ".join(result.tracks) or "none", aside, " (--keep SITE keeps one)" if sites_aside else ""))
    geocentric = {name: ephemeris.geocentric(track.site) for name, track in result.tracks.items()}
    result.pairs, result.pair_choice = site_pairs.make_pairs(result.tracks, step, campaign.date, geocentric, pairs)
    if not any(pair.moments for pair in result.pairs):
        raise UserError("no common moment: no two sites observed across the same whole multiple of %g minutes"
                        % every)
    site_pairs.prepare(result.pairs, body, campaign.date, geocentric, result.predictions)
    site_pairs.run_all(program, result.pairs, os.path.join(folder, "pairs"), workers)
    evaluate(result, min_baseline)
    return result


def parallax_of(au):
    """Returns the solar parallax (arcseconds) of an AU in Earth radii."""
    return ARCSEC_PER_RADIAN / au


def pair_results(result):
    """Returns one dict a combined pair: its name, moments, mean projected
    baseline, value, standard error (None without) and share of the weight."""
    if not result.combined:
        return []
    errors = result.errors if result.errors is not None else [None] * len(result.combined)
    total = float(np.sum(result.weights))
    return [dict(pair=p.name, moments=len(p.rows), delta_sin_w_re=float(np.mean(projected(p))), au_re=float(v),
                 au_re_standard_error=None if e is None else float(e), weight=float(w) / total,
                 method_error_re=None if r is None else EPHEMERIS_AU_RE / r - EPHEMERIS_AU_RE)
            for p, v, e, w, r in zip(result.combined, result.values, errors, result.weights, result.ratios)]


def summary_record(result):
    """Returns the dictionary of summary.json."""
    au, error = result.au, result.error
    distance = ephemeris.sun_distance(ephemeris.transit_middle(result.body, result.date))
    on_the_day = None if au is None else ephemeris.parallax_on_the_day(parallax_of(au), distance)
    record = dict(body=result.body, date=result.date, every_minutes=result.every,
                  au_re=au, au_re_standard_error=error,
                  au_re_standard_error_includes=MEASUREMENT_ERROR,
                  au_re_standard_error_propagated=result.propagated, birge_ratio=result.birge,
                  chi_square=None if result.statistics is None else result.statistics.chi_square,
                  au_re_method_corrected=result.corrected,
                  au_re_method_corrected_standard_error=result.corrected_error,
                  au_re_method_corrected_standard_error_includes=CORRECTED_ERROR,
                  position_errors=[dict(site=name, solar_radii=e.error, common_solar_radii=e.common, source=e.source)
                                   for name, e in result.position_errors.items()],
                  ephemeris_au_re=EPHEMERIS_AU_RE,
                  pairs_chosen=result.pair_choice,
                  au_km=None if au is None else au * EARTH_RADIUS_KM,
                  au_km_standard_error=None if error is None else error * EARTH_RADIUS_KM,
                  parallax_arcsec=None if au is None else parallax_of(au),
                  parallax_arcsec_standard_error=None if error is None else parallax_of(au) * error / au,
                  parallax_on_the_day_arcsec=on_the_day,
                  parallax_on_the_day_arcsec_standard_error=None if error is None else on_the_day * error / au,
                  sun_distance_au=distance,
                  median_au_re=result.median,
                  iau_parallax_arcsec=IAU_PARALLAX,
                  difference_arcsec=None if au is None else parallax_of(au) - IAU_PARALLAX,
                  sites=len({t.site.name for p in result.combined for t in (p.first, p.second)}),
                  pairs=len(result.combined),
                  moments=sum(len(p.rows) for p in result.combined),
                  track_model=tracks.MODEL,
                  tracks=[dict(site=t.site.name, latitude=t.site.latitude, longitude=t.site.longitude,
                               height=t.site.height, positions=len(t.kept), first=clock.text(t.first),
                               last=clock.text(t.last), rms_solar_radii=t.sigma) for t in result.tracks.values()],
                  pair_results=pair_results(result),
                  set_aside=result.set_aside,
                  sites_set_aside=[e for e in result.set_aside if e["kind"] == "site"],
                  sites_kept=[dict(v.record(), reason=v.reason) for v in result.kept_anyway],
                  faulted=[p.name for p in result.faulted])
    return record


def summary_lines(result):
    """Returns the lines of the summary in words."""
    lines = ["transit-kit campaign: %s on %s, %d sites, moments every %g minutes" % (
        result.body.capitalize(), result.date, len(result.tracks), result.every),
        "tracks: %s" % tracks.MODEL]
    table = [("site", "positions", "from", "to", "rms (solar radii)")]
    for track in result.tracks.values():
        table.append((track.site.name, str(len(track.kept)), clock.text(track.first), clock.text(track.last),
                      "%.6f" % track.sigma if track.sigma is not None else "none (too few positions)"))
    widths = [max(len(row[i]) for row in table) for i in range(len(table[0]))]
    for row in table:
        lines.append("  " + "  ".join(cell.ljust(w) if i == 0 or i == 4 else cell.rjust(w)
                                      for i, (cell, w) in enumerate(zip(row, widths))).rstrip())
    if result.set_aside:
        lines.append("set aside:")
        for entry in result.set_aside:
            where = " (%s)" % entry["source"] if entry["kind"] == "position" else ""
            figures = " (%s)" % site_check.entry_figures(entry) if entry["kind"] == "site" else ""
            lines.append("  %s %s%s: %s%s" % (entry["kind"], entry["what"], where, entry["reason"], figures))
    for verdict in result.kept_anyway:
        lines.append("kept with --keep: site %s, though %s (%s)" % (verdict.site, verdict.reason, verdict.figures()))
    record = summary_record(result)
    if result.au is None:
        lines.append("no pair left to combine: no astronomical unit")
        return lines
    kilometres = "{:,.0f}".format(record["au_km"])
    if result.error is not None:
        lines.append("astronomical unit, as the program measures it: %.1f RE, standard error %.1f RE (%s km, "
                     "standard error %s km)" % (result.au, result.error, kilometres,
                                                "{:,.0f}".format(record["au_km_standard_error"])))
        lines.append("  its error is %s" % MEASUREMENT_ERROR)
    else:
        lines.append("astronomical unit, as the program measures it: %.1f RE (%s km); no standard error: every "
                     "track passes through all its positions" % (result.au, kilometres))
    lines.append("  the weighted mean of %d pair%s of %d sites over %d moments (%s), weighted by each pair's "
                 "projected baseline, its two tracks' residuals and its sites' position errors; the median of the "
                 "pairs %.1f RE" % (record["pairs"], "" if record["pairs"] == 1 else "s", record["sites"],
                                    record["moments"], result.pair_choice, result.median))
    lines.append("  " + position_errors.note(result.position_errors))
    if result.birge is not None:
        scaled = ("so both errors are scaled by it" if result.birge > 1 else "at most 1, so the errors stand")
        lines.append("  standard error propagated %.1f RE; the method-corrected pairs' chi-square about their "
                     "mean %.1f for %d pairs, Birge ratio %.2f: %s" % (
                         result.propagated, result.statistics.chi_square, record["pairs"], result.birge, scaled))
    if result.corrected is not None:
        spread = (", standard error %.1f RE" % result.corrected_error if result.corrected_error is not None else
                  ", no standard error")
        lines.append("astronomical unit, corrected for the program's method: %.1f RE%s" % (result.corrected, spread))
        if result.corrected_error is not None:
            lines.append("  its error is %s" % CORRECTED_ERROR)
        lines.append("  each pair's AU times the ephemeris AU (%.1f RE) over what the program gives on that pair's "
                     "predicted positions, as its method is exact only for the planet at the disc's centre"
                     % EPHEMERIS_AU_RE)
    parallax = record["parallax_arcsec"]
    spread = (", standard error %.4f\"" % record["parallax_arcsec_standard_error"]
              if result.error is not None else "")
    lines.append("solar parallax, from the measured AU: %.4f\"%s; the IAU value %.6f\": difference %+.4f\" (%+.3f %%)" % (
        parallax, spread, IAU_PARALLAX, parallax - IAU_PARALLAX,
        100 * (parallax / IAU_PARALLAX - 1)))
    lines.append(ephemeris.on_the_day_line(record["parallax_on_the_day_arcsec"],
                                           record["parallax_on_the_day_arcsec_standard_error"],
                                           record["sun_distance_au"]))
    note = inputs.height_note([t.site for t in result.tracks.values()])
    if note:
        lines.append(note)
    if result.faulted:
        lines.append("faulted: %s (see the pairs folder); the other pairs are combined"
                     % ", ".join(p.name for p in result.faulted))
    return lines


def method_error(row):
    """Returns the program's AU on a predicted moment less the ephemeris's,
    RE; None without a number."""
    try:
        return float(row["au"]) - EPHEMERIS_AU_RE
    except (TypeError, ValueError):
        return None


def write_results(result, folder):
    """Writes results.csv, summary.json and summary.txt; returns the summary lines."""
    with open(os.path.join(folder, "results.csv"), "w", newline="") as handle:
        writer = csv.writer(handle, lineterminator="\n")
        writer.writerow(RESULT_COLUMNS)
        for pair in result.combined:
            expected = pair.predicted_rows if len(pair.predicted_rows) == len(pair.rows) else [None] * len(pair.rows)
            for row, other in zip(pair.rows, expected):
                method = method_error(other)
                writer.writerow([pair.name, row["time"], row["projected"], row["displacement"], row["parallax"],
                                 row["au"], "" if method is None else "%.0f" % method])
    with open(os.path.join(folder, "summary.json"), "w") as handle:
        json.dump(summary_record(result), handle, indent=1)
        handle.write("\n")
    lines = summary_lines(result)
    with open(os.path.join(folder, "summary.txt"), "w") as handle:
        handle.write("".join(line + "\n" for line in lines))
    return lines


def add_parser(commands, help):
    """Adds the campaign subcommand with its help line and returns its parser."""
    campaign = commands.add_parser(
        "campaign", help=help,
        description="Fits a track to each site's measured positions (x east, y north in each picture's own "
                    "frame, solar radii), sets aside positions more than four robust standard deviations off "
                    "their track, sets aside by name a site whose positions do not follow its prediction (most of "
                    "them beyond measure's limit of %g solar radii, or its track's rms far above the other sites'), "
                    "with the likeliest cause: mirrored, the clock off by whole or half hours, a coordinate's sign or "
                    "latitude and longitude swapped, the other body or date, another site's names or coordinates; "
                    "pairs every two sites at the common whole multiples of --every minutes inside "
                    "both sites' spans, runs transit once on each pair's answer file and combines the pairs in a "
                    "weighted mean with its standard error (propagated from the tracks' scatter and from the bias "
                    "common to a site's pictures, half the variance of each position's position_error, "
                    "--position-error or %g solar radii; scaled by the Birge ratio when the method-corrected "
                    "pairs disagree more than that allows): the AU as the program measures it, its error "
                    "covering the program on the true positions, and the AU corrected for the method's own "
                    "error, from the same run on each pair's predicted positions, its error covering the true "
                    "AU. Writes "
                    "DIR/results.csv, DIR/summary.json, DIR/summary.txt, DIR/report.html and each pair's answer "
                    "file and output in DIR/pairs, the folder replaced whole at the end. "
                    "Exit code 1 when a pair's run ended in a fault (the other pairs are combined); a site set aside "
                    "is reported and leaves the exit code 0." % (prediction_check.LIMIT,
                                                                 position_errors.DEFAULT_POSITION_ERROR))
    campaign.add_argument("files", nargs="+", metavar="POSITIONS.csv",
                          help="rows with at least site,latitude,longitude,height,time,x,y")
    arguments.add_body(campaign)
    campaign.add_argument("--date", type=inputs.parse_date,
                          help="either UTC date YYYY-MM-DD of the transit (default: the rows' date column)")
    campaign.add_argument("-o", "--output", metavar="DIR", default="campaign",
                          help="the folder to write (default: campaign)")
    campaign.add_argument("--every", type=minutes, default=10, metavar="MINUTES",
                          help="the common moments: whole multiples of this on the UTC clock (default 10)")
    campaign.add_argument("--min-baseline", type=earth_radii, default=0.2, metavar="EARTH_RADII",
                          help="leave out a pair whose projected baseline stays below this (default 0.2)")
    campaign.add_argument("--pairs", type=partners, metavar="all|K",
                          help="the pairs run: all of them, or each site with its K partners of longest projected "
                               "baseline (default: all up to 20,000 pairs, beyond that the best 30)")
    campaign.add_argument("--keep", action="append", metavar="SITE",
                          help="keep the site even when it does not follow its prediction (noted in the summary); "
                               "repeatable")
    arguments.add_position_error(campaign, position_errors.DEFAULT_POSITION_ERROR)
    arguments.add_program(campaign)
    return campaign


def minutes(text):
    """Returns a step in minutes that is a whole number of seconds, above zero."""
    value = inputs.parse_number(text, "--every")
    if value <= 0 or abs(value * 60 - round(value * 60)) > 1e-9:
        raise UserError("bad --every %r: give minutes above 0 that make whole seconds" % text)
    return value


def earth_radii(text):
    """Returns a baseline in Earth radii, 0 or more."""
    value = inputs.parse_number(text, "--min-baseline")
    if value < 0:
        raise UserError("bad --min-baseline %r: give Earth radii, 0 or more" % text)
    return value


def partners(text):
    """Returns "all" or the number of partners a site keeps (a whole number
    above 0); fails with a usage error otherwise."""
    if text.strip().lower() == "all":
        return "all"
    if not text.strip().isdigit() or int(text) < 1:
        raise argparse.ArgumentTypeError("give all or a whole number of partners above 0, not %r" % text)
    return int(text)


def main(args):
    """Runs the campaign and writes its files and summary, the folder
    replaced whole at the end; returns 1 when a pair's run ended in a fault,
    else 0. Fails after writing them when every pair was left out."""
    folder = args.output
    with written_whole.folder(folder, "campaign", ("pairs", "report.html", "results.csv", "summary.json",
                                                   "summary.txt")) as work:
        result = run_campaign(args.files, args.body, args.date, args.every, args.min_baseline, args.program, work,
                              pairs=getattr(args, "pairs", None), keep=getattr(args, "keep", None) or (),
                              position_error=getattr(args, "position_error", None))
        lines = write_results(result, work)
        report_page.write(result, os.path.join(work, "report.html"), lines, pair_results(result))
    sys.stdout.write("".join(line + "\n" for line in lines))
    if result.au is None and not result.faulted:
        raise UserError("no pair to combine: every pair was left out (see %s)" % os.path.join(folder, "summary.txt"))
    return 1 if result.faulted else 0
