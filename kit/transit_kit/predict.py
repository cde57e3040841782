"""`transit-kit predict`: the planet on the disc as each site sees it.

For each site and clock time: x east and y north in that site's own frame
at that instant (the Sun seen from the site, in its apparent radius), as
`measure` writes a picture's position, so that a class can set its pictures
beside it; with the Sun's altitude (geometric, no refraction) and the
position angle of the zenith there, the turn of a levelled camera's picture
(`frames.zenith_angle`). `answers --predict` writes the same instants
in the answer file's one frame instead (the geocentric Sun's), which
differs from a site's by a turn and a scale of up to a few 1e-4 solar radii.
"""

import csv
import datetime
import math
import sys
from dataclasses import dataclass

import numpy as np
from astropy import units as u
from astropy.time import Time

from . import answer_file, arguments, clock, ephemeris, frames, inputs, picture_rows, timescale
from .errors import UserError
from .notes import note
from .inputs import Site

# Minutes between the moments of --every: under one a table is longer than
# anyone reads, over two hours a transit gets too few.
MIN_EVERY, MAX_EVERY = 1.0, 120.0

COLUMNS = ["site", "latitude", "longitude", "height", "date", "time", "x", "y",
           "sun_altitude_deg", "zenith_angle_deg"]
HEADINGS = ["site", "latitude", "longitude", "height m", "date", "time %s", "x east", "y north",
            "Sun alt deg", "zenith PA deg"]


@dataclass(frozen=True)
class Prediction:
    """One site's view at one instant."""
    site: Site
    instant: datetime.datetime   # the clock time as a timezone-aware datetime (UTC, or UT1 read as UTC)
    x: float                     # east, solar radii of the Sun seen from the site
    y: float                     # north
    altitude: float              # the Sun's geometric altitude, degrees
    zenith_angle: float          # the position angle of the zenith, degrees from north through east


