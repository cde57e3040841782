"""`transit-kit plot`: the planet's tracks across the solar disc.

The disc is drawn as it stands in the sky, north up and east to the left,
in solar radii of the frame at the geocentric Sun of mid-transit. Each site's
predicted track runs over the whole transit, solid while the Sun is above
that site's horizon and dotted below it; the whole hours are marked and
labelled. An answer file's positions are drawn as the program took them,
after its Sun, planet and sites are found to be those drawn; positions equal
to what `answers --predict` writes are marked as predicted, all others as
measured.
"""

import math
import os
import re
from dataclasses import dataclass

import numpy as np
from astropy import units as u
from matplotlib.lines import Line2D

from . import answer_file, arguments, clock, ephemeris, frames, inputs, runner, written_whole
from .constants import AU_KM
from .drawing import plt
from .errors import UserError
from .notes import note

# 800 by 800 pixels: a PNG at 96 dots an inch, and an SVG of 600 by 600
# points, which is 800 by 800 CSS pixels (96 an inch).
PIXELS, DPI = 800, 96
LIMIT = 1.35                        # half the width of the picture, solar radii
COLOURS = ("#1f4e9c", "#b0281c")

# A file is taken for the transit drawn when its answers lie this close to
# what `answers` computes: its Sun within half a day's motion (a day moves it
# by about a degree), the planet's distance from the Sun far closer than
# Venus's and Mercury's differ, and each site within a few tens of kilometres
# (the geodetic latitude differs from the geocentric by 0.19 degrees at most).
SUN_DEGREES = 0.5
SIDEREAL_SECONDS = 120              # a day shifts it by 236 s
RATIO_AU = 0.05
SITE_DEGREES = 0.3
PREDICTED = 1e-6                    # answers writes seven decimals


# The program's number syntax: blanks, a sign, digits with at most one point
# (either side may be empty: a lone point is 0) and an exponent; a comma
# serves as the point.
PROGRAM_NUMBER = re.compile(r" *([+-]?)(\d*)(?:\.(\d*))?(?:[eE]([+-]?\d+))?", re.ASCII)


def taken_value(text):
    """Returns the value that the program takes for an answer: a lone point
    or an empty mantissa is 0, and a magnitude beyond a float is infinite;
    None for a text outside its syntax."""
    text = text.replace(",", ".")
    match = PROGRAM_NUMBER.fullmatch(text)
    if not match or not text.lstrip(" ").lstrip("+-"):
        return None
    sign, whole, fraction, exponent = match.groups()
    if not whole and not fraction:
        return -0.0 if sign == "-" else 0.0
    return float("%s%s.%se%s" % (sign, whole or "0", fraction or "0", exponent or "0"))


def clock_label(text):
    """Returns a time answer as the clock shows it: hours from 24 on are the
    next day's, 24:30:00 reads 00:30:00."""
    match = clock.PROGRAM.fullmatch(text)
    if not match or int(match.group(1)) < 24:
        return runner.shortened(text, 12)
    return "%02d:%s:%s" % (int(match.group(1)) % 24, match.group(2), match.group(3))


def file_notes(run):
    """Returns one line for each refused answer, each place where the file
    leaves answers to the remembered ones, and a fault."""
    notes = ["line %d was refused (%s)" % (q.line, runner.question_name(q)) if q.line else
             "the remembered answer of %s was refused" % runner.question_name(q) for q in run.refused]
    notes += runner.input_gaps(run)
    if run.fault:
        notes.append("the program stopped with a fault: %s" % run.fault.describe())
    return notes


def one_time_values(run):
    """Returns {key: value} of the one-time answers the program took, or None
    when the file gives no full set of them (it ends or faults before)."""
    if not run.lines or any(q.line == 0 and not q.measurement for q in run.questions):
        return None
    values = {key: taken_value(run.one_time[key]) for key, _ in runner.ONE_TIME_ORDER
              if key in run.one_time and key != "sidereal"}
    return values if len(values) == len(runner.ONE_TIME_ORDER) - 1 else None


def near(value, expected, tolerance):
    """Returns True when value lies within tolerance of expected; never for
    an infinite value."""
    return abs(value - expected) <= tolerance


def turn(degrees):
    """Returns an angle difference in degrees brought to -180 to 180."""
    return (degrees + 180) % 360 - 180


