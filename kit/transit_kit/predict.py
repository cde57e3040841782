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

from . import answer_file, arguments, clock, ephemeris, frames, picture_rows, timescale
from .inputs import Site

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
    predict.add_argument("--time", required=True, action="append", type=clock.parse_answer_time, metavar="HH:MM:SS",
                         help="a UTC time (hours 24 to 47: the next day); as many as wanted")
    predict.add_argument("--csv", action="store_true", help="write CSV instead of the table")
    return predict


def main(args):
    """Prints the predictions (a table, or CSV with --csv); returns 0."""
    clocks = args.time
    rows = predictions(args.body, args.date, args.site, clocks)
    if ephemeris.clock_name(args.date) != "UTC":
        sys.stderr.write("transit-kit: note: %s\n" % time_scale_note(args.body, args.date, args.site[0], clocks[0]))
    for line in notes(rows, args.body):
        sys.stderr.write("transit-kit: note: %s\n" % line)
    if args.csv:
        write_csv(rows, sys.stdout)
    else:
        write_table(rows, sys.stdout, ephemeris.clock_name(args.date))
    return 0

