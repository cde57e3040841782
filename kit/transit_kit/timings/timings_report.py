"""The timings' report: one HTML page that stands alone, as the campaign's.

Its figures are PNG inside the page (html_page.png); it names no other
file and no address and needs no script. The figures: the sites on a chart
of latitude and longitude coloured by their mean residual, with the names of
the sites set aside and of those farthest off, the residuals of each contact
kind against the time, and the AU of each method with its standard error and
the IAU value marked; then the set-aside timings and the summary. A
campaign of many sites gets cells of the mean residual on the chart and a
sample of the points (CHART_SITES, SHOWN_POINTS).
"""

import numpy as np
from matplotlib import ticker

from ..constants import IAU_PARALLAX
from ..drawing import plt
from ..html_page import ending, opening, png, result_box, table
from .contacts import name_of

IAU_COLOUR = "#b0281c"
# Beyond this many sites the chart draws cells of the mean residual in
# place of a mark per site: marks would cover one another, and drawing
# hundreds of thousands takes longer than the fit.
CHART_SITES = 5000
CELL_DEG = 2                # the cells' side, degrees
# The set-aside marks and each contact's residual points beyond this many
# are a random sample of this many (the counts and the rms are of all).
SHOWN_POINTS = 20000
# The chart names at most this many sites, the ones with a timing set aside
# first, then those whose mean residual is farthest off: more names than
# this cover one another and the marks on a chart 11 inches wide.
NAMED_SITES = 30


def sites_figure(fit):
    """Returns the chart of the sites coloured by their mean residual."""
    figure, ax = plt.subplots(figsize=(11, 5.2), layout="constrained")
    indices, values = site_means(fit.kept)
    limit = max(float(np.percentile(np.abs(values), 95)) if len(values) else 1.0, 1.0)
    longitude = (np.array([s.longitude for s in fit.sites], dtype=float)[indices] + 180) % 360 - 180
    latitude = np.array([s.latitude for s in fit.sites], dtype=float)[indices]
    ax.set_facecolor("#eef3f8")
    if len(indices) <= CHART_SITES:
        points = ax.scatter(longitude, latitude, c=values, cmap="RdBu_r", vmin=-limit, vmax=limit, s=28,
                            edgecolors="#333", linewidths=0.4, zorder=3)
        figure.colorbar(points, ax=ax, label="mean residual of the site's timings, s (observed - predicted)")
    else:
        points = ax.pcolormesh(*cells(longitude, latitude, values), cmap="RdBu_r", vmin=-limit, vmax=limit,
                               zorder=3)
        figure.colorbar(points, ax=ax, label="mean of the sites' mean residuals in each %d-degree cell, s "
                        "(observed - predicted)" % CELL_DEG)
    aside = [t for t in fit.timings if t.reason]
    if aside:
        label = "a timing set aside"
        if len(aside) > SHOWN_POINTS:
            label = "a timing set aside (%d of the %d)" % (SHOWN_POINTS, len(aside))
            aside = [aside[i] for i in sorted(np.random.default_rng(0).choice(len(aside), SHOWN_POINTS,
                                                                              replace=False))]
        ax.plot([(fit.sites[t.site_index].longitude + 180) % 360 - 180 for t in aside],
                [fit.sites[t.site_index].latitude for t in aside], "x", color="black",
                ms=7 if len(indices) <= CHART_SITES else 3, zorder=4, label=label)
        ax.legend(loc="lower left", fontsize=8)
    for name, x, y in named_sites(fit, indices, values):
        ax.annotate(name, (x, y), xytext=(4, 3), textcoords="offset points", fontsize=7, zorder=5,
                    bbox=dict(facecolor="white", alpha=0.6, edgecolor="none", pad=0.5))
    ax.set_xlim(-180, 180)
    ax.set_ylim(-90, 90)
    ax.set_xticks(range(-180, 181, 30))
    ax.set_yticks(range(-90, 91, 30))
    ax.grid(color="white", lw=0.8)
    ax.set_xlabel("longitude, degrees east")
    ax.set_ylabel("latitude, degrees")
    ax.set_title("the %d sites of the fit" % len(indices))
    return figure


