"""`transit-kit plot`: the planet's tracks across the solar disc.

The disc is drawn as it stands in the sky, north up and east to the left,
in solar radii of the frame that `answers` uses. Each site's track runs over
the whole transit, solid while the Sun is above that site's horizon and dotted
below it; the whole hours are marked and labelled, and measured positions
from an answer file are marked with their times.
"""

import math
import os
import sys

from . import answers, ephemeris, runner
from .errors import UserError

SIZE_INCHES, DPI = 8, 100          # 800 by 800 pixels
COLOURS = ("#1f4e9c", "#b0281c")
PLANET_RADIUS_KM = {"venus": 6051.8, "mercury": 2439.7}


def matplotlib_pyplot():
    """Returns pyplot on the Agg backend; fails with one line without matplotlib."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        from matplotlib import pyplot
    except ImportError as error:
        raise UserError("matplotlib is not installed (%s): install python3-matplotlib" % error) from None
    pyplot.rcParams["svg.hashsalt"] = "transit-kit"
    return pyplot


def measured_positions(program, path):
    """Returns [(time, (x1, y1), (x2, y2))] of the complete measurements that
    the program took from the answer file."""
    run = runner.run_file(runner.find_program(program), path)
    notes = ["line %d was refused (%s)" % (q.line, runner.question_name(q)) for q in run.refused if q.line]
    notes += runner.input_gaps(run)
    if run.fault:
        notes.append("the program stopped with a fault: %s" % run.fault.describe())
    for note in notes:
        sys.stderr.write("transit-kit: note: %s: %s; see transit-kit check\n" % (path, note))
    points = []
    for measurement in run.measurements:
        if len(measurement.at_end) == len(runner.MEASUREMENT_ORDER):
            continue   # made of remembered answers only: nothing was measured
        try:
            values = [float(measurement.answers[key].replace(",", ".")) for key in runner.COORDINATES]
        except (KeyError, ValueError):
            continue
        points.append((measurement.answers["time"], tuple(values[:2]), tuple(values[2:])))
    return points


def hour_marks(first, last):
    """Returns the whole hours of the clock (UTC or UT1, as Times in the
    scale of first) between two Times."""
    day = first.strftime("%Y-%m-%d")
    marks = ephemeris.instants(day, ["%02d:00:00" % hour for hour in range(48)])
    return [mark for mark in marks if first <= mark <= last]


def magnify(axes, tracks, times, frame, planet_radius, hours):
    """Adds an inset that magnifies both tracks around the middle of the
    transit, in the corner farthest from them, with the shift between them."""
    np = ephemeris.astropy()["np"]
    middle = len(times) // 2
    centre = (tracks[0][middle] + tracks[1][middle]) / 2
    shift = float(np.linalg.norm(tracks[0][middle] - tracks[1][middle]))
    half = max(2.5 * shift, 1.6 * planet_radius)
    # The lower left corner (east, south) holds the legend.
    corners = [np.array(c) for c in ((1.02, 1.02), (-1.02, 1.02), (-1.02, -1.02))]
    both = np.vstack(tracks)
    corner = max(corners, key=lambda c: np.min(np.linalg.norm(both - c, axis=1)))
    box = [0.03 if corner[0] > 0 else 0.71, 0.67 if corner[1] > 0 else 0.1, 0.26, 0.26]
    inset = axes.inset_axes(box)
    inset.set_facecolor("#fff3c4")
    for index, track in enumerate(tracks):
        inset.plot(track[:, 0], track[:, 1], color=COLOURS[index], linewidth=1.4)
        inset.add_patch(matplotlib_pyplot().Circle(tuple(track[middle]), planet_radius, color=COLOURS[index],
                                                   alpha=0.25))
        inset.plot(*track[middle], "o", color=COLOURS[index], markersize=3)
    inset.set_xlim(centre[0] + half, centre[0] - half)
    inset.set_ylim(centre[1] - half, centre[1] + half)
    inset.set_aspect("equal")
    inset.set_xticks([])
    inset.set_yticks([])
    arcseconds = shift * math.degrees(frame.radius) * 3600
    inset.set_title("at %s, magnified: %.1f\" apart" % (times[middle].strftime("%H:%M"), arcseconds), fontsize=8)


def draw(body, date, sites, output, points):
    """Draws the picture into output (.png or .svg)."""
    a = ephemeris.astropy()
    np, u = a["np"], a["u"]
    pyplot = matplotlib_pyplot()
    first, last = ephemeris.transit_span(body, date, PLANET_RADIUS_KM[body])
    middle = first + (last - first) / 2
    values = ephemeris.sun_and_planet(body, middle)
    frame = ephemeris.disc_frame(middle, values.semidiameter)
    times = first + np.linspace(0, (last - first).to_value(u.min), 241) * u.min
    note = answers.time_scale_note(body, date, sites, times[::24])
    if note:
        sys.stderr.write("transit-kit: %s\n" % note)
    hours = hour_marks(first, last)
    hour_times = a["Time"]([h.isot for h in hours], format="isot", scale=first.scale) if hours else None
    planet_radius = math.asin(PLANET_RADIUS_KM[body] / (values.planet_distance * 149597870.7)) / frame.radius

    figure, axes = pyplot.subplots(figsize=(SIZE_INCHES, SIZE_INCHES), dpi=DPI)
    axes.add_patch(pyplot.Circle((0, 0), 1, facecolor="#fff3c4", edgecolor="#c98a00", linewidth=1.5, zorder=0))
    axes.plot([-1.08, 1.08], [0, 0], color="#c9b98a", linewidth=0.6, zorder=1)
    axes.plot([0, 0], [-1.08, 1.08], color="#c9b98a", linewidth=0.6, zorder=1)
    axes.annotate("N", (0, 1.16), ha="center", va="center", fontsize=15, fontweight="bold")
    axes.annotate("E", (1.16, 0), ha="center", va="center", fontsize=15, fontweight="bold")
    axes.annotate("S", (0, -1.16), ha="center", va="center", fontsize=11, color="0.45")
    axes.annotate("W", (-1.16, 0), ha="center", va="center", fontsize=11, color="0.45")

    tracks = [ephemeris.disc_positions(body, times, site, frame) for site in sites]
    mean_track = (tracks[0] + tracks[1]) / 2
    for index, (site, track) in enumerate(zip(sites, tracks)):
        colour = COLOURS[index]
        up = ephemeris.sun_altitudes(site, times) > 0
        axes.plot(track[:, 0], track[:, 1], color=colour, linewidth=0.9, linestyle=":", zorder=2)
        visible = np.where(up, track[:, 1], np.nan)
        axes.plot(track[:, 0], visible, color=colour, linewidth=1.6, zorder=3,
                  label="seen from %s (site %d)" % (site.name, index + 1))
        if hours:
            marks = ephemeris.disc_positions(body, hour_times, site, frame)
            axes.plot(marks[:, 0], marks[:, 1], "o", color=colour, markersize=3.5, zorder=4)
    # Hours are labelled beyond site 1's track, measurements beyond site 2's.
    direction = mean_track[-1] - mean_track[0]
    normal = np.array([-direction[1], direction[0]]) / np.linalg.norm(direction)
    side = 1 if np.dot(tracks[0][len(times) // 2] - tracks[1][len(times) // 2], normal) >= 0 else -1
    if hours:
        marks = ephemeris.disc_positions(body, hour_times, sites[0], frame)
        for hour, mark in zip(hours, marks):
            axes.add_patch(pyplot.Circle(tuple(mark), planet_radius, color="0.1", alpha=0.35, zorder=3))
            place = mark + side * normal * 0.07
            axes.annotate(hour.strftime("%H:%M"), tuple(place), ha="center", va="center", fontsize=9, color="0.2")
    for time, position1, position2 in points:
        for index, position in enumerate((position1, position2)):
            axes.plot(*position, marker="x" if index else "+", color=COLOURS[index], markersize=10,
                      markeredgewidth=1.8, zorder=5)
        place = np.array(position2) - side * normal * 0.07
        axes.annotate(time, tuple(place), ha="center", va="center", fontsize=8, color=COLOURS[1])
    if points:
        axes.plot([], [], "k+", markersize=9, label="measured from site 1 (+) and site 2 (x)")

    magnify(axes, tracks, times, frame, planet_radius, hours)
    axes.set_xlim(1.3, -1.3)   # east to the left, as in the sky
    axes.set_ylim(-1.3, 1.3)
    axes.set_aspect("equal")
    axes.set_xlabel("x: solar radii toward east")
    axes.set_ylabel("y: solar radii toward north")
    axes.set_title("Transit of %s, %s\nfirst to last contact %s to %s %s (geocentric); north up, east left"
                   % (body.capitalize(), date, first.strftime("%H:%M"), last.strftime("%H:%M"),
                      ephemeris.clock_name(date)), fontsize=12)
    axes.legend(loc="lower left", fontsize=9, frameon=False)
    figure.subplots_adjust(left=0.1, right=0.97, bottom=0.08, top=0.92)
    try:
        figure.savefig(output, dpi=DPI)
    except OSError as error:
        raise UserError("cannot write %s: %s" % (output, error.strerror)) from None
    finally:
        pyplot.close(figure)


def main(args):
    """Draws the tracks into args.output; returns 0."""
    extension = os.path.splitext(args.output)[1].lower()
    if extension not in (".png", ".svg"):
        raise UserError("the picture's name must end in .png or .svg: %s" % args.output)
    points = measured_positions(args.program, args.file) if args.file else []
    draw(args.body, args.date, args.site, args.output, points)
    return 0