def first_time(run):
    """Returns the time answer of the file's first measurement, which its
    one-time answers are computed for; "" when the file gives none."""
    if not run.measurements or "time" in run.measurements[0].at_end:
        return ""
    return run.measurements[0].answers.get("time", "")


def file_day(run, body, first, last):
    """Returns (date, problem): the date YYYY-MM-DD whose clock times the file
    counts from, found by its Sun at its first time among the days of the
    transit, or a problem line when its Sun is no Sun of the transit."""
    values = one_time_values(run)
    first_clock = first_time(run)
    if clock.program_hours(first_clock) is None:
        return None, None
    start = ephemeris.instant(first.strftime("%Y-%m-%d"), "00:00:00")
    days = [(start + (offset - 2) * u.day).strftime("%Y-%m-%d")
            for offset in range(int((last - start).to_value(u.day)) + 3)]
    suns = ephemeris.apparent("sun", ephemeris.instants(days[0], [first_clock]) + np.arange(len(days)) * u.day)
    gaps = [abs(turn(float(ra) - values["ra"])) for ra in suns.ra.deg]
    best = min(range(len(days)), key=lambda i: gaps[i] if math.isfinite(gaps[i]) else math.inf)
    if not near(gaps[best], 0, SUN_DEGREES) or not near(float(suns.dec.deg[best]), values["dec"], SUN_DEGREES):
        return None, ("its Sun (right ascension %s, declination %s at %s) is not the Sun of the %s (%.3f, %.3f)"
                      % (runner.shortened(run.one_time["ra"], 16), runner.shortened(run.one_time["dec"], 16), first_clock,
                         ephemeris.transit_name(body, first, last), float(suns.ra.deg[best]), float(suns.dec.deg[best])))
    sidereal = clock.program_hours(run.one_time["sidereal"])
    expected = ephemeris.sidereal_hours(days[best])
    if sidereal is not None and abs((sidereal - expected + 12) % 24 - 12) * 3600 > SIDEREAL_SECONDS:
        return None, ("its sidereal time %s is not that of 0h UTC on %s (%s), the day its times count from"
                      % (runner.shortened(run.one_time["sidereal"], 12), days[best], clock.day_text(expected)))
    return days[best], None


def other_transit(run, body, sites, first, last):
    """Returns (date, problem): the day the file's clock times count from, and
    one line saying why the file is not made for the body, transit and sites
    drawn (None when it is)."""
    values = one_time_values(run)
    if values is None:
        return None, None
    date, problem = file_day(run, body, first, last)
    if problem:
        return None, problem
    if date is not None:
        instant = ephemeris.instant(date, first_time(run))
        ratio = ephemeris.sun_and_planet(body, instant).planet_from_sun
        if not near(values["ratio"], ratio, RATIO_AU):
            return None, ("its rMercury/rEarth %s is not %s's distance from the Sun (%.3f AU)"
                          % (runner.shortened(run.one_time["ratio"], 16), body.capitalize(), ratio))
    for number, site in enumerate(sites, 1):
        key = "site%d." % number
        distance, latitude = ephemeris.geocentric(site)
        if not values[key + "distance"] <= 1.1:
            return None, "its site %d is a point in the sky (%s Earth radii from the centre), not %s" % (
                number, runner.shortened(run.one_time[key + "distance"], 16), site.name)
        if not near(values[key + "latitude"], latitude, SITE_DEGREES) or \
                not near(turn(values[key + "longitude"] - site.longitude), 0, SITE_DEGREES):
            return None, ("its site %d at latitude %s, longitude %s is not %s (%.6f geocentric, %.6f)"
                          % (number, runner.shortened(run.one_time[key + "latitude"], 16),
                             runner.shortened(run.one_time[key + "longitude"], 16), site.name, latitude,
                             site.longitude))
    return date, None


@dataclass
class Mark:
    """One measurement of a file as the program took it."""
    number: int
    label: str               # its time as the clock shows it
    positions: list          # [(x1, y1), (x2, y2)], solar radii in the frame of the file
    predicted: bool = False  # equal to what `answers --predict` writes