def named_sites(fit, indices, values):
    """Returns [(name, longitude, latitude)] of the sites the chart names:
    those with a timing set aside, then the kept ones by how far their mean
    residual is off, NAMED_SITES at most, each site once."""
    aside = dict.fromkeys(t.site_index for t in fit.timings if t.reason)
    order = [int(indices[i]) for i in np.argsort(-np.abs(values), kind="stable")] if len(values) else []
    chosen = list(dict.fromkeys(list(aside) + order))[:NAMED_SITES]
    return [(fit.sites[i].name, (fit.sites[i].longitude + 180) % 360 - 180, fit.sites[i].latitude) for i in chosen]


def site_means(kept):
    """Returns (the site numbers in order, the mean residual of each site's
    kept timings): each site's residuals summed in the order of the file,
    as numpy sums a list."""
    site = np.fromiter((t.site_index for t in kept), dtype=int, count=len(kept))
    residual = np.fromiter((t.seconds - t.predicted for t in kept), dtype=float, count=len(kept))
    order = np.argsort(site, kind="stable")
    indices, starts = np.unique(site[order], return_index=True)
    if not len(indices):
        return indices, residual
    counts = np.diff(np.append(starts, len(order)))
    return indices, np.add.reduceat(residual[order], starts) / counts


def cells(longitude, latitude, values):
    """Returns (longitude edges, latitude edges, the mean value in each
    cell, masked where a cell has no site) of CELL_DEG degrees."""
    edges = np.arange(-180, 180 + CELL_DEG, CELL_DEG), np.arange(-90, 90 + CELL_DEG, CELL_DEG)
    counts = np.histogram2d(longitude, latitude, bins=edges)[0]
    sums = np.histogram2d(longitude, latitude, bins=edges, weights=values)[0]
    mean = np.ma.masked_where(counts == 0, sums / np.maximum(counts, 1))
    return edges[0], edges[1], mean.T


def residuals_figure(fit):
    """Returns the residuals of each contact kind against the time (UTC
    from 0h of the date, hours past 24 the next day's)."""
    figure, axes = plt.subplots(1, 4, figsize=(11, 3.6), sharey=True, layout="constrained")
    kept = fit.kept
    spread = max([abs(t.seconds - t.predicted) for t in kept] + [1.0])
    rng = np.random.default_rng(0)
    for kind, ax in enumerate(axes):
        chosen = [t for t in kept if t.contact == kind]
        ax.axhline(0, color="#999", lw=0.8)
        if chosen:
            values = np.array([t.seconds - t.predicted for t in chosen])
            times = np.array([t.seconds for t in chosen]) / 60
            if len(values) > SHOWN_POINTS:
                sample = rng.choice(len(values), SHOWN_POINTS, replace=False)
                times, shown = times[sample], values[sample]
            else:
                shown = values
            ax.plot(times, shown, "o", ms=3, color="#1f4e9c", alpha=0.7)
            span = max(float(np.ptp(times)), 2.0)
            ax.set_xlim(float(np.min(times)) - 0.1 * span, float(np.max(times)) + 0.1 * span)
            ax.set_title("%s: %d timings, rms %.1f s" % (name_of(kind), len(values), np.sqrt(np.mean(values ** 2))),
                         fontsize=9)
            ax.xaxis.set_major_locator(ticker.MaxNLocator(4, steps=[1, 1.5, 2, 3, 5, 6, 10]))
            ax.xaxis.set_major_formatter(ticker.FuncFormatter(hours_minutes))
            ax.tick_params(axis="x", labelsize=8)
            ax.set_xlabel("UTC from 0h of %s" % fit.date, fontsize=8)
        else:
            ax.set_title("%s: none" % name_of(kind), fontsize=9)
            ax.set_xticks([])
        ax.set_ylim(-1.15 * spread, 1.15 * spread)
    axes[0].set_ylabel("residual, s")
    return figure


