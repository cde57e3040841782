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
    transit-kit plan --body mercury --date 2032-11-13 --site "Christchurch,-43.53,172.64,10,Pacific/Auckland" ... -o plan
    transit-kit serve campaign-2012 --body venus --date 2012-06-05 [--host 0.0.0.0] [--port 8000]

Exit codes: 0 success; 1 a problem found in a file, a run ended in a fault,
measure could not measure a picture or an output could not be written; 2 a
usage error (a bad argument, a missing file, program or library, an output
folder that holds what the kit did not write); 3 a fault of transit-kit
itself (a bug), reported in one line with where it came; 130 interrupted.
"""

import importlib
import os
import re
import sys
import traceback

from . import __version__, arguments, inputs
from .errors import UserError, WriteError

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
    "flask": "python3-flask",
    "werkzeug": "python3-flask",
    "waitress": "python3-waitress",
    "skyfield": "python3-skyfield, whose table of Delta T the dates outside the Earth-orientation table need",
}


def missing_library(error):
    """Returns the line that names the library an ImportError misses and the
    Debian package to install; None when it is no library of PACKAGES."""
    library = (error.name or "").split(".")[0]
    if library not in PACKAGES:
        return None
    return "%s is not installed (%s): install %s" % (library, error, PACKAGES[library])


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


# A value after --time that argparse would take for an option: a minus and
# no letter or second minus after it (-01:00:00, -1:00).
MINUS_VALUE = re.compile(r"-[^-A-Za-z]")


def protect_times(args):
    """Returns the arguments with a value after each --time that begins with
    a minus joined to it (--time=-01:00:00), so that the time's own parser
    says what is wrong with it; argparse would say "expected one argument"."""
    joined, index = [], 0
    while index < len(args):
        arg = args[index]
        if len(arg) >= 4 and "--time".startswith(arg) and index + 1 < len(args) \
                and MINUS_VALUE.match(args[index + 1]):
            joined.append(arg + "=" + args[index + 1])
            index += 2
        else:
            joined.append(arg)
            index += 1
    return joined


class GuardedOutput:
    """Standard output during a run: a write or flush that fails (a full
    disc, a device gone, no standard output at all) becomes one WriteError;
    a reader that has gone stays a BrokenPipeError (see main)."""

    def __init__(self, stream):
        self.stream = stream

    def write(self, text):
        """Writes the text; returns what the stream's write returns."""
        if self.stream is None:
            raise WriteError("cannot write standard output: it is closed")
        try:
            return self.stream.write(text)
        except BrokenPipeError:
            raise
        except OSError as error:
            raise WriteError("cannot write standard output: %s" % (error.strerror or error)) from None

    def flush(self):
        """Flushes the stream; returns nothing."""
        if self.stream is None:
            return
        try:
            self.stream.flush()
        except BrokenPipeError:
            raise
        except OSError as error:
            raise WriteError("cannot write standard output: %s" % (error.strerror or error)) from None

    def __getattr__(self, name):
        return getattr(self.stream, name)


def discard_output():
    """Points standard output at /dev/null, so that what is left in its
    buffer cannot fail again when the interpreter flushes it at exit;
    returns nothing (a stream with no file descriptor is left as it is)."""
    try:
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
    except (OSError, ValueError, AttributeError):
        pass


# The subcommands in the order --help lists them: the name, the module that
# adds its parser (add_parser) and runs it (main), and its help line. Only
# the module of the subcommand given is imported (see PACKAGES).
COMMANDS = (
    ("answers", "answers",
     "write the answer file for a date and two sites"),
    ("check", "check",
     "show which question took each line of an answer file"),
    ("summary", "summary",
     "tabulate the measurements of answer files with the mean AU"),
    ("plot", "plot",
     "draw the planet's tracks across the solar disc"),
    ("campaign", "campaign.campaign",
     "combine the positions of many sites into one AU with its uncertainty"),
    ("measure", "measure.measure",
     "measure the planet's position on the disc in photographs"),
    ("predict", "predict",
     "each site's own view of the planet on the disc at given times"),
    ("contacts", "timings.contact_times",
     "predict the four contact times of the transit at each site"),
    ("timings", "timings.timings",
     "fit the astronomical unit to the contact times of many observers"),
    ("plan", "plan",
     "plan a transit for a network of sites: local times, visible windows, a sheet, the AU's forecast"),
    ("serve", "serve.serve",
     "serve the campaign's site: observers send timings and pictures, the result grows"),
)


def chosen_command(args):
    """Returns the subcommand the arguments name, the first that is no
    option; None when they name none."""
    return next((arg for arg in args if not arg.startswith("-")), None)


def command_module(name):
    """Returns the module of the subcommand of that name."""
    path = next(module for command, module, _ in COMMANDS if command == name)
    return importlib.import_module("." + path, __package__)


def build_parser(chosen=None):
    """Returns the argument parser with its subcommands, the chosen one with
    its own arguments (from its module, imported only then) and the others
    with their help lines alone."""
    parser = arguments.Parser(
        prog="transit-kit", description="Prepares, checks, summarizes, draws and measures what the "
        "transit program evaluates: the solar parallax from a transit of Venus or Mercury seen from "
        "two sites, or from many.",
        epilog="Exit codes: 0 success, 1 a problem found, a fault in a run or a picture not measured, "
               "2 a usage error, 3 a fault of transit-kit itself (please report it), 130 interrupted.")
    parser.add_argument("--version", action="version", version="transit-kit " + __version__)
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", parser_class=arguments.Parser)
    for name, _, help in COMMANDS:
        if name == chosen:
            module = command_module(name)
            module.add_parser(commands, help).set_defaults(func=module.main)
        else:
            commands.add_parser(name, help=help)
    return parser


def main(args=None):
    """Runs transit-kit with the arguments (default: the command line);
    returns the exit code. A user error is one line on standard error."""
    for stream in (sys.stdout, sys.stderr):
        if hasattr(stream, "reconfigure"):
            stream.reconfigure(errors="backslashreplace")
    args = protect_times(protect_measured(sys.argv[1:] if args is None else args))
    output = sys.stdout
    sys.stdout = GuardedOutput(output)
    try:
        return run(args)
    finally:
        # After a run that failed otherwise, what it printed goes or is
        # dropped now: the interpreter's own flush would fail at exit with
        # "Exception ignored".
        try:
            sys.stdout.flush()
        except (OSError, WriteError):
            discard_output()
        sys.stdout = output


def run(args):
    """Runs the subcommand the arguments name, its standard output flushed
    here so that a failure to write it is reported too; returns the exit
    code."""
    try:
        parser = build_parser(chosen_command(args))
        parsed = parser.parse_args(args)
        if parsed.command is None:
            parser.print_help(sys.stderr)
            return 2
        code = parsed.func(parsed)
        sys.stdout.flush()
        return code
    except WriteError as error:
        # A full disc or standard output: the run ended without its output.
        discard_output()
        sys.stderr.write("transit-kit: error: %s\n" % error)
        return 1
    except UserError as error:
        sys.stderr.write("transit-kit: error: %s\n" % error)
        return 2
    except ImportError as error:
        # A library the subcommand needs, missing when its module or a part
        # of it imported only when needed is loaded: one line, a usage error.
        line = missing_library(error)
        if line is None:
            sys.stderr.write(internal_error(error) + "\n")
            return 3
        sys.stderr.write("transit-kit: error: %s\n" % line)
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