def file_marks(run):
    """Returns the Marks of every measurement that the program took from the
    file; one made only of remembered answers, or one whose answers a fault
    cut short, was measured by no one and is left out."""
    marks = []
    for measurement in run.measurements:
        if len(measurement.at_end) == len(runner.MEASUREMENT_ORDER):
            continue
        if any(key not in measurement.answers for key in runner.COORDINATES):
            continue
        values = [taken_value(measurement.answers[key]) for key in runner.COORDINATES]
        if None in values:
            raise ValueError("answer %r was taken but is no number" % measurement.answers)
        marks.append(Mark(measurement.number, clock_label(measurement.answers["time"]),
                          [tuple(values[:2]), tuple(values[2:])]))
    return marks


def mark_predicted(marks, run, body, date, sites):
    """Marks the Marks whose four positions are those that `answers --predict`
    writes for the file's times on the date."""
    times = [m.answers.get("time", "") for m in run.measurements]
    if date is None or not marks or any(clock.program_hours(t) is None or clock.program_hours(t) >= 48 for t in times):
        return
    try:
        lines = answer_file.build(body, date, sites, times)
    except UserError:
        return   # a time off the disc: nothing there was predicted
    for mark in marks:
        texts = [line.text for line in lines[12 + 5 * (mark.number - 1) + 1:12 + 5 * mark.number]]
        values = [value for position in mark.positions for value in position]
        mark.predicted = all(abs(float(t) - v) <= PREDICTED for t, v in zip(texts, values))


def read_file(program, path, body, sites, first, last):
    """Returns (Marks in the drawing's frame, problems, remarks, mismatch) of
    an answer file: problems and remarks are lines to note (a refused answer,
    an early end or a fault; a position beyond the picture), mismatch is one
    line when the file is made for another transit or other sites, and then
    nothing is drawn."""
    run = runner.run_file(runner.find_program(program), path)
    date, problem = other_transit(run, body, sites, first, last)
    if problem:
        return [], [], [], "%s is not made for the transit and sites drawn: %s" % (run.path, problem)
    notes = file_notes(run)
    marks = file_marks(run)
    mark_predicted(marks, run, body, date, sites)
    if marks and date is not None:
        carry_marks(marks, run, date, body, first, last)
    remarks = beyond_picture(marks)
    return marks, ["%s: %s" % (run.path, n) for n in notes], ["%s: %s" % (run.path, n) for n in remarks], None


def carry_marks(marks, run, date, body, first, last):
    """Carries the finite positions of the marks from the frame of the file's
    first time, in the file's own solar radius, into the drawing's frame;
    leaves them as they are when that radius is no positive number."""
    radius = taken_value(run.one_time["radius"])
    finite = [m for m in marks if all(math.isfinite(v) for p in m.positions for v in p)]
    if not finite or not math.isfinite(radius) or radius <= 0:
        return
    source = frames.disc_frame(ephemeris.instant(date, first_time(run)), radius)
    target = drawing_frame(body, first, last)
    carried = frames.convert(np.array([p for m in finite for p in m.positions]), source, target)
    for index, mark in enumerate(finite):
        mark.positions = [tuple(carried[2 * index]), tuple(carried[2 * index + 1])]


def beyond_picture(marks):
    """Returns a line for each mark with a position outside the picture."""
    return ["measurement %d (%s) lies beyond the picture: %s" % (
        mark.number, mark.label, ", ".join("(%.4g, %.4g)" % p for p in mark.positions))
        for mark in marks if not all(math.isfinite(v) and abs(v) < LIMIT for p in mark.positions for v in p)]


def drawing_frame(body, first, last):
    """Returns the DiscFrame of the drawing: at the geocentric Sun of
    mid-transit."""
    middle = first + (last - first) / 2
    return frames.disc_frame(middle, ephemeris.sun_and_planet(body, middle).semidiameter)


def hour_marks(first, last):
    """Returns the whole hours of the clock (UTC or UT1) between two Times,
    as one array Time."""
    day = first.strftime("%Y-%m-%d")
    marks = ephemeris.instants(day, ["%02d:00:00" % hour for hour in range(48)])
    return marks[(marks >= first) & (marks <= last)]


