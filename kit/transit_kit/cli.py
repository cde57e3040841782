"""The command line of transit-kit.

    transit-kit answers --body venus --date 2004-06-08 \\
        --site "Hammerfest,70.663,23.682,0" --site "Cape Town,-33.925,18.424,0" \\
        --time 07:30:00 --time 08:50:00 --predict -o venus-2004.txt
    transit-kit answers --body venus --date 2004-06-08 --site ... --site ... \\
        --measured 07:30:00 0.3702 -0.6120 0.3793 -0.5775 -o mine.txt
    transit-kit check mine.txt
    transit-kit summary mine.txt theirs.txt [--csv]
    transit-kit plot --body venus --date 2004-06-08 --site ... --site ... --file mine.txt -o tracks.png
    transit-kit measure sun-*.fits --body venus --site "Hammerfest,70.663,23.682,0" -o hammerfest.csv
    transit-kit answers --body venus --date 2004-06-08 --positions hammerfest.csv capetown.csv
    transit-kit campaign tromso.csv perth.csv ... --body venus --date 2012-06-06 -o campaign
    transit-kit predict --body venus --date 2012-06-06 --site ... --site ... --time 01:30:00 [--csv]
    transit-kit contacts --body venus --date 2012-06-05 --site "Tromso,69.649,18.956,20" [--csv]
    transit-kit timings timings.csv ... --body venus --date 2012-06-05 -o timings

Exit codes: 0 success; 1 a problem found in a file, a run ended in a fault or
measure could not measure a picture; 2 a usage error (a bad argument, a
missing file, program or library); 3 a fault of transit-kit itself (a bug),
reported in one line with where it came; 130 interrupted.
"""

import argparse
import importlib
import os
import sys
import traceback

from . import __version__, clock, inputs, picture_rows
from .constants import EARTH_RADIUS_KM, IAU_PARALLAX, SUN_RADIUS_KM
from .errors import UserError
from .measure.options import parse_offset, parse_orient, parse_pressure, parse_temperature, parse_tone

EPILOG_SOLAR_RADIUS = ("The semidiameter is computed from the nominal solar radius of %s km "
                       "(959.23\" at 1 AU; the almanac's 959.63\" is 0.4\" larger)." % "{:,.0f}".format(SUN_RADIUS_KM))
EPILOG_ACCURACY = ("Predicted positions: each site's to about sqrt(S^2 + (v s)^2), S the built-in planet series' "
                   "error, 3.5\" for Venus and 1.5\" for Mercury from 1800 to 2050 and 1.5 times that at other "
                   "dates (5.25\" and 2.25\", the bound its authors give for 1000 to 3000), v s the planet's motion "
                   "along its track in Delta T's uncertainty s (0 inside the bundled Earth-orientation table, from "
                   "1962 to a date in the 2020s): 5.3\" for Venus in 1639, 5.3\" in 1769, 8\" in 2117. The "
                   "difference between two sites, which carries the parallax, is good to 0.002\" at any date. "
                   "Dates from 1600 to 2200; outside the table the clock times are read as UT1 and TT = UT1 + "
                   "Delta T from skyfield's table, and a note gives Delta T, s, what s moves and the accuracy at "
                   "that date.")


# The Debian package that brings each library a subcommand imports, with why
# where only some dates or commands need it. The subcommands' modules import
# their libraries plainly; a missing one is reported here, for the command
# that needs it, so that check runs on the standard library alone and summary
# without astropy or matplotlib.
PACKAGES = {
    "astropy": "python3-astropy and python3-numpy",
    "erfa": "python3-astropy and python3-numpy",
    "numpy": "python3-astropy and python3-numpy",
    "matplotlib": "python3-matplotlib",
    "scipy": "python3-scipy",
    "PIL": "python3-pil",
    "skyfield": "python3-skyfield, whose table of Delta T the dates outside the Earth-orientation table need",
}


def missing_library(error):
    """Returns the line that names the library an ImportError misses and the
    Debian package to install; None when it is no library of PACKAGES."""
    library = (error.name or "").split(".")[0]
    if library not in PACKAGES:
        return None
    return "%s is not installed (%s): install %s" % (library, error, PACKAGES[library])


class Parser(argparse.ArgumentParser):
    """An argument parser that reports a usage error as one line, exit 2."""

    def error(self, message):
        """Raises the usage error as a UserError."""
        raise UserError("%s (see %s --help)" % (message, self.prog))


def measured(values):
    """Returns (time, x1, y1, x2, y2) of one --measured, the positions as
    typed once they are found to be numbers."""
    time = clock.parse_answer_time(values[0])
    for value, name in zip(values[1:], ("x1", "y1", "x2", "y2")):
        inputs.parse_number(value, name)
    return tuple([time] + [value.strip() for value in values[1:]])


