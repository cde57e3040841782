"""`transit-kit answers`: the answer file for a date and two sites.

The command takes the sites and times from the command line or from
positions files (`picture_pairs`), has `answer_file` build the lines (the
twelve one-time answers for the first time, then per time the time line and
the four disc positions, predicted or the user's own), writes them and
writes the legend, one line each with what it answers, and the notes on the
clock and the Sun's altitude to standard error.
"""

import sys

from . import arguments, clock, ephemeris, frames, inputs, picture_pairs, picture_rows, position_errors, written_whole
from .answer_file import build, time_scale_note
from .constants import EARTH_RADIUS_KM
from .errors import UserError
from . import prediction_check
from .notes import note


def outside_table_note(date, times):
    """Returns a note when times of a date inside the Earth-orientation table
    run past its last day, else None."""
    first, last = ephemeris.table_range()
    if ephemeris.clock_name(date) != "UTC":
        return None
    days = [ephemeris.instant(date, t).strftime("%Y-%m-%d") for t in times]
    if any(day > last for day in days):
        return ("note: %s is outside the bundled Earth-orientation table (%s to %s): its edge values serve, "
                "so the sidereal time and the positions may be off by a second of time or more" % (date, first, last))
    return None


def below_horizon_notes(date, times, sites):
    """Returns a note for each time at which the Sun is below a site's horizon."""
    notes = []
    instants = ephemeris.instants(date, times)
    for site in sites:
        for clock_time, altitude in zip(times, frames.sun_altitudes(site, instants)):
            if altitude < 0:
                notes.append("note: the Sun is below the horizon of %s at %s %s (altitude %.1f degrees)"
                             % (site.name, clock_time, ephemeris.clock_name(date), altitude))
    return notes


def from_positions(args):
    """Returns the sites, the times and the measured positions of the rows of
    the --positions files; fails when sites or times are given as well."""
    if args.site or args.time or args.measured or args.predict:
        raise UserError("--positions takes the sites and times from its rows: give no --site, --time, "
                        "--measured or --predict with it")
    return picture_pairs.measurements(args.body, args.date, args.positions, args.tolerance,
                                      lambda per_site: check_rows(args, per_site))


class Refused(Exception):
    """A site whose rows do not follow its prediction: the lines to show."""


def check_rows(args, per_site):
    """Checks each site's rows against its prediction (site_check): a site
    that does not follow it is noted with --no-check, else refused. Fails
    with Refused."""
    from .campaign import site_check
    verdicts = site_check.row_verdicts(args.body, args.date, per_site)
    if verdicts and not getattr(args, "no_check", False):
        raise Refused(["site %s does not follow its prediction: %s (%s; --no-check takes it)"
                       % (v.site, v.reason, v.figures()) for v in verdicts])
    for v in verdicts:
        note("site %s does not follow its prediction, taken with --no-check: %s (%s)" % (v.site, v.reason, v.figures()))


def from_arguments(args):
    """Returns the times and the measured positions (None: predicted ones) of
    --time or --measured; fails unless there are two sites and one of them."""
    inputs.two_sites(args.site or [])
    if args.measured:
        if args.time or args.predict:
            raise UserError("give either --time with --predict, or --measured, not both")
        return [m[0] for m in args.measured], [((m[1], m[2]), (m[3], m[4])) for m in args.measured]
    if args.time:
        if not args.predict:
            raise UserError("--time needs --predict for the predicted positions; "
                            "give your own with --measured TIME X1 Y1 X2 Y2")
        return args.time, None
    raise UserError("give at least one --time (with --predict) or --measured")