def inset_box(tracks):
    """Returns the inset's (x0, y0, x1, y1) in solar radii: a square in the
    corner of the picture farthest from both tracks, wholly outside the disc."""
    margin, inner = 0.03, 0.74      # 0.74 * sqrt(2) = 1.05: clear of the limb
    both = np.vstack(tracks)
    corners = [(sx, sy) for sx in (1, -1) for sy in (1, -1)]
    sx, sy = max(corners, key=lambda c: np.min(np.linalg.norm(both - LIMIT * np.array(c), axis=1)))
    xs = sorted((sx * inner, sx * (LIMIT - margin)))
    ys = sorted((sy * inner, sy * (LIMIT - margin)))
    return xs[0], ys[0], xs[1], ys[1]


def draw_track(axes, track, up, colour, width, label=None):
    """Draws a track dotted all along and solid where the Sun is up."""
    axes.plot(track[:, 0], track[:, 1], color=colour, linewidth=width * 0.6, linestyle=":", zorder=2)
    axes.plot(track[:, 0], np.where(up, track[:, 1], np.nan), color=colour, linewidth=width, zorder=3, label=label)


def magnify(axes, tracks, ups, times, frame, planet_radius):
    """Adds an inset that magnifies both tracks around the middle of the
    transit, in a corner off the disc, with the shift between them."""
    middle = len(times) // 2
    centre = (tracks[0][middle] + tracks[1][middle]) / 2
    shift = float(np.linalg.norm(tracks[0][middle] - tracks[1][middle]))
    half = max(2.5 * shift, 1.6 * planet_radius)
    x0, y0, x1, y1 = inset_box(tracks)
    # Axes fractions: x runs from +LIMIT at the left (east) to -LIMIT.
    inset = axes.inset_axes([(LIMIT - x1) / (2 * LIMIT), (y0 + LIMIT) / (2 * LIMIT),
                             (x1 - x0) / (2 * LIMIT), (y1 - y0) / (2 * LIMIT)])
    inset.set_facecolor("#fff3c4")
    for index, (track, up) in enumerate(zip(tracks, ups)):
        draw_track(inset, track, up, COLOURS[index], 1.4)
        inset.add_patch(plt.Circle(tuple(track[middle]), planet_radius, color=COLOURS[index], alpha=0.25))
        inset.plot(*track[middle], "o", color=COLOURS[index], markersize=3)
    inset.set_xlim(centre[0] + half, centre[0] - half)
    inset.set_ylim(centre[1] - half, centre[1] + half)
    inset.set_aspect("equal")
    inset.set_xticks([])
    inset.set_yticks([])
    arcseconds = shift * math.degrees(frame.radius) * 3600
    clock = "UT1" if times.scale == "ut1" else "UTC"
    caption = "%s %s, \u00d7%.0f\n%.1f\" apart" % (times[middle].strftime("%H:%M"), clock, (x1 - x0) / (2 * half),
                                                   arcseconds)
    inset.text(0.5, 0.97, caption, transform=inset.transAxes, ha="center", va="top", fontsize=7,
               bbox=dict(facecolor="white", alpha=0.7, edgecolor="none", pad=1.5))
    return inset


def compose(body, date, sites, marks, span=None):
    """Returns the matplotlib Figure of the picture; span is the transit's
    (first, last) contact when already found."""
    first, last = span or ephemeris.find_transit(body, date)
    frame = drawing_frame(body, first, last)
    times = first + np.linspace(0, (last - first).to_value(u.min), 241) * u.min
    text = answer_file.time_scale_note(body, date, sites, times[::24])
    if text:
        note(text, label=None)   # the note names itself
    hours = hour_marks(first, last)
    planet_radius = planet_radius_on_disc(body, first, last, frame)
    tracks = [frames.disc_positions(body, times, site, frame) for site in sites]
    ups = [frames.sun_altitudes(site, times) > 0 for site in sites]
    hour_tracks = [frames.disc_positions(body, hours, site, frame) for site in sites] if len(hours) else None

    figure, axes = plt.subplots(figsize=(PIXELS / DPI, PIXELS / DPI), dpi=DPI)
    draw_disc(axes)
    rows = draw_tracks(axes, sites, tracks, ups, hour_tracks)
    outward = label_direction(tracks)
    if hour_tracks is not None:
        label_hours(axes, hours, hour_tracks[0], planet_radius, outward)
    draw_marks(axes, marks, sites, rows, -outward)
    rows[0].append(Line2D([], [], color="0.35", linewidth=1.0, linestyle=":",
                          label="dotted: the Sun below the site's horizon"))
    rows[1].append(Line2D([], [], linestyle="none", marker="o", color="0.1", alpha=0.35, markersize=9,
                          label="the planet at the whole hours (site 1)"))
    magnify(axes, tracks, ups, times, frame, planet_radius)
    finish(figure, axes, ephemeris.transit_name(body, first, last), rows)
    return figure