def protect_measured(args):
    """Returns the arguments with the numbers after each --measured marked as
    values: argparse takes "-0,28" or "-2.7e-1" for an option, as it knows
    only plain negative decimals. The mark is a leading blank, which the
    number parser strips."""
    args = list(args)
    for index, arg in enumerate(args):
        if len(arg) >= 3 and "--measured".startswith(arg):
            for position in range(index + 1, min(index + 6, len(args))):
                if args[position].startswith("-") and inputs.NUMBER.fullmatch(args[position]):
                    args[position] = " " + args[position]
    return args


# The subcommands whose module lives in a folder of the kit, by the folder;
# the others' module has the command's name.
MODULES = {"campaign": "campaign.campaign", "contacts": "timings.contacts", "measure": "measure.measure",
           "timings": "timings.timings"}


def subcommand(name):
    """Returns the function that runs the subcommand of that name: it imports
    the subcommand's module only then (see PACKAGES) and returns the exit
    code of its main."""
    def run_module(args):
        """Runs the subcommand's main on the parsed arguments."""
        return importlib.import_module("." + MODULES.get(name, name), __package__).main(args)
    return run_module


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


def add_program(parser):
    """Adds --program to a subcommand that runs transit."""
    parser.add_argument("--program", metavar="PATH",
                        help="the transit program to run (default: transit on PATH)")


def add_command(commands, name, **texts):
    """Returns the parser of the subcommand of that name, with its help texts,
    run by the main of the module of that name."""
    parser = commands.add_parser(name, **texts)
    parser.set_defaults(func=subcommand(name))
    return parser


def add_files(parser):
    """Adds the answer files and --program to a subcommand that runs transit on them."""
    parser.add_argument("files", nargs="+", metavar="FILE")
    add_program(parser)


def add_observation(parser, sites_required=True, sites_help="give it twice, site 1 first",
                    date_help="the date YYYY-MM-DD, 1600 to 2200 (UTC; UT1 outside the Earth-orientation "
                              "table); the sidereal time is for its 0h"):
    """Adds the body, the date and the sites (two, unless sites_help says
    otherwise) to a subcommand."""
    parser.add_argument("--body", required=True, type=inputs.parse_body, help="venus or mercury")
    parser.add_argument("--date", required=True, type=inputs.parse_date, help=date_help)
    parser.add_argument("--site", required=sites_required, action="append", type=inputs.parse_site,
                        metavar="NAME,LAT,LON,HEIGHT",
                        help="a site: name, geodetic latitude and longitude in degrees (east positive), "
                             "height in metres; " + sites_help)


def seconds(text):
    """Returns a positive number of seconds; fails with one line otherwise."""
    value = inputs.parse_number(text, "number of seconds")
    if value <= 0:
        raise UserError("bad number of seconds %r: give more than 0" % text)
    return value


