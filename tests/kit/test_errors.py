"""Every user error is one line on standard error and exit code 2; the real
launcher starts the kit, and says so in one line when astropy is missing."""

import importlib
import os
import re
import subprocess

import pytest

from conftest import EXAMPLES, LAUNCHER, ROOT

SITE1, SITE2 = "Hammerfest,70.663,23.682,0", "Cape Town,-33.925,18.424,0"
ANSWERS = ["answers", "--date", "2004-06-08", "--time", "08:00:00", "--predict"]
PLOT = ["plot", "--body", "venus", "--date", "2004-06-08", "--site", SITE1, "--site", SITE2]
EXAMPLE = os.path.join(EXAMPLES, "venus-2004.txt")


@pytest.mark.parametrize("arguments, message", [
    (ANSWERS + ["--body", "pluto", "--site", SITE1, "--site", SITE2], "unknown body 'pluto'"),
    (["answers", "--body", "venus", "--date", "2004-6-8", "--site", SITE1, "--site", SITE2, "--time", "08:00:00"],
     "bad date '2004-6-8'"),
    (["answers", "--body", "venus", "--date", "2004-02-30", "--site", SITE1, "--site", SITE2, "--time", "08:00:00"],
     "no such day"),
    (["answers", "--body", "venus", "--date", "1599-12-31", "--site", SITE1, "--site", SITE2, "--time", "08:00:00"],
     "outside 1600 to 2200"),
    (["answers", "--body", "venus", "--date", "2004-06-08", "--site", SITE1, "--site", SITE2, "--time", "8:00"],
     "bad time '8:00'"),
    (ANSWERS + ["--body", "venus", "--site", "North,90.5,0,0", "--site", SITE2], "beyond 90 degrees"),
    (ANSWERS + ["--body", "venus", "--site", "Nowhere,12", "--site", SITE2], "bad site 'Nowhere,12'"),
    (ANSWERS + ["--body", "venus", "--site", "Up,12,13,2e5", "--site", SITE2],
     "height 2e5 of Up is not metres above the WGS84 ellipsoid"),
    (ANSWERS + ["--body", "venus", "--site", "Here,north,13,0", "--site", SITE2], "bad latitude of Here 'north'"),
    (ANSWERS + ["--body", "venus", "--site", SITE1], "give exactly two --site"),
    # Numbers that Python reads but the program refuses with the bell.
    (["answers", "--body", "venus", "--date", "2004-06-08", "--site", SITE1, "--site", SITE2,
      "--measured", "08:00:00", "0.1", "1_0", "0.1", "0.2"], "bad y1 '1_0': not a number"),
    (ANSWERS + ["--body", "venus", "--site", "Here,\uff14\uff15,13,0", "--site", SITE2], "bad latitude of Here"),
    (ANSWERS + ["--body", "venus", "--site", SITE1, "--site", SITE2, "-o", "/nonexistent/a.txt"],
     "cannot write /nonexistent/a.txt"),
    (["answers", "--body", "venus"], "the following arguments are required: --date"),
    (["check", "/nonexistent/answers.txt", "--program", "PROGRAM"], "cannot read /nonexistent/answers.txt"),
    (["check", EXAMPLE, "--program", "/nonexistent/transit"], "program /nonexistent/transit is missing"),
    (["summary", "/nonexistent/answers.txt", "--program", "PROGRAM"], "cannot read /nonexistent/answers.txt"),
    (["check", "-", "-", "--program", "PROGRAM"], "standard input (-) can be given once only"),
    (["check", "/dev/zero", "--program", "PROGRAM"], "/dev/zero is larger than 256 MB"),
    (["summary", EXAMPLE, "--program", EXAMPLES], "cannot be run"),
    (["summary", EXAMPLE, "--program", "/bin/true"], "does not answer like the transit program"),
    (PLOT + ["-o", "tracks.jpg"], "must end in .png or .svg"),
    (PLOT + ["--file", "/nonexistent/answers.txt", "--program", "PROGRAM", "-o", "tracks.png"], "cannot read /nonexistent/answers.txt"),
    (["plot", "--body", "venus", "--date", "2004-06-08", "--site", SITE1, "--site", SITE2], "required: -o"),
    (["frobnicate"], "invalid choice: 'frobnicate'"),
])
def test_user_errors(kit, program, arguments, message):
    arguments = [program if a == "PROGRAM" else a for a in arguments]
    code, out, err = kit(*arguments)
    assert (code, out) == (2, "")
    assert err.startswith("transit-kit: error: ") and err.count("\n") == 1 and message in err, err