def planet_radius_on_disc(body, first, last, frame):
    """Returns the planet's apparent radius at mid-transit in solar radii of
    the frame."""
    values = ephemeris.sun_and_planet(body, first + (last - first) / 2)
    return float(ephemeris.planet_radius_at(body, values.planet_distance * AU_KM)) / frame.radius


def draw_disc(axes):
    """Draws the solar disc, its two axes and the compass letters."""
    axes.add_patch(plt.Circle((0, 0), 1, facecolor="#fff3c4", edgecolor="#c98a00", linewidth=1.5, zorder=0))
    axes.plot([-1.08, 1.08], [0, 0], color="#c9b98a", linewidth=0.6, zorder=1)
    axes.plot([0, 0], [-1.08, 1.08], color="#c9b98a", linewidth=0.6, zorder=1)
    axes.annotate("N", (0, 1.16), ha="center", va="center", fontsize=15, fontweight="bold")
    axes.annotate("E", (1.16, 0), ha="center", va="center", fontsize=15, fontweight="bold")
    axes.annotate("S", (0, -1.16), ha="center", va="center", fontsize=11, color="0.45")
    axes.annotate("W", (-1.16, 0), ha="center", va="center", fontsize=11, color="0.45")


def draw_tracks(axes, sites, tracks, ups, hour_tracks):
    """Draws each site's track with a dot at each whole hour (hour_tracks:
    each site's positions at them, None when no whole hour falls in the
    transit); returns the legend's two columns (site 1 and site 2) with a row
    for each track."""
    rows = [[], []]
    for index, (site, track, up) in enumerate(zip(sites, tracks, ups)):
        draw_track(axes, track, up, COLOURS[index], 1.6)
        rows[index].append(Line2D([], [], color=COLOURS[index], linewidth=1.6,
                                  label="predicted track from %s (site %d)" % (site.name, index + 1)))
        if hour_tracks is not None:
            hour_track = hour_tracks[index]
            axes.plot(hour_track[:, 0], hour_track[:, 1], "o", color=COLOURS[index], markersize=3.5, zorder=4)
    return rows


def label_direction(tracks):
    """Returns the offset (solar radii) from a point of site 1's track to its
    label: square to the tracks, away from site 2's. The file's times are
    labelled the other way, beyond site 2's track."""
    mean_track = (tracks[0] + tracks[1]) / 2
    direction = mean_track[-1] - mean_track[0]
    normal = np.array([-direction[1], direction[0]]) / np.linalg.norm(direction)
    middle = len(tracks[0]) // 2
    side = 1 if np.dot(tracks[0][middle] - tracks[1][middle], normal) >= 0 else -1
    return side * normal * 0.07


def label_hours(axes, hours, hour_track, planet_radius, outward):
    """Draws the planet at each whole hour (an array Time) where hour_track
    puts it, and its clock time beside it."""
    for hour, mark in zip(hours, hour_track):
        axes.add_patch(plt.Circle(tuple(mark), planet_radius, color="0.1", alpha=0.35, zorder=3))
        place = mark + outward
        axes.annotate(hour.strftime("%H:%M"), tuple(place), ha="center", va="center", fontsize=9, color="0.2")


# The marks of a file's positions: measured or predicted, the symbols of site
# 1 and site 2, their legend and their marker size.
MARK_STYLES = {False: (("+", "x"), "measured from %s (site %d)", dict(), 10),
               True: (("o", "s"), "predicted in the file for %s (site %d)", dict(fillstyle="none"), 7)}