def add_measure(commands):
    """Adds the measure subcommand."""
    measure = add_command(
        commands, "measure", help="measure the planet's position on the disc in photographs",
        description="Finds the Sun's limb and the planet's disc in each picture (PNG, JPEG, TIFF or FITS) and "
                    "writes one CSV row a picture: x east and y north in solar radii at the Sun seen from the "
                    "site at the picture's instant, with the pixel measurements. The stored values are turned "
                    "into linear light first (the tone column says by which curve), and the pixel columns are in "
                    "the picture as a viewer shows it, its EXIF Orientation applied (the exif_orientation "
                    "column). Refraction is taken out (by the Sun's altitude, the vertical's direction and the "
                    "air), then an elliptical limb (a screen or camera off the axis) is made a circle; a limb of "
                    "axis ratio below 0.95 is refused. A picture that cannot be measured, or whose position lies "
                    "far from the predicted one, is named on standard error with the likeliest cause (a mirror, "
                    "the clock, the date, the body) and gets no row; exit code 1 then. The -o file is replaced "
                    "only when some picture was measured. The columns: " + ",".join(picture_rows.COLUMNS) + ".")
    measure.add_argument("images", nargs="+", metavar="IMAGE")
    measure.add_argument("--body", required=True, type=inputs.parse_body, help="venus or mercury")
    measure.add_argument("--site", required=True, type=inputs.parse_site, metavar="NAME,LAT,LON,HEIGHT",
                         help="where the pictures were taken: name, geodetic latitude and longitude in degrees "
                              "(east positive), height in metres")
    measure.add_argument("--date", type=inputs.parse_date, metavar="YYYY-MM-DD", help="the UTC date of the --time values")
    measure.add_argument("--time", action="append", type=clock.parse_picture_time, metavar="HH:MM:SS",
                         help="the UTC time of an image, once per image in their order (else the file's own)")
    measure.add_argument("--utc-offset", type=parse_offset, metavar="HOURS",
                         help="the hours the camera's clock was ahead of UTC, for EXIF times without an offset "
                              "(a picture whose EXIF offset differs is refused)")
    measure.add_argument("--tone", type=parse_tone, metavar="srgb|linear|GAMMA",
                         help="how the stored values encode light, for every image: the sRGB curve, linear, or a "
                              "power law of that gamma (e.g. 2.2); default: the file's ICC profile or EXIF colour "
                              "space, else sRGB for 8-bit files and linear for 16-bit and floating-point files "
                              "and FITS")
    measure.add_argument("--orient", type=parse_orient, default="north", metavar="north|zenith|ANGLE|track",
                         help="image up: north (default), the zenith, a position angle in degrees from north "
                              "through east, or found from the track of three or more pictures")
    measure.add_argument("--mirror", action="store_true", help="the pictures show east to the right")
    measure.add_argument("--no-check", action="store_true",
                         help="keep a picture whose position lies more than 0.02 solar radii (about 20\") from "
                              "the predicted one, with a note, instead of refusing it")
    measure.add_argument("--pressure", type=parse_pressure, metavar="HPA",
                         help="the air's pressure for the refraction that is taken out (default: the standard "
                              "atmosphere at the site's height); 0 takes none out (a picture from space)")
    measure.add_argument("--temperature", type=parse_temperature, default=10.0, metavar="C",
                         help="the air's temperature in degrees C for the refraction (default 10)")
    measure.add_argument("-o", "--output", metavar="POSITIONS.csv", help="write the CSV to the file")
    measure.add_argument("--show", metavar="DIR", help="write a PNG per picture with what was found, or why it was refused")


def add_predict(commands):
    """Adds the predict subcommand."""
    predict = add_command(
        commands, "predict", help="each site's own view of the planet on the disc at given times",
        description="Prints, for each site and time, the planet's position x east and y north in solar radii "
                    "of the Sun seen from that site at that instant (the frame in which measure writes a "
                    "picture's position, so that pictures can be set beside it), the Sun's geometric altitude "
                    "and the position angle of the zenith at the Sun (degrees from north through east: the turn "
                    "of a levelled camera's picture, as measure --orient zenith takes it). A table, or CSV "
                    "with --csv in measure's column names. A note on standard error for a Sun below the "
                    "horizon or a planet off the disc. answers --predict writes the answer file's one frame "
                    "(the geocentric Sun's) instead.",
        epilog=EPILOG_ACCURACY)
    add_observation(predict, sites_help="as many as wanted",
                    date_help="the date YYYY-MM-DD of the clock times, either UTC date of the transit (UT1 "
                              "outside the Earth-orientation table)")
    predict.add_argument("--time", required=True, action="append", type=clock.parse_answer_time, metavar="HH:MM:SS",
                         help="a UTC time (hours 24 to 47: the next day); as many as wanted")
    predict.add_argument("--csv", action="store_true", help="write CSV instead of the table")


def add_ephemeris(parser):
    """Adds --ephemeris to a subcommand that computes contacts."""
    parser.add_argument("--ephemeris", metavar="FILE.bsp",
                        help="a JPL ephemeris file for the Sun and the planet instead of the built-in series "
                             "(needs python3-jplephem): the contact times to about a second")


def add_contacts(commands):
    """Adds the contacts subcommand."""
    contacts = add_command(
        commands, "contacts", help="predict the four contact times of the transit at each site",
        description="For each --site, the UTC times of the first to the fourth contact (T1 and T4 the planet's "
                    "disc touching the Sun's from outside, T2 and T3 from inside), counted from 0h of --date "
                    "with hours 24 to 47 for the next day, with the planet's position angle on the limb from "
                    "north through east and the Sun's geometric altitude; a contact with the Sun below the "
                    "horizon (its centre below -50') is marked. With --csv one row a site and contact: "
                    "site,latitude,longitude,height,contact,time,position_angle_deg,sun_altitude_deg,visible.",
        epilog="The built-in planet series errs by up to about 5\" for Venus and 3\" for Mercury on the "
               "sky: a contact moves by the time the planet takes to cross that, about 75 s for Venus in 2012 and "
               "45 s for Mercury in 2016; the text states it. With a JPL file through --ephemeris, about a second.")
    add_observation(contacts, sites_help="give it once for each site")
    contacts.add_argument("--csv", action="store_true", help="write CSV rows instead of the text")
    add_ephemeris(contacts)


