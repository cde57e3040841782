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
is taken from the whole covariance of the pairs' values, not from their
count. A site with few positions has its scatter drawn towards the one
pooled over all sites.
"""

import csv
import json
import math
import os
import sys

import numpy as np

from . import combine, ephemeris, inputs, positions, report_page, runner, site_pairs, tracks
from .constants import ARCSEC_PER_RADIAN, EARTH_RADIUS_KM, IAU_PARALLAX
from .errors import UserError

# The program prints the AU to a whole Earth radius: a uniform rounding error.
ROUNDING_VARIANCE = 1 / 12
# A site of three or four pictures has two to four residuals: its scatter
# alone may come out ten times too small and its pairs would take all the
# weight. Each site's scatter counts with the campaign's pooled one as if
# that had this many residuals of the site's own.
PRIOR_DEGREES = 4
RESULT_COLUMNS = ["pair", "time", "delta_sin_w_re", "beta_arcsec", "parallax_arcsec", "au_re"]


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
        self.pooled_sigma = None


def pooled_sigma(all_tracks):
    """Returns the residual rms pooled over the tracks that have residuals
    (by their degrees of freedom); None when none has."""
    with_residuals = [t for t in all_tracks if t.dof > 0]
    if not with_residuals:
        return None
    return math.sqrt(sum(t.dof * t.sigma ** 2 for t in with_residuals) / sum(t.dof for t in with_residuals))


def sensitivities(pair, values):
    """Returns {site name: row} of how the pair's mean AU moves with each of
    its two tracks' coefficients (offset, drift of x, then of y): each
    moment's AU falls with its displacement beta, which moves with the two
    positions along their difference."""
    difference = pair.positions[:, 0] - pair.positions[:, 1]
    beta = np.hypot(difference[:, 0], difference[:, 1])
    along = difference / beta[:, None]
    scale = values / beta / len(values)
    rows = {}
    for sign, track in ((-1.0, pair.first), (1.0, pair.second)):
        basis = track.basis(pair.moments)
        rows[track.site.name] = sign * np.concatenate(
            [(scale * along[:, c]) @ basis for c in range(2)])
    return rows


def covariance(combined, all_tracks, sigma_of):
    """Returns the covariance matrix of the combined pairs' mean AU values."""
    names = list(all_tracks)
    offsets, start = {}, 0
    for name in names:
        offsets[name] = start
        start += 2 * all_tracks[name].parameters
    jacobian = np.zeros((len(combined), start))
    block = np.zeros((start, start))
    for name in names:
        track, o = all_tracks[name], offsets[name]
        size = 2 * track.parameters
        block[o:o + size, o:o + size] = sigma_of(track) ** 2 * np.kron(np.eye(2), track.unit_covariance)
    for index, pair in enumerate(combined):
        values = np.array([float(row["au"]) for row in pair.rows])
        for name, row in sensitivities(pair, values).items():
            jacobian[index, offsets[name]:offsets[name] + len(row)] = row
    rounding = np.diag([ROUNDING_VARIANCE / len(pair.rows) for pair in combined])
    return jacobian @ block @ jacobian.T + rounding


def projected(pair):
    """Returns the printed projected baselines (Delta*sin(w), RE) of the pair's moments."""
    return [float(row["projected"]) for row in pair.rows]


def evaluate(result, min_baseline):
    """Sorts the run pairs into faulted, left out and combined, and combines
    the combined ones into result's AU, its standard error and median."""
    for pair in result.pairs:
        if pair.left_out is not None:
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
    if not result.combined:
        return
    used = {track.site.name: track for pair in result.combined for track in (pair.first, pair.second)}
    result.pooled_sigma = pooled_sigma(result.tracks.values())
    values = np.array([np.mean([float(row["au"]) for row in pair.rows]) for pair in result.combined])
    result.values = values
    result.median = combine.median(values)
    if result.pooled_sigma is None:
        result.weights = np.ones(len(values))
        result.au = combine.weighted_mean(values, result.weights)
        return

    def sigma_of(track):
        """A track's scatter, drawn towards the pooled one by as much as
        PRIOR_DEGREES residuals would: the pooled one where it has none."""
        own = track.sigma ** 2 * track.dof if track.dof > 0 else 0
        return max(math.sqrt((own + PRIOR_DEGREES * result.pooled_sigma ** 2) / (track.dof + PRIOR_DEGREES)), 1e-9)
    matrix = covariance(result.combined, used, sigma_of)
    result.errors = np.sqrt(np.diag(matrix))
    result.weights = 1 / np.diag(matrix)
    result.au = combine.weighted_mean(values, result.weights)
    result.error = combine.weighted_mean_error(result.weights, matrix)