def draw_marks(axes, marks, sites, rows, outward):
    """Draws the file's positions, measured ones first, each labelled with its
    time beyond site 2's, and adds a legend row for each kind drawn."""
    for predicted in (False, True):
        chosen = [m for m in marks if m.predicted == predicted]
        if not chosen:
            continue
        symbols, text, extra, size = MARK_STYLES[predicted]
        for index, site in enumerate(sites):
            rows[index].append(Line2D([], [], linestyle="none", marker=symbols[index], color=COLOURS[index],
                                      markersize=9, markeredgewidth=1.8, label=text % (site.name, index + 1),
                                      **extra))
        for mark in chosen:
            for index, position in enumerate(mark.positions):
                if not all(math.isfinite(v) for v in position):
                    continue   # noted as beyond the picture
                axes.plot(*position, marker=symbols[index], color=COLOURS[index], markersize=size,
                          markeredgewidth=1.8, zorder=5, **extra)
            place = np.array(mark.positions[1]) + outward
            if all(np.isfinite(place)) and max(abs(place)) < LIMIT:
                axes.annotate(mark.label, tuple(place), ha="center", va="center", fontsize=8, color=COLOURS[1])


def finish(figure, axes, name, rows):
    """Sets the picture's extent, axis labels, title and legend."""
    axes.set_xlim(LIMIT, -LIMIT)   # east to the left, as in the sky
    axes.set_ylim(-LIMIT, LIMIT)
    axes.set_aspect("equal")
    axes.set_xlabel("x: solar radii toward east")
    axes.set_ylabel("y: solar radii toward north")
    axes.set_title("%s\nfirst to last contact (geocentric); north up, east left" % (name[0].upper() + name[1:]),
                   fontsize=12)
    figure.subplots_adjust(left=0.1, right=0.97, bottom=0.15, top=0.91)
    figure.legend(handles=rows[0] + rows[1], loc="lower center", ncol=2, fontsize=8.5, frameon=False,
                  bbox_to_anchor=(0.53, 0.0), borderaxespad=0.3)


def draw(body, date, sites, output, marks, span=None):
    """Draws the picture into output (.png or .svg)."""
    figure = compose(body, date, sites, marks, span)
    try:
        with written_whole.file(output, binary=True) as handle:
            figure.savefig(handle, dpi=DPI, format=os.path.splitext(output)[1][1:].lower())
    finally:
        plt.close(figure)


def add_parser(commands, help):
    """Adds the plot subcommand with its help line and returns its parser."""
    plot = commands.add_parser(
        "plot", help=help,
        description="Draws the solar disc (north up, east left, as in the sky) with the planet's predicted "
                    "track seen from each site over the whole transit, the hours marked, dotted where the Sun is "
                    "below the site's horizon, an inset off the disc that magnifies the shift between the sites, "
                    "and the positions of an answer file as the program took them, marked measured, or predicted "
                    "when they are those that answers --predict writes. The transit is the one that the clock "
                    "times 00:00:00 to 47:59:59 of --date reach, as for answers, and the title names it by its "
                    "own dates. PNG or SVG by the name of the output; 800 by 800 pixels (an SVG of 600 by 600 "
                    "points, 800 pixels at 96 an inch). Exit code 1, with one line and nothing drawn, when the "
                    "file is made for another transit or other sites; 1 as well, drawn all the same, when it has "
                    "a refused answer, ends too early or the program stopped with a fault.",
        epilog=arguments.EPILOG_SOLAR_RADIUS + " " + arguments.EPILOG_ACCURACY)
    arguments.add_observation(plot)
    plot.add_argument("--file", metavar="FILE", help="an answer file whose positions are marked (- for "
                                                     "standard input)")
    plot.add_argument("-o", "--output", required=True, metavar="FILE.png|FILE.svg", help="the picture to write")
    arguments.add_program(plot)
    return plot


def main(args):
    """Draws the tracks into args.output; returns 0, or 1 when the file has a
    refused answer, ends too early or faults (it is drawn all the same), or
    is made for another transit or other sites (nothing is drawn)."""
    inputs.two_sites(args.site)
    extension = os.path.splitext(args.output)[1].lower()
    if extension not in (".png", ".svg"):
        raise UserError("the picture's name must end in .png or .svg: %s" % args.output)
    span = ephemeris.find_transit(args.body, args.date)
    marks, problems = [], []
    if args.file:
        marks, problems, remarks, mismatch = read_file(args.program, args.file, args.body, args.site, *span)
        if mismatch:
            note(mismatch, label=None)
            return 1
        for problem in problems:
            note("%s; see transit-kit check" % problem)
        for remark in remarks:
            note(remark)
    draw(args.body, args.date, args.site, args.output, marks, span)
    return 1 if problems else 0