def bias_kinds(text):
    """Returns the contact kinds that get a fitted bias: none or inner (T2
    and T3, the black drop). The outer contacts get none: the offsets along
    and across the track and the Sun's radius already take a constant of
    each kind."""
    kinds = {"none": (), "inner": ("T2", "T3")}
    if text.strip().lower() not in kinds:
        raise UserError("bad --bias %r: give none or inner" % text)
    return kinds[text.strip().lower()]


def add_timings(commands):
    """Adds the timings subcommand."""
    timings = add_command(
        commands, "timings", help="fit the astronomical unit to the contact times of many observers",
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
    timings.add_argument("--body", required=True, type=inputs.parse_body, help="venus or mercury")
    timings.add_argument("--date", required=True, type=inputs.parse_date,
                         help="the UTC date YYYY-MM-DD whose 0h the times count from (the transit's first date)")
    timings.add_argument("-o", "--output", metavar="DIR", default="timings",
                         help="the folder to write (default: timings)")
    timings.add_argument("--bias", type=bias_kinds, default=("T2", "T3"), metavar="none|inner",
                         help="fit a bias of T2 and of T3, the black drop (inner, the default), or none")
    add_ephemeris(timings)


def add_answers(commands):
    """Adds the answers subcommand."""
    answers = add_command(
        commands, "answers", help="write the answer file for a date and two sites",
        description="Writes an answer file for transit: the twelve one-time answers computed for the first "
                    "time given (the Sun's apparent place of date, semidiameter and distance, the Greenwich "
                    "apparent sidereal time at 0h UTC, the planet's distance from the Sun, each site's geocentric "
                    "distance in Earth radii of %s km and geocentric latitude), then for each time the time "
                    "line and the four disc positions in solar radii, east and north. A legend on standard error "
                    "names each line." % EARTH_RADIUS_KM,
        epilog=EPILOG_SOLAR_RADIUS + " " + EPILOG_ACCURACY)
    add_observation(answers, sites_required=False)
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
                              "more than 0.02 solar radii from it), with a note, instead of refusing it (exit 1)")
    answers.add_argument("-o", "--output", metavar="FILE", help="write the answers to FILE (default: standard output)")


def add_check(commands):
    """Adds the check subcommand."""
    check = add_command(
        commands, "check", help="show which question took each line of an answer file",
        description="Runs transit on each answer file and shows, line by line, which question took the line "
                    "and whether it was refused, the measurements the file makes, and where it ends inside one. "
                    "Exit code 1 when an answer was refused, a file ends too early or the program "
                    "stopped with a fault. - is standard input.")
    add_files(check)


def add_summary(commands):
    """Adds the summary subcommand."""
    summary = add_command(
        commands, "summary", help="tabulate the measurements of answer files with the mean AU",
        description="Runs transit on each answer file and prints a table, one row a measurement (the answers "
                    "taken and the results printed), then the mean AU with its standard deviation and the "
                    "standard error of the mean in Earth radii (%s km) and km, the parallax that the mean "
                    "gives and its difference from the IAU value %.6f\". A measurement with a refused answer "
                    "or after one (its lines may be shifted), one that the file ends before or inside, and one "
                    "without a readable result are listed, with why, and left out of the mean. Several files "
                    "give one table each and a line over all of them; - is standard input. Exit code 1 when a "
                    "measurement is left out or a run stopped with a fault." % (EARTH_RADIUS_KM, IAU_PARALLAX))
    summary.add_argument("--csv", action="store_true", help="write one CSV row a measurement instead")
    add_files(summary)


def add_plot(commands):
    """Adds the plot subcommand."""
    plot = add_command(
        commands, "plot", help="draw the planet's tracks across the solar disc",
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
        epilog=EPILOG_SOLAR_RADIUS + " " + EPILOG_ACCURACY)
    add_observation(plot)
    plot.add_argument("--file", metavar="FILE", help="an answer file whose positions are marked (- for "
                                                     "standard input)")
    plot.add_argument("-o", "--output", required=True, metavar="FILE.png|FILE.svg", help="the picture to write")
    add_program(plot)


