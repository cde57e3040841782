"""The campaign's report: one HTML page for a class or a campaign.

The page stands alone: its figures are PNG inside the page, it names no
other file and no address, and it needs no script, so it reads the same
from a USB stick, by mail or printed. The figures: the tracks on the disc
(north up, east left, as in the sky) with a magnified piece where they part,
each site's residuals, each pair's AU against its projected baseline with
its standard error, its name and the IAU value, each pair's method error, and the distribution of the
pairs' values with the combined one; then the tables.
"""

import html

import numpy as np

from .. import clock
from ..constants import AU_KM, EARTH_RADIUS_KM, IAU_PARALLAX
from . import site_check, site_pairs, tracks
from ..drawing import plt
from matplotlib.collections import LineCollection
from ..html_page import ending, opening, png, result_box, table

SEPARATE_PANELS = 12    # sites up to which each has a panel of residuals
# Sites up to which the residuals have a row a site (28 pixels each) and
# each track is a line of its own; beyond, the figures summarise the sites:
# a figure is at most 65,536 pixels high, and ten thousand lines take
# minutes to draw.
ROW_A_SITE = 400
# Percentiles of the residuals at each moment drawn for many sites: the
# middle 95 % and the median.
BAND = (2.5, 50, 97.5)
# The plot of the pairs names this many at most, those farthest from the
# combined value in their standard errors: more names cover the marks.
NAMED_PAIRS = 20
IAU_COLOUR = "#5b7f2a"  # the IAU value's line, apart from the combined value's red
def colours(count):
    """Returns a colour for each of count sites."""
    palette = plt.get_cmap("tab10" if count <= 10 else "turbo")
    return [palette(i if count <= 10 else i / max(count - 1, 1)) for i in range(count)]


def track_lines(result):
    """Returns per site (Track, kept positions (n, 2), the fitted track (m, 2)
    at its positions' instants and the moments between) in the site's
    picture frames, from the campaign's Predictions (the ephemeris of those
    instants is already at hand there)."""
    step = round(result.every * 60)
    curves = []
    for track in result.tracks.values():
        moments = site_pairs.moments_between(track.first, track.last, step)
        seconds = sorted(set(track.times.tolist()) | set(moments))
        (predicted, _), = result.predictions.of([(track.site, seconds)])
        observed = np.array([(p.x, p.y) for p in track.kept])
        curves.append((track, observed, track.at(seconds, predicted)))
    return curves