@pytest.mark.parametrize("arguments, message", [
    (["predict", "--body", "venus", "--date", "2012-06-06", "--site", SITE1, "--time", "-01:00:00"],
     "bad time '-01:00:00': give it as HH:MM:SS (UTC), hours 00 to 47"),
    (["answers", "--body", "venus", "--date", "2004-06-08", "--site", SITE1, "--site", SITE2, "--predict",
      "--ti", "-8:00"], "bad time '-8:00'"),
    (["measure", EXAMPLE, "--body", "venus", "--site", SITE1, "--date", "2004-06-08", "--time", "-07:00:00"],
     "bad time '-07:00:00': give it as HH:MM:SS or HH:MM:SS.ss"),
    # A time forgotten before the next option is still argparse's to say.
    (["predict", "--body", "venus", "--date", "2012-06-06", "--time", "--site", SITE1],
     "argument --time: expected one argument"),
])
def test_a_minus_after_time_is_a_bad_time(kit, arguments, message):
    code, out, err = kit(*arguments)
    assert (code, out) == (2, "")
    assert err.startswith("transit-kit: error: ") and err.count("\n") == 1 and message in err, err


@pytest.mark.parametrize("kind, make, what", [
    ("fifo", os.mkfifo, "a FIFO (named pipe), not a file"),
    ("folder", os.mkdir, "a folder, not a file"),
    ("device", None, "a device, not a file"),
    ("missing", None, "no such file"),
])
def test_an_ephemeris_that_is_no_file_says_what_it_is(kit, tmp_path, kind, make, what):
    path = "/dev/zero" if kind == "device" else str(tmp_path / "de440.bsp")
    if make:
        make(path)
    # A FIFO is never opened: with no writer that would wait for ever.
    code, out, err = kit("contacts", "--body", "venus", "--date", "2012-06-05", "--site", SITE1, "--ephemeris", path)
    assert (code, out, err) == (2, "", "transit-kit: error: cannot read the ephemeris %s: %s\n" % (path, what))


FULL = "transit-kit: error: cannot write standard output: No space left on device"


@pytest.fixture(scope="module")
def printing(tmp_path_factory, program):
    """The command lines of every subcommand that prints, with their inputs
    made in a folder of their own: {name: arguments}."""
    from test_campaign import GOOD
    from test_measure import SITE, small_pictures
    folder = tmp_path_factory.mktemp("printing")
    (folder / "positions.csv").write_text(GOOD)
    subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "tools", "make_timings.py"), "--sites", "12",
                    "-o", str(folder / "timings.csv")], check=True, capture_output=True)
    pictures = small_pictures(folder, [0, 10])
    sites = ["--site", SITE1, "--site", SITE2]
    return {
        "answers": ["answers", "--body", "venus", "--date", "2004-06-08", *sites, "--time", "08:00:00", "--predict"],
        "check": ["check", EXAMPLE, "--program", program],
        "summary": ["summary", EXAMPLE, "--program", program],
        "predict": ["predict", "--body", "venus", "--date", "2012-06-06", "--site", SITE1, "--time", "01:30:00"],
        "contacts": ["contacts", "--body", "venus", "--date", "2012-06-05", "--site", SITE1, "--csv"],
        "campaign": ["campaign", str(folder / "positions.csv"), "--body", "venus", "--date", "2012-06-06",
                     "--program", program, "-o", str(folder / "campaign")],
        "timings": ["timings", str(folder / "timings.csv"), "--body", "venus", "--date", "2012-06-05",
                    "-o", str(folder / "timings")],
        "measure": ["measure", *pictures, *SITE],
    }


@pytest.mark.parametrize("command", ["answers", "check", "summary", "predict", "contacts", "campaign", "timings",
                                     "measure"])
def test_a_full_standard_output_is_one_line_and_exit_1(printing, command):
    with open("/dev/full", "w") as full:
        result = subprocess.run([LAUNCHER, *printing[command]], stdout=full, stderr=subprocess.PIPE, text=True,
                                timeout=300)
    # Notes on standard error (answers' legend) may come first; the run's end is the one line.
    assert (result.returncode, result.stderr.splitlines()[-1]) == (1, FULL), result.stderr
    assert result.stderr.count("transit-kit: error:") == 1
    assert "Traceback" not in result.stderr and "Exception ignored" not in result.stderr