def add_campaign(commands):
    """Adds the campaign subcommand."""
    campaign = add_command(
        commands, "campaign", help="combine the positions of many sites into one AU with its uncertainty",
        description="Fits a track to each site's measured positions (x east, y north in each picture's own "
                    "frame, solar radii), sets aside positions more than four robust standard deviations off "
                    "their track, sets aside by name a site whose positions do not follow its prediction (most of "
                    "them beyond measure's limit of 0.02 solar radii, or its track's rms far above the other sites'), "
                    "with the likeliest cause: mirrored, the clock off by whole or half hours, another site's names "
                    "or coordinates, the other body or date; pairs every two sites at the common whole multiples of --every minutes inside "
                    "both sites' spans, runs transit once on each pair's answer file and combines the pairs in a "
                    "weighted mean with its standard error (the one propagated from the tracks, scaled by the "
                    "Birge ratio when the pairs disagree more than that allows), and beside it the AU corrected "
                    "for the method's own error, from the same run on each pair's predicted positions. Writes "
                    "DIR/results.csv, DIR/summary.json, DIR/summary.txt, DIR/report.html and each pair's answer "
                    "file and output in DIR/pairs, the folder replaced whole at the end. "
                    "Exit code 1 when a pair's run ended in a fault (the other pairs are combined); a site set aside "
                    "is reported and leaves the exit code 0.")
    campaign.add_argument("files", nargs="+", metavar="POSITIONS.csv",
                          help="rows with at least site,latitude,longitude,height,time,x,y")
    campaign.add_argument("--body", required=True, type=inputs.parse_body, help="venus or mercury")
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
    add_program(campaign)


def build_parser():
    """Returns the argument parser with its subcommands."""
    parser = Parser(prog="transit-kit", description="Prepares, checks, summarizes, draws and measures what the "
                    "transit program evaluates: the solar parallax from a transit of Venus or Mercury seen from "
                    "two sites, or from many.",
                    epilog="Exit codes: 0 success, 1 a problem found, a fault in a run or a picture not measured, "
                           "2 a usage error, 3 a fault of transit-kit itself (please report it), 130 interrupted.")
    parser.add_argument("--version", action="version", version="transit-kit " + __version__)
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", parser_class=Parser)

    add_answers(commands)
    add_check(commands)
    add_summary(commands)
    add_plot(commands)
    add_campaign(commands)
    add_measure(commands)
    add_predict(commands)
    add_contacts(commands)
    add_timings(commands)
    return parser


def partners(text):
    """Returns "all" or the number of partners a site keeps (a whole number
    above 0); fails with a usage error otherwise."""
    if text.strip().lower() == "all":
        return "all"
    if not text.strip().isdigit() or int(text) < 1:
        raise argparse.ArgumentTypeError("give all or a whole number of partners above 0, not %r" % text)
    return int(text)


def run(args):
    """Runs the parsed command; returns its exit code. Fails with one line
    when a library it needs is missing."""
    try:
        return args.func(args)
    except ImportError as error:
        line = missing_library(error)
        if line is None:
            raise
        raise UserError(line) from None


def main(args=None):
    """Runs transit-kit with the arguments (default: the command line);
    returns the exit code. A user error is one line on standard error."""
    for stream in (sys.stdout, sys.stderr):
        if hasattr(stream, "reconfigure"):
            stream.reconfigure(errors="backslashreplace")
    parser = build_parser()
    try:
        parsed = parser.parse_args(protect_measured(sys.argv[1:] if args is None else args))
        if parsed.command is None:
            parser.print_help(sys.stderr)
            return 2
        if getattr(parsed, "measured", None):
            parsed.measured = [measured(values) for values in parsed.measured]
        return run(parsed)
    except UserError as error:
        sys.stderr.write("transit-kit: error: %s\n" % error)
        return 2
    except KeyboardInterrupt:
        sys.stderr.write("transit-kit: interrupted\n")
        return 130
    except BrokenPipeError:
        # The reader has gone (as with "| head"): nothing more to say.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 0
    except Exception as error:  # a fault of the kit itself: still one line
        sys.stderr.write(internal_error(error) + "\n")
        return 3


def internal_error(error):
    """Returns the one line that reports a fault of the kit: the exception's
    type and text and the innermost frame of the kit's own code."""
    package = os.path.dirname(os.path.abspath(__file__)) + os.sep
    frames = [f for f in traceback.extract_tb(error.__traceback__)
              if os.path.abspath(f.filename).startswith(package)]
    where = " in %s:%d, %s()" % (os.path.relpath(os.path.abspath(frames[-1].filename), package).replace(os.sep, "/"),
                                 frames[-1].lineno, frames[-1].name) if frames else ""
    text = " ".join(str(error).split())
    if len(text) > 160:
        text = text[:150] + "... (%d characters)" % len(text)
    return "transit-kit: internal error%s: %s%s (a fault of transit-kit: please report it)" % (
        where, type(error).__name__, ": " + text if text else "")