def hours_minutes(minutes, _=None):
    """Returns minutes from 0h as hh:mm (24 h and beyond the next day's)."""
    minutes = int(round(minutes))
    return "%02d:%02d" % (minutes // 60, minutes % 60)


def methods_entries(record):
    """Returns [(label, AU, error)] of the methods that give an AU."""
    methods = record["methods"]
    entries = [("fit", methods["fit"])]
    entries += [("Delisle " + name, e) for name, e in methods["delisle"]["contacts"].items()]
    entries.append(("Delisle, combined", methods["delisle"]))
    entries += [("Halley " + name, e) for name, e in methods["halley"]["durations"].items()]
    entries.append(("Halley, combined", methods["halley"]))
    return [(label, e["au_re"], e["au_re_standard_error"]) for label, e in entries if e.get("au_re")]


def methods_figure(record, iau):
    """Returns the AU of each method with its standard error, the AU of the
    IAU parallax (iau, Earth radii) marked."""
    entries = methods_entries(record)
    figure, ax = plt.subplots(figsize=(11, 0.9 + 0.42 * len(entries)), layout="constrained")
    rows = np.arange(len(entries))[::-1]
    for row, (label, au, error) in zip(rows, entries):
        colour = "#1f4e9c" if label == "fit" else "#5d7f3a" if label.startswith("Delisle") else "#8a5a9c"
        ax.errorbar([au], [row], xerr=[error] if error else None, fmt="o", ms=6, capsize=3, color=colour)
    ax.axvline(iau, color=IAU_COLOUR, lw=1.5, label="the IAU value %.1f RE (%.6f\")" % (iau, IAU_PARALLAX))
    ax.set_yticks(rows, [e[0] for e in entries])
    ax.set_ylim(-0.7, len(entries) - 0.3)
    ax.set_xlabel("astronomical unit, Earth radii")
    ax.set_title("the AU of each method with its standard error")
    ax.legend(loc="lower right", fontsize=8)
    return figure


def page(fit, record, lines, iau):
    """Returns the page's HTML text; iau is the AU of the IAU parallax in
    Earth radii, as the fit reckons it."""
    title = "Transit of %s, %s: the astronomical unit from %d contact timings at %d sites" % (
        fit.body.capitalize(), fit.date, record["timings_fitted"], record["sites"])
    starts = ("astronomical unit", "solar parallax", "  weighted", "  equal", "nuisance")
    if fit.no_fit:
        # No fit: the methods are the result.
        title = "Transit of %s, %s: the astronomical unit by Halley's and Delisle's methods, without a fit" % (
            fit.body.capitalize(), fit.date)
        starts = ("no fit", "  Delisle", "  Halley")
    parts = opening(title)
    parts.append(result_box(lines, starts))
    parts.append("<h2>The sites</h2>" + png(sites_figure(fit)))
    parts.append("<h2>The residuals of each contact</h2>" + png(residuals_figure(fit)))
    parts.append("<h2>The methods</h2>" + png(methods_figure(record, iau)))
    parts.append(table(["method", "AU RE", "standard error RE"],
                       [(label, "%.1f" % au, "" if error is None else "%.1f" % error)
                        for label, au, error in methods_entries(record)]))
    parts.append('<p class="note">The fit takes every timing kept, with the ephemeris\'s offsets along and across '
                 'the track, an offset of the Sun\'s radius and a bias per contact kind; Delisle\'s method one '
                 'contact at many sites, Halley\'s the durations at the sites that timed both ends.</p>')
    parts += ending(["site", "contact", "time", "where", "kind", "why"],
                    [(e["site"], e["contact"], e["time"], e["source"], e["kind"], e["reason"])
                     for e in record["set_aside"]], lines,
                    "Every timing with its prediction and residual is in results.csv beside this page.")
    return "\n".join(parts) + "\n"