def tracks_figure(result):
    """Returns the figure of the tracks on the disc and a magnified piece."""
    curves = track_lines(result)
    figure, (whole, near) = plt.subplots(1, 2, figsize=(11, 5.5), layout="constrained")
    angle = np.linspace(0, 2 * np.pi, 361)
    whole.fill(np.cos(angle), np.sin(angle), color="#fff3c4", zorder=0)
    whole.plot(np.cos(angle), np.sin(angle), color="#c9a227")
    if len(curves) <= ROW_A_SITE:
        for (track, observed, line), colour in zip(curves, colours(len(curves))):
            for axes in (whole, near):
                axes.plot(line[:, 0], line[:, 1], color=colour, lw=1, label=track.site.name if axes is whole else None)
                axes.plot(observed[:, 0], observed[:, 1], "o", ms=2.5, color=colour)
    else:
        # One collection of lines and one of points: the same picture,
        # drawn in seconds.
        palette = colours(len(curves))
        points = np.concatenate([observed for _, observed, _ in curves])
        point_colours = np.repeat(palette, [len(observed) for _, observed, _ in curves], axis=0)
        for axes in (whole, near):
            axes.add_collection(LineCollection([line for _, _, line in curves], colors=palette, linewidths=0.5))
            axes.scatter(points[:, 0], points[:, 1], s=1, c=point_colours, linewidths=0)
    whole.set_xlim(1.05, -1.05)   # east to the left, as in the sky
    whole.set_ylim(-1.05, 1.05)
    whole.set_aspect("equal")
    whole.set_title("the tracks on the disc (north up, east left)")
    whole.set_xlabel("x, solar radii east")
    whole.set_ylabel("y, solar radii north")
    if len(curves) <= 12:
        whole.legend(loc="lower left", fontsize=8)
    # Where the tracks part: around the middle of all spans.
    middles = np.array([line[len(line) // 2] for _, _, line in curves])
    centre = middles.mean(axis=0)
    spread = max(np.ptp(middles, axis=0).max(), 0.005)
    near.set_xlim(centre[0] + spread, centre[0] - spread)
    near.set_ylim(centre[1] - spread, centre[1] + spread)
    near.set_aspect("equal")
    near.set_title("magnified: the shift between the sites")
    near.set_xlabel("x, solar radii east")
    return figure


def residuals_figure(result):
    """Returns the figure of each site's residuals from its track, the
    positions set aside marked with a cross: a panel a site, for many
    sites one row a site (a panel each would take seconds to draw), beyond
    ROW_A_SITE sites their spread (residual_summary)."""
    count = len(result.tracks)
    if count > ROW_A_SITE:
        return residual_summary(result)
    if count > SEPARATE_PANELS:
        return residual_rows(result)
    columns = 1 if count <= 4 else 2 if count <= 12 else 3
    rows = -(-count // columns)
    figure, axes = plt.subplots(rows, columns, figsize=(11, 0.5 + 1.7 * rows), squeeze=False, sharex=True,
                                layout="constrained")
    for index, track in enumerate(result.tracks.values()):
        ax = axes[index // columns][index % columns]
        kept = np.isin(track.all_seconds, track.times)
        hours = track.all_seconds / 3600
        scale = 1e4
        ax.axhline(0, color="#999", lw=0.8)
        ax.plot(hours[kept], track.all_residuals[kept, 0] * scale, "o-", ms=3, lw=0.6, color="#1f4e9c", label="x")
        ax.plot(hours[kept], track.all_residuals[kept, 1] * scale, "s-", ms=3, lw=0.6, color="#b0281c", label="y")
        limit = max(np.abs(track.residuals).max() * scale * 1.6, 1)
        aside = ~kept
        if aside.any():
            clipped = np.clip(track.all_residuals[aside] * scale, -limit * 0.95, limit * 0.95)
            ax.plot(hours[aside], clipped[:, 0], "x", color="black", ms=7, label="set aside")
            ax.plot(hours[aside], clipped[:, 1], "x", color="black", ms=7)
            for hour, cell, offset in zip(hours[aside], clipped, track.all_residuals[aside]):
                ax.annotate("%.4f" % np.hypot(*offset), (hour, cell[np.argmax(np.abs(offset))]), fontsize=7,
                            xytext=(4, -8), textcoords="offset points")
        ax.set_ylim(-limit, limit)
        rms = "rms %.1f" % (track.sigma * scale) if track.sigma is not None else "no rms"
        ax.set_title("%s: %d positions, %s" % (track.site.name, len(track.kept), rms), fontsize=9, loc="left")
        ax.tick_params(labelsize=8)
        if index == 0:
            ax.legend(fontsize=7, loc="upper right", ncol=3)
    for index in range(count, rows * columns):
        axes[index // columns][index % columns].set_visible(False)
    figure.supylabel("residual, 1e-4 solar radii", fontsize=9)
    figure.supxlabel("UTC hours from 0h of %s" % result.date, fontsize=9)
    return figure


def residual_rows(result):
    """Returns the residuals of many sites in one panel, one row a site."""
    all_tracks = list(result.tracks.values())
    scale = 0.45 / max(max(np.abs(t.residuals).max() for t in all_tracks), 1e-6)
    figure, ax = plt.subplots(figsize=(11, 1.2 + 0.28 * len(all_tracks)))
    figure.subplots_adjust(left=0.16, right=0.98, top=1 - 0.5 / figure.get_figheight(),
                           bottom=0.7 / figure.get_figheight())
    for row, track in enumerate(all_tracks):
        kept = np.isin(track.all_seconds, track.times)
        hours = track.all_seconds / 3600
        ax.axhline(-row, color="#ccc", lw=0.6)
        for column, (colour, marker) in enumerate((("#1f4e9c", "o"), ("#b0281c", "s"))):
            ax.plot(hours[kept], -row + track.all_residuals[kept, column] * scale, marker, ms=2.5, color=colour,
                    label=("x", "y")[column] if row == 0 else None)
        if (~kept).any():
            ax.plot(hours[~kept], -row + np.clip(np.abs(track.all_residuals[~kept]).max(axis=1) * scale, 0, 0.48),
                    "x", color="black", ms=6, label="set aside" if row == 0 else None)
    ax.set_yticks([-row for row in range(len(all_tracks))], [t.site.name for t in all_tracks], fontsize=7)
    ax.set_ylim(-len(all_tracks) + 0.4, 0.6)
    ax.set_xlabel("UTC hours from 0h of %s" % result.date, fontsize=9)
    ax.set_title("residuals from each site's track: half a row is %.1f e-4 solar radii" % (0.45 / scale * 1e4),
                 fontsize=9, loc="left")
    ax.legend(fontsize=7, loc="upper right", ncol=3)
    return figure


def residual_summary(result):
    """Returns the residuals of many sites summarised: at each moment their
    median and middle 95 % in x and y, the positions set aside marked, and
    the histogram of the sites' track rms."""
    all_tracks = list(result.tracks.values())
    seconds = np.concatenate([t.all_seconds for t in all_tracks])
    residuals = np.concatenate([t.all_residuals for t in all_tracks]) * 1e4
    kept = np.concatenate([np.isin(t.all_seconds, t.times) for t in all_tracks])
    figure, (spread, rms) = plt.subplots(1, 2, figsize=(11, 4.2), width_ratios=(2, 1), layout="constrained")
    moments, where = np.unique(seconds[kept], return_inverse=True)
    hours = moments / 3600
    spread.axhline(0, color="#999", lw=0.8)
    for column, (colour, name) in enumerate((("#1f4e9c", "x"), ("#b0281c", "y"))):
        low, middle, high = (np.array([np.percentile(residuals[kept][where == k, column], q)
                                       for k in range(len(moments))]) for q in BAND)
        spread.fill_between(hours, low, high, color=colour, alpha=0.2, lw=0)
        spread.plot(hours, middle, "-", color=colour, lw=1, label="%s: median, middle 95 %%" % name)
    limit = max(np.abs(residuals[kept]).max() * 1.2, 1) if kept.any() else 1
    if (~kept).any():
        spread.plot(seconds[~kept] / 3600, np.clip(np.abs(residuals[~kept]).max(axis=1), 0, limit * 0.95), "x",
                    color="black", ms=5, label="set aside (%d)" % int((~kept).sum()))
    spread.set_ylim(-limit, limit)
    spread.set_xlabel("UTC hours from 0h of %s" % result.date, fontsize=9)
    spread.set_ylabel("residual, 1e-4 solar radii", fontsize=9)
    spread.set_title("residuals from the %d sites' tracks" % len(all_tracks), fontsize=9, loc="left")
    spread.legend(fontsize=7, loc="upper right")
    sigmas = np.array([t.sigma for t in all_tracks if t.sigma is not None]) * 1e4
    if len(sigmas):
        rms.hist(sigmas, bins=40, color="#7f9cc9", edgecolor="#1f4e9c")
    rms.set_xlabel("track rms, 1e-4 solar radii", fontsize=9)
    rms.set_ylabel("sites", fontsize=9)
    rms.set_title("each site's scatter (%d without)" % (len(all_tracks) - len(sigmas)), fontsize=9, loc="left")
    return figure


def against_baseline(height, ylabel, title, draw):
    """Returns a figure of the pairs against their projected baseline, the
    marks drawn by draw(ax), with its labels and legend."""
    figure, ax = plt.subplots(figsize=(11, height), layout="constrained")
    draw(ax)
    ax.set_xlabel("projected baseline Delta*sin(w), Earth radii")
    ax.set_ylabel(ylabel)
    ax.set_title(title)
    ax.legend(fontsize=8)
    return figure


def pairs_figure(result, pair_results):
    """Returns the figure of each pair's AU against its projected baseline."""
    def draw(ax):
        ax.errorbar([p["delta_sin_w_re"] for p in pair_results], result.values, yerr=result.errors, fmt="o", ms=4,
                    capsize=2, color="#1f4e9c", ecolor="#7f9cc9", label="a pair: mean of its moments, standard error")
        ax.axhline(result.au, color="#b0281c", label="combined: %.1f RE" % result.au)
        if result.error is not None:
            ax.axhspan(result.au - result.error, result.au + result.error, color="#b0281c", alpha=0.15,
                       label="its standard error %.1f RE, the measurement's" % result.error)
        iau = AU_KM / EARTH_RADIUS_KM
        ax.axhline(iau, color=IAU_COLOUR, ls="--", label="the IAU value %.1f RE (%.6f\")" % (iau, IAU_PARALLAX))
        named = sorted(named_pairs(result), key=lambda n: pair_results[n]["delta_sin_w_re"])
        for turn, number in enumerate(named):
            # Above and below in turn along the baseline, so that close pairs' names do not overlap.
            ax.annotate(pair_results[number]["pair"], (pair_results[number]["delta_sin_w_re"], result.values[number]),
                        xytext=(4, 3 if turn % 2 == 0 else -10), textcoords="offset points", fontsize=7)
    return against_baseline(4.5, "AU, Earth radii", "the AU of each pair against its projected baseline", draw)


def named_pairs(result):
    """Returns the numbers of the pairs the plot names: all up to
    NAMED_PAIRS, else those farthest from the combined value in their
    standard errors (in Earth radii without them)."""
    off = np.abs(np.asarray(result.values, dtype=float) - result.au)
    if result.errors is not None:
        off = off / np.asarray(result.errors, dtype=float)
    return sorted(np.argsort(-off, kind="stable")[:NAMED_PAIRS].tolist())


def method_figure(pair_results):
    """Returns the figure of each pair's method error (the program on the
    pair's predicted positions less the ephemeris AU) against its projected
    baseline; None when no pair has one."""
    known = [p for p in pair_results if p["method_error_re"] is not None]
    if not known:
        return None

    def draw(ax):
        ax.plot([p["delta_sin_w_re"] for p in known], [p["method_error_re"] for p in known], "D", ms=4,
                color="#5b7f2a", label="a pair: the program on its predicted positions less the ephemeris AU")
        ax.axhline(0, color="#333", lw=1)
    return against_baseline(3.8, "method error, Earth radii", "the method's own error at each pair's geometry", draw)


def distribution_figure(result):
    """Returns the histogram of the pairs' values with the combined value."""
    figure, ax = plt.subplots(figsize=(11, 3.8), layout="constrained")
    edges = np.histogram_bin_edges(result.values, bins="auto")
    if len(edges) > 41:
        edges = 40
    ax.hist(result.values, bins=edges, color="#7f9cc9", edgecolor="#1f4e9c")
    ax.axvline(result.au, color="#b0281c", lw=2, label="weighted mean %.1f RE" % result.au)
    ax.axvline(result.median, color="#333", ls="--", label="median %.1f RE" % result.median)
    if result.error is not None:
        ax.axvspan(result.au - result.error, result.au + result.error, color="#b0281c", alpha=0.15,
                   label="standard error")
    ax.set_xlabel("AU of a pair, Earth radii")
    ax.set_ylabel("pairs")
    ax.set_title("the distribution of the pairs' values")
    ax.legend(fontsize=8)
    return figure


def page(result, lines, pair_results):
    """Returns the page's HTML text; lines are the summary's, pair_results
    the combined pairs' table (campaign.pair_results)."""
    title = "Transit of %s, %s: the astronomical unit from %d sites" % (
        result.body.capitalize(), result.date, len(result.tracks))
    parts = opening(title)
    aside = [e for e in result.set_aside if e["kind"] == "site"]
    extra = (["sites set aside before pairing: " + ", ".join("%s (%s)" % (e["site"], e["cause"]) for e in aside)
              + "; see Set aside below"] if aside else [])
    parts.append(result_box(lines, ("astronomical unit", "  its error is", "  the weighted", "solar parallax",
                                    "  the positions' standard uncertainty", "  standard error propagated",
                                    "no pair", "faulted"), extra))
    parts.append("<h2>The sites</h2>")
    parts.append(table(["site", "latitude", "longitude", "height m", "positions", "from", "to", "rms, solar radii"],
                       [(t.site.name, "%.4f" % t.site.latitude, "%.4f" % t.site.longitude, "%g" % t.site.height,
                         len(t.kept), clock.text(t.first), clock.text(t.last),
                         "%.6f" % t.sigma if t.sigma is not None else "none") for t in result.tracks.values()]))
    parts.append('<p class="note">Tracks: %s. x is east and y north in each picture\'s own frame, in solar radii.</p>'
                 % html.escape(tracks.MODEL))
    parts.append("<h2>The tracks on the disc</h2>" + png(tracks_figure(result)))
    parts.append("<h2>Each site's residuals from its track</h2>" + png(residuals_figure(result)))
    if result.combined:
        parts.append("<h2>The AU of each pair</h2>" + png(pairs_figure(result, pair_results)))
        method = method_figure(pair_results)
        if method is not None:
            parts.append("<h2>The method's own error</h2>" + png(method))
            parts.append('<p class="note">The program\'s method is exact only for the planet at the centre of the '
                         'disc: run on the positions the ephemeris predicts for the pair, it gives this much more '
                         'than the ephemeris\'s AU. The corrected AU takes each pair\'s value times the ephemeris '
                         'AU over that result.</p>')
        parts.append("<h2>The distribution of the results</h2>" + png(distribution_figure(result)))
        parts.append("<h2>The pairs combined</h2>")
        parts.append(table(["pair", "moments", "Delta*sin(w) RE", "AU RE", "standard error RE", "weight %",
                            "method error RE"],
                           [(p["pair"], p["moments"], "%.2f" % p["delta_sin_w_re"], "%.1f" % p["au_re"],
                             "" if p["au_re_standard_error"] is None else "%.1f" % p["au_re_standard_error"],
                             "%.1f" % (100 * p["weight"]),
                             "" if p["method_error_re"] is None else "%+.1f" % p["method_error_re"])
                            for p in pair_results]))
    preface = ('<p class="note">A site whose positions do not follow its own prediction is set aside before '
               'any pairing, with the first mistake that brings them to it: mirrored, the clock off by whole or '
               'half hours, a coordinate\'s sign or latitude and longitude swapped, the other body or date, '
               'another site\'s names or coordinates.</p>' if aside else "")
    kept = ['<p class="note">Kept with --keep: site %s, though %s (%s).</p>'
            % tuple(html.escape(text) for text in (verdict.site, verdict.reason, verdict.figures()))
            for verdict in getattr(result, "kept_anyway", [])]
    parts += ending(["what", "", "where", "why"],
                    [(e["kind"], e["what"], e["source"], e["reason"] + (
                        " (%s)" % site_check.entry_figures(e) if e["kind"] == "site" else ""))
                     for e in result.set_aside], lines,
                    'Each pair\'s answer file and the output of transit on it are in the folder pairs/ beside this '
                    'page; every moment\'s printed results are in results.csv.', preface, kept)
    return "\n".join(parts) + "\n"


def write(result, path, lines, pair_results):
    """Writes the page to path."""
    with open(path, "w", encoding="utf-8", newline="\n") as handle:
        handle.write(page(result, lines, pair_results))