def add_parser(commands, help):
    """Adds the answers subcommand with its help line and returns its parser."""
    answers = commands.add_parser(
        "answers", help=help,
        description="Writes an answer file for transit: the twelve one-time answers computed for the first "
                    "time given (the Sun's apparent place of date, semidiameter and distance, the Greenwich "
                    "apparent sidereal time at 0h UTC, the planet's distance from the Sun, each site's geocentric "
                    "distance in Earth radii of %s km and geocentric latitude), then for each time the time "
                    "line and the four disc positions in solar radii, east and north. A legend on standard error "
                    "names each line." % EARTH_RADIUS_KM,
        epilog=arguments.EPILOG_SOLAR_RADIUS + " " + arguments.EPILOG_ACCURACY)
    arguments.add_observation(answers, sites_required=False)
    answers.add_argument("--time", action="append", type=clock.parse_answer_time, metavar="HH:MM:SS",
                         help="a UTC time of a measurement (hours 24 to 47: the next day); with --predict")
    answers.add_argument("--predict", action="store_true",
                         help="write the predicted disc positions for each --time")
    answers.add_argument("--measured", action="append", nargs=5, metavar=("TIME", "X1", "Y1", "X2", "Y2"),
                         help="a measurement of your own: UTC time and the positions from site 1 and site 2, "
                              "solar radii")
    answers.add_argument("--positions", nargs="+", metavar="FILE",
                         help="positions files of transit-kit measure: the sites and times come from their rows")
    answers.add_argument("--tolerance", type=seconds, default=2.0, metavar="SECONDS",
                         help="with --positions: how far apart two sites' pictures may be taken (default 2)")
    answers.add_argument("--no-check", action="store_true",
                         help="with --positions: take a site whose rows do not follow its prediction (most of them "
                              "more than %g solar radii from it), with a note, instead of refusing it (exit 1)"
                              % prediction_check.LIMIT)
    arguments.add_position_error(answers, position_errors.DEFAULT_POSITION_ERROR)
    answers.add_argument("-o", "--output", metavar="FILE", help="write the answers to FILE (default: standard output)")
    return answers


def error_note(args):
    """Returns the note of --positions on the positions' uncertainty: which
    each site's rows take, and that the AU's error from them is campaign's,
    not the scatter of the answer file's moments."""
    found = [record for path in args.positions for record in picture_rows.records(path) if record.x is not None]
    errors = position_errors.site_errors(found, args.position_error)
    return ("note: %s; the program's results from this file scatter less than the AU is uncertain: "
            "transit-kit campaign on the positions files gives the AU with its error" % position_errors.note(errors))


def seconds(text):
    """Returns a positive number of seconds; fails with one line otherwise."""
    value = inputs.parse_number(text, "number of seconds")
    if value <= 0:
        raise UserError("bad number of seconds %r: give more than 0" % text)
    return value


def parse_measured(values):
    """Returns (time, x1, y1, x2, y2) of one --measured, the positions as
    typed once they are found to be numbers."""
    time = clock.parse_answer_time(values[0])
    for value, name in zip(values[1:], ("x1", "y1", "x2", "y2")):
        inputs.parse_number(value, name)
    return tuple([time] + [value.strip() for value in values[1:]])


def main(args):
    """Writes the answer file (to -o or standard output) and the legend to
    standard error; returns 0, or 1 when a site of --positions does not
    follow its prediction (nothing written)."""
    if args.measured:
        args.measured = [parse_measured(values) for values in args.measured]
    if args.positions:
        try:
            args.site, times, measured = from_positions(args)
        except Refused as refused:
            for line in refused.args[0]:
                note(line, label="error")
            return 1
    else:
        times, measured = from_arguments(args)
    lines = build(args.body, args.date, args.site, times, measured)
    notes = [note for note in [time_scale_note(args.body, args.date, args.site, ephemeris.instants(args.date, times)),
                               outside_table_note(args.date, times)] if note]
    notes += below_horizon_notes(args.date, times, args.site)
    notes += ["note: " + line for line in [inputs.height_note(args.site)] if line]
    if args.positions:
        notes.append(error_note(args))
    text = "".join(line.text + "\n" for line in lines)
    if args.output:
        with written_whole.file(args.output, encoding=None) as handle:
            handle.write(text)
    else:
        sys.stdout.write(text)
    legend = sys.stderr
    legend.write("transit-kit answers for %s on %s, one-time answers for %s %s:\n"
                 % (args.body, args.date, times[0], ephemeris.clock_name(args.date)))
    for number, line in enumerate(lines, 1):
        legend.write("  line %2d  %-12s %s\n" % (number, line.text, line.meaning))
    for line in notes:
        legend.write(line + "\n")
    return 0