def predictions(body, date, sites, clocks):
    """Returns the Predictions for each site (in their order) at each clock
    time on the date (hours 24 to 47 the next day); fails with one line when
    a date outside the Earth-orientation table needs skyfield and it is missing.
    Each site's views come from one call of the ephemeris (`frames.site_views`)."""
    times = ephemeris.instants(date, clocks)
    seconds = [clock.whole_seconds(text) for text in clocks]
    start = datetime.datetime.strptime(date, "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc)
    result = []
    for site in sites:
        views = frames.site_views(body, site, times)
        for index, second in enumerate(seconds):
            result.append(Prediction(site, start + datetime.timedelta(seconds=second), float(views.positions[index][0]),
                                     float(views.positions[index][1]), float(views.altitudes[index]),
                                     float(views.zenith_angles[index])))
    return result


def cells(prediction):
    """Returns the row of a Prediction as the CSV's texts."""
    site = prediction.site
    return [site.name, picture_rows.number(site.latitude), picture_rows.number(site.longitude),
            picture_rows.number(site.height), prediction.instant.strftime("%Y-%m-%d"),
            clock.instant_text(prediction.instant), "%.7f" % prediction.x, "%.7f" % prediction.y,
            "%.3f" % prediction.altitude, "%.4f" % prediction.zenith_angle]


def write_csv(rows, out):
    """Writes the header and one CSV row a Prediction."""
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(COLUMNS)
    for row in rows:
        writer.writerow(cells(row))


def write_table(rows, out, clock="UTC"):
    """Writes the Predictions as a table aligned in columns, numbers to the
    right, the times headed by their clock (UTC or UT1)."""
    table = [[heading.replace("%s", clock) for heading in HEADINGS]] + [cells(row) for row in rows]
    widths = [max(len(line[i]) for line in table) for i in range(len(HEADINGS))]
    for line in table:
        out.write("  ".join(text.ljust(width) if i == 0 else text.rjust(width)
                            for i, (text, width) in enumerate(zip(line, widths))).rstrip() + "\n")


def notes(rows, body):
    """Returns a note for each Prediction whose Sun is below the horizon or
    whose planet is off the disc, as seen from its site."""
    lines = []
    for row in rows:
        where = "%s at %s %s" % (row.site.name, row.instant.strftime("%Y-%m-%d"), clock.instant_text(row.instant))
        if row.altitude < 0:
            lines.append("%s: the Sun is %.1f degrees below the horizon" % (where, -row.altitude))
        if row.x ** 2 + row.y ** 2 > 1:
            lines.append("%s: %s is off the Sun's disc" % (where, body.capitalize()))
    return lines


def grouped_notes(rows, body):
    """Returns one note a site for the Predictions whose Sun is below the
    horizon, and one for those whose planet is off the disc: how many of the
    site's moments, from the first to the last of them."""
    lines = []
    for site in dict.fromkeys(row.site for row in rows):
        own = [row for row in rows if row.site == site]
        for what, chosen in (("the Sun is below the horizon", [r for r in own if r.altitude < 0]),
                             ("%s is off the Sun's disc" % body.capitalize(),
                              [r for r in own if r.x ** 2 + r.y ** 2 > 1])):
            if chosen:
                span = "%s %s" % (chosen[0].instant.strftime("%Y-%m-%d"), clock.instant_text(chosen[0].instant))
                if len(chosen) > 1:
                    span += " to %s" % clock.instant_text(chosen[-1].instant)
                count = "all %d" % len(own) if len(chosen) == len(own) else "%d of %d" % (len(chosen), len(own))
                lines.append("%s: %s at %s moments (%s)" % (site.name, what, count, span))
    return lines


def parse_every(text):
    """Returns the minutes of --every; fails with one line outside MIN_EVERY
    to MAX_EVERY."""
    minutes = inputs.parse_number(text, "--every")
    if not MIN_EVERY <= minutes <= MAX_EVERY:
        raise UserError("bad --every %s: give minutes from %g to %g" % (text.strip(), MIN_EVERY, MAX_EVERY))
    return minutes


def parse_hour_minute(text):
    """Returns the seconds after 0h of HH:MM (hours 0 to 47); fails with one line."""
    parts = text.strip().split(":")
    if len(parts) != 2 or not all(p.isdigit() and len(p) == 2 for p in parts) or int(parts[0]) >= clock.HOURS \
            or int(parts[1]) >= 60:
        raise UserError("bad time %r: give HH:MM, hours 00 to 47" % text)
    return int(parts[0]) * 3600 + int(parts[1]) * 60


def every_clocks(body, date, every, start=None, end=None):
    """Returns the clock texts HH:MM:SS every `every` minutes, whole
    multiples of it, from start to end (seconds after 0h; by default the
    transit's geocentric first and last contact); fails with one line when
    there is none."""
    if start is None or end is None:
        first, last = ephemeris.find_transit(body, date)
        midnight = ephemeris.midnight(date)
        start = (first - midnight).to_value(u.s) if start is None else start
        end = (last - midnight).to_value(u.s) if end is None else end
    step = every * 60
    moments = np.arange(math.ceil(start / step - 1e-9), math.floor(end / step + 1e-9) + 1) * step
    moments = moments[(moments >= 0) & (moments < clock.HOURS * 3600)]
    if len(moments) == 0:
        raise UserError("no moment every %g minutes from %s to %s" % (every, clock.text(start), clock.text(end)))
    return [clock.text(m) for m in moments]


def time_scale_note(body, date, site, clock):
    """Returns the note for a date outside the Earth-orientation table: its
    clock read as UT1, Delta T with its uncertainty and the accuracy of a
    site's position that follows (answer_file.position_error), from the
    planet's motion seen from the site in that uncertainty."""
    time = ephemeris.instant(date, clock)
    julian_day = float(time.tt.jd)
    delta, sigma = float(timescale.delta_t(julian_day)), timescale.delta_t_uncertainty(julian_day)
    frame = frames.site_frame(site, time)
    track = frames.disc_positions(body, Time([time, time + sigma * u.s]), site, frame)
    motion = float(np.hypot(*(track[1] - track[0]))) * math.degrees(frame.radius) * 3600
    return ("%s is outside the bundled Earth-orientation table: its clock times are read as UT1 and TT = UT1 + "
            "Delta T, Delta T = %.1f s +/- %.1f s (skyfield's table), which moves the planet by %.2f\" along its "
            "track; each site's position is good to about %.1f\" at this date"
            % (date, delta, sigma, motion, answer_file.position_error(body, date, motion)))


def add_parser(commands, help):
    """Adds the predict subcommand with its help line and returns its parser."""
    predict = commands.add_parser(
        "predict", help=help,
        description="Prints, for each site and time, the planet's position x east and y north in solar radii "
                    "of the Sun seen from that site at that instant (the frame in which measure writes a "
                    "picture's position, so that pictures can be set beside it), the Sun's geometric altitude "
                    "and the position angle of the zenith at the Sun (degrees from north through east: the turn "
                    "of a levelled camera's picture, as measure --orient zenith takes it). A table, or CSV "
                    "with --csv in measure's column names. A note on standard error for a Sun below the "
                    "horizon or a planet off the disc. answers --predict writes the answer file's one frame "
                    "(the geocentric Sun's) instead.",
        epilog=arguments.EPILOG_ACCURACY)
    arguments.add_observation(predict, sites_help="as many as wanted",
                    date_help="the date YYYY-MM-DD of the clock times, either UTC date of the transit (UT1 "
                              "outside the Earth-orientation table)")
    predict.add_argument("--time", action="append", default=[], type=clock.parse_answer_time, metavar="HH:MM:SS",
                         help="a UTC time (hours 24 to 47: the next day); as many as wanted")
    predict.add_argument("--every", type=parse_every, metavar="MINUTES",
                         help="the moments every MINUTES (whole multiples of it) from --from to --to, by default "
                              "through the transit; the notes then come after the table, one line a site")
    predict.add_argument("--from", dest="start", type=parse_hour_minute, metavar="HH:MM",
                         help="the first moment of --every (default: the transit's first contact)")
    predict.add_argument("--to", dest="end", type=parse_hour_minute, metavar="HH:MM",
                         help="the last moment of --every (default: the transit's last contact)")
    predict.add_argument("--csv", action="store_true", help="write CSV instead of the table")
    return predict


def main(args):
    """Prints the predictions (a table, or CSV with --csv); returns 0."""
    if args.every is None and (args.start is not None or args.end is not None):
        raise UserError("--from and --to go with --every (see transit-kit predict --help)")
    if args.every is None and not args.time:
        raise UserError("give --time HH:MM:SS or --every MINUTES (see transit-kit predict --help)")
    clocks = list(args.time)
    if args.every is not None:
        clocks = sorted(set(clocks) | set(every_clocks(args.body, args.date, args.every, args.start, args.end)),
                        key=clock.whole_seconds)
    rows = predictions(args.body, args.date, args.site, clocks)
    if inputs.height_note(args.site):
        note(inputs.height_note(args.site))
    if ephemeris.clock_name(args.date) != "UTC":
        note(time_scale_note(args.body, args.date, args.site[0], clocks[0]))
    if args.every is None:
        for line in notes(rows, args.body):
            note(line)
    if args.csv:
        write_csv(rows, sys.stdout)
    else:
        write_table(rows, sys.stdout, ephemeris.clock_name(args.date))
    if args.every is not None:
        sys.stdout.flush()
        for line in grouped_notes(rows, args.body):
            note(line)
    return 0