def moments_inside(all_positions, site, step):
    """Returns the seconds of the whole multiples of the step inside the
    span of a site's positions."""
    seconds = [p.seconds for p in all_positions if p.site == site]
    return site_pairs.moments_between(min(seconds), max(seconds), step)


def run_campaign(files, body, date=None, every=10, min_baseline=0.2, program=None, folder="campaign", workers=None):
    """Returns the evaluated Result of the position files, the pairs run in
    folder/pairs; every is minutes above 0 that make whole seconds, as the
    command line takes them. Fails with one line on bad input, fewer than
    two sites or no common moment."""
    program = runner.find_program(program)
    campaign = positions.read(files, body, date)
    result = Result(body, campaign.date, files, every)
    for site, time, source in campaign.empty_rows:
        result.set_aside.append(dict(kind="position", what="%s %s" % (site, time), source=source,
                                     reason="the row holds no position"))
    step = round(every * 60)
    # The ephemeris for every instant the campaign may need, in one call.
    tracks.predict(body, campaign.date, [(site, [p.seconds for p in campaign.positions if p.site == site]
                                          + moments_inside(campaign.positions, site, step))
                                         for site in campaign.sites])
    result.tracks, aside = tracks.fit_all(body, campaign.date, campaign.sites, campaign.positions)
    for entry in aside:
        p = entry.position
        result.set_aside.append(dict(kind="position", what="%s %s" % (p.site.name, p.time), source=p.source,
                                     reason=entry.reason))
    if len(result.tracks) < 2:
        raise UserError("fewer than two sites with positions left (%s)" % ", ".join(result.tracks))
    geocentric = {name: ephemeris.geocentric(track.site) for name, track in result.tracks.items()}
    result.pairs = site_pairs.make_pairs(result.tracks, step, campaign.date, geocentric)
    if not any(pair.moments for pair in result.pairs):
        raise UserError("no common moment: no two sites observed across the same whole multiple of %g minutes"
                        % every)
    site_pairs.prepare(result.pairs, body, campaign.date, geocentric)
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
                 au_re_standard_error=None if e is None else float(e), weight=float(w) / total)
            for p, v, e, w in zip(result.combined, result.values, errors, result.weights)]


def summary_record(result):
    """Returns the dictionary of summary.json."""
    au, error = result.au, result.error
    record = dict(body=result.body, date=result.date, every_minutes=result.every,
                  au_re=au, au_re_standard_error=error,
                  au_km=None if au is None else au * EARTH_RADIUS_KM,
                  au_km_standard_error=None if error is None else error * EARTH_RADIUS_KM,
                  parallax_arcsec=None if au is None else parallax_of(au),
                  parallax_arcsec_standard_error=None if error is None else parallax_of(au) * error / au,
                  median_au_re=result.median,
                  iau_parallax_arcsec=IAU_PARALLAX,
                  difference_arcsec=None if au is None else parallax_of(au) - IAU_PARALLAX,
                  sites=len({t.site.name for p in result.combined for t in (p.first, p.second)}),
                  pairs=len(result.combined),
                  moments=sum(len(p.rows) for p in result.combined),
                  track_model=tracks.MODEL,
                  tracks=[dict(site=t.site.name, latitude=t.site.latitude, longitude=t.site.longitude,
                               height=t.site.height, positions=len(t.kept), first=inputs.clock_text(t.first),
                               last=inputs.clock_text(t.last), rms_solar_radii=t.sigma) for t in result.tracks.values()],
                  pair_results=pair_results(result),
                  set_aside=result.set_aside,
                  faulted=[p.name for p in result.faulted])
    return record