def test_a_closed_standard_output_or_a_full_file_is_one_line(program, tmp_path):
    result = subprocess.run([LAUNCHER, "check", EXAMPLE, "--program", program], stderr=subprocess.PIPE, text=True,
                            pass_fds=(), preexec_fn=lambda: os.close(1), timeout=120)
    assert (result.returncode, result.stderr) == (1, "transit-kit: error: cannot write standard output: it is "
                                                     "closed\n")
    result = launch(*ANSWERS, "--body", "venus", "--site", SITE1, "--site", SITE2, "-o", "/dev/full")
    assert (result.returncode, result.stderr) == (1, "transit-kit: error: cannot write /dev/full: No space left on "
                                                     "device\n")


def test_program_missing_from_path(kit, monkeypatch):
    monkeypatch.setenv("PATH", "/nonexistent")
    code, _, err = kit("check", EXAMPLE)
    assert code == 2 and "transit is not on PATH: install it or give it with --program" in err


def launch(*arguments, env=None):
    return subprocess.run([LAUNCHER, *arguments], capture_output=True, text=True, env=env, timeout=120)


def test_launcher_version_and_help():
    result = launch("--version")
    assert (result.returncode, result.stdout) == (0, "transit-kit 1.0\n")
    for command in ("answers", "check", "summary", "plot"):
        result = launch(command, "--help")
        assert result.returncode == 0 and result.stdout.startswith("usage: transit-kit " + command)
    assert "695,700 km" in launch("answers", "--help").stdout


def hide(folder, *libraries):
    """Returns the environment in which importing each library fails as a missing one does."""
    for library in libraries:
        (folder / library).mkdir()
        (folder / library / "__init__.py").write_text(
            "raise ModuleNotFoundError(\"No module named '%s'\", name=%r)\n" % (library, library))
    return dict(os.environ, PYTHONPATH=str(folder))


@pytest.mark.parametrize("library, arguments, package", [
    ("astropy", ANSWERS + ["--body", "venus", "--site", SITE1, "--site", SITE2], "python3-astropy and python3-numpy"),
    ("matplotlib", PLOT + ["-o", "tracks.png"], "python3-matplotlib"),
])
def test_launcher_without_a_library(tmp_path, library, arguments, package):
    result = launch(*arguments, env=hide(tmp_path, library))
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr == ("transit-kit: error: %s is not installed (No module named '%s'): install %s\n"
                             % (library, library, package))


def test_check_and_summary_need_neither_astropy_nor_matplotlib(tmp_path, program):
    environment = hide(tmp_path, "astropy", "matplotlib")
    for command in ("check", "summary"):
        assert launch(command, EXAMPLE, "--program", program, env=environment).returncode == 0


def test_launcher_runs_the_program(program):
    result = launch("summary", EXAMPLE, "--program", program)
    assert result.returncode == 0 and "parallax from the mean AU: 8.800\"" in result.stdout


def test_version_matches_the_project():
    expected = os.environ.get("TRANSIT_VERSION")
    if expected is None:
        pytest.skip("TRANSIT_VERSION is set by CTest")
    from transit_kit import __version__
    assert __version__ == expected


def broken(*arguments, **keywords):
    return {}["missing"]


@pytest.mark.parametrize("module, name, command, where", [
    ("transit_kit.runner", "parse_run", ["summary", EXAMPLE], r"runner\.py:\d+, run_bytes"),
    # A module in one of the kit's folders is named with its folder.
    ("transit_kit.measure.measure", "load_picture",
     ["measure", EXAMPLE, "--body", "venus", "--site", "Oslo,59.9,10.7,0", "--time", "07:00:00", "--date",
      "2004-06-08"], r"measure/measure\.py:\d+, measure_one"),
])
def test_a_fault_of_the_kit_is_one_line_with_its_place(kit, program, monkeypatch, module, name, command, where):
    monkeypatch.setattr(importlib.import_module(module), name, broken)
    code, out, err = kit(*command, "--program", program) if command[0] == "summary" else kit(*command)
    assert (code, out, err.count("\n")) == (3, "", 1)
    # The innermost frame of the kit, not the test's replacement.
    assert re.fullmatch(r"transit-kit: internal error in %s\(\): KeyError: 'missing' "
                        r"\(a fault of transit-kit: please report it\)\n" % where, err), err
