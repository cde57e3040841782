"""What the subcommands' command lines share: the parser that reports a
usage error in one line, the options that several subcommands take and the
texts of their help.

Each subcommand's module adds its own parser with `add_parser(commands,
help)` (see cli.COMMANDS), from these pieces:

    def add_parser(commands, help):
        parser = commands.add_parser("check", help=help, description="...")
        arguments.add_files(parser)
        return parser

It needs the standard library alone, as cli does.
"""

import argparse
import os
import stat

from . import inputs, tables, zones
from .constants import SUN_RADIUS_KM
from .errors import UserError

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


class Parser(argparse.ArgumentParser):
    """An argument parser that reports a usage error as one line, exit 2."""

    def error(self, message):
        """Raises the usage error as a UserError."""
        raise UserError("%s (see %s --help)" % (message, self.prog))


def add_program(parser):
    """Adds --program to a subcommand that runs transit."""
    parser.add_argument("--program", metavar="PATH",
                        help="the transit program to run (default: transit on PATH)")


def add_files(parser):
    """Adds the answer files and --program to a subcommand that runs transit on them."""
    parser.add_argument("files", nargs="+", metavar="FILE")
    add_program(parser)


def add_observation(parser, sites_required=True, sites_help="give it twice, site 1 first",
                    date_help="the date YYYY-MM-DD, 1600 to 2200 (UTC; UT1 outside the Earth-orientation "
                              "table); the sidereal time is for its 0h", zoned=False):
    """Adds the body, the date and the sites (two, unless sites_help says
    otherwise) to a subcommand; zoned sites (zones.ZonedSite) may end in a
    time zone."""
    add_body(parser)
    parser.add_argument("--date", required=True, type=inputs.parse_date, help=date_help)
    parser.add_argument("--site", required=sites_required, action="append",
                        type=zones.parse_site if zoned else inputs.parse_site,
                        metavar="NAME,LAT,LON,HEIGHT" + ("[,ZONE]" if zoned else ""),
                        help="a site: name, geodetic latitude and longitude in degrees (east positive), "
                             "height in metres" + (", and its time zone for the local times: an IANA name "
                                                   "(Pacific/Auckland) or an offset (+13:00)" if zoned else "")
                             + "; " + sites_help)


def add_body(parser):
    """Adds the required --body to a subcommand."""
    parser.add_argument("--body", required=True, type=inputs.parse_body, help="venus or mercury")


def add_ephemeris(parser):
    """Adds --ephemeris to a subcommand that computes contacts."""
    parser.add_argument("--ephemeris", metavar="FILE.bsp", type=ephemeris_file,
                        help="a JPL ephemeris file for the Sun and the planet instead of the built-in series "
                             "(needs python3-jplephem): the contact times to about a second")


def add_position_error(parser, default):
    """Adds --position-error: the standard uncertainty of x and of y of a
    position whose row has no position_error, default solar radii without."""
    parser.add_argument("--position-error", type=solar_radii, metavar="R",
                        help="the standard uncertainty in solar radii of x and of y of each position whose row "
                             "has no position_error column (default %g, measure's stated accuracy)" % default)


def solar_radii(text):
    """Returns a position error in solar radii, above 0 and below 1; fails
    with a usage error otherwise."""
    try:
        value = inputs.parse_number(text, "--position-error")
    except UserError:
        value = None
    if value is None or not 0 < value < 1:
        raise argparse.ArgumentTypeError("give solar radii above 0 and below 1, not %r" % text)
    return value


def ephemeris_file(path):
    """Returns the path of --ephemeris when it names a file; fails with one
    line saying what else it names (nothing, a folder, a FIFO, a device),
    found without opening it: a FIFO would wait for a writer."""
    kind = not_a_file(path)
    if kind:
        raise UserError("cannot read the ephemeris %s: %s" % (path, kind))
    return path


def not_a_file(path):
    """Returns what `path` names when that is not a regular file ("no such
    file", "a folder", ...), found by its status alone; None for a file."""
    try:
        mode = os.stat(path).st_mode
    except FileNotFoundError:
        return "no such file"
    except OSError as error:
        return error.strerror or str(error)
    if stat.S_ISREG(mode):
        return None
    return tables.kind_of(mode) + ", not a file"