def summary_lines(result):
    """Returns the lines of the summary in words."""
    lines = ["transit-kit campaign: %s on %s, %d sites, moments every %g minutes" % (
        result.body.capitalize(), result.date, len(result.tracks), result.every),
        "tracks: %s" % tracks.MODEL]
    table = [("site", "positions", "from", "to", "rms (solar radii)")]
    for track in result.tracks.values():
        table.append((track.site.name, str(len(track.kept)), inputs.clock_text(track.first), inputs.clock_text(track.last),
                      "%.6f" % track.sigma if track.sigma is not None else "none (too few positions)"))
    widths = [max(len(row[i]) for row in table) for i in range(len(table[0]))]
    for row in table:
        lines.append("  " + "  ".join(cell.ljust(w) if i == 0 or i == 4 else cell.rjust(w)
                                      for i, (cell, w) in enumerate(zip(row, widths))).rstrip())
    if result.set_aside:
        lines.append("set aside:")
        for entry in result.set_aside:
            where = " (%s)" % entry["source"] if entry["kind"] == "position" else ""
            lines.append("  %s %s%s: %s" % (entry["kind"], entry["what"], where, entry["reason"]))
    record = summary_record(result)
    if result.au is None:
        lines.append("no pair left to combine: no astronomical unit")
        return lines
    kilometres = "{:,.0f}".format(record["au_km"])
    if result.error is not None:
        lines.append("astronomical unit: %.1f RE, standard error %.1f RE (%s km, standard error %s km)" % (
            result.au, result.error, kilometres, "{:,.0f}".format(record["au_km_standard_error"])))
    else:
        lines.append("astronomical unit: %.1f RE (%s km); no standard error: every track passes through all "
                     "its positions" % (result.au, kilometres))
    lines.append("  the weighted mean of %d pairs of %d sites over %d moments, weighted by each pair's projected "
                 "baseline and its two tracks' residuals; the median of the pairs %.1f RE"
                 % (record["pairs"], record["sites"], record["moments"], result.median))
    parallax = record["parallax_arcsec"]
    spread = (", standard error %.4f\"" % record["parallax_arcsec_standard_error"]
              if result.error is not None else "")
    lines.append("solar parallax: %.4f\"%s; the IAU value %.6f\": difference %+.4f\" (%+.3f %%)" % (
        parallax, spread, IAU_PARALLAX, parallax - IAU_PARALLAX,
        100 * (parallax / IAU_PARALLAX - 1)))
    if result.faulted:
        lines.append("faulted: %s (see the pairs folder); the other pairs are combined"
                     % ", ".join(p.name for p in result.faulted))
    return lines


def write_results(result, folder):
    """Writes results.csv, summary.json and summary.txt; returns the summary lines."""
    with open(os.path.join(folder, "results.csv"), "w", newline="") as handle:
        writer = csv.writer(handle, lineterminator="\n")
        writer.writerow(RESULT_COLUMNS)
        for pair in result.combined:
            for row in pair.rows:
                writer.writerow([pair.name, row["time"], row["projected"], row["displacement"], row["parallax"],
                                 row["au"]])
    with open(os.path.join(folder, "summary.json"), "w") as handle:
        json.dump(summary_record(result), handle, indent=1)
        handle.write("\n")
    lines = summary_lines(result)
    with open(os.path.join(folder, "summary.txt"), "w") as handle:
        handle.write("".join(line + "\n" for line in lines))
    return lines


def main(args):
    """Runs the campaign and writes its files and summary; returns 1 when a
    pair's run ended in a fault, else 0. Fails after writing them when every
    pair was left out."""
    folder = args.output
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError as error:
        raise UserError("cannot make the folder %s: %s" % (folder, error.strerror)) from None
    result = run_campaign(args.files, args.body, args.date, args.every, args.min_baseline, args.program, folder)
    lines = write_results(result, folder)
    report_page.write(result, os.path.join(folder, "report.html"), lines, pair_results(result))
    sys.stdout.write("".join(line + "\n" for line in lines))
    if result.au is None and not result.faulted:
        raise UserError("no pair to combine: every pair was left out (see %s)" % os.path.join(folder, "summary.txt"))
    return 1 if result.faulted else 0
