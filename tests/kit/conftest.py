"""Shared setup of the transit-kit tests: the kit's package on the path, the
program under test (TRANSIT_PROGRAM, as CTest passes it), a helper that
runs a subcommand in-process, and the arguments of a prediction."""

import os
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
KIT = os.path.join(ROOT, "kit")
LAUNCHER = os.path.join(KIT, "transit-kit")
EXAMPLES = os.path.join(ROOT, "examples")
sys.path.insert(0, KIT)

from transit_kit import cli  # noqa: E402


@pytest.fixture(scope="session")
def program():
    path = os.environ.get("TRANSIT_PROGRAM", os.path.join(ROOT, "build", "default", "transit"))
    assert os.access(path, os.X_OK), "the program %s is not built" % path
    return path


@pytest.fixture
def kit(capsys):
    """Runs transit-kit with the arguments; returns (exit code, stdout, stderr)."""
    def run(*args):
        code = cli.main([str(a) for a in args])
        captured = capsys.readouterr()
        return code, captured.out, captured.err
    return run


def answers_arguments(body, date, times, site1, site2):
    """The arguments of `answers --predict` for the times seen from two sites."""
    arguments = ["answers", "--body", body, "--date", date, "--site", site1, "--site", site2, "--predict"]
    for time in times:
        arguments += ["--time", time]
    return arguments


def page_screenshot(page, folder, width, height):
    """Returns the RGB pixels (height, width, 3) of the HTML page as Debian's
    chromium shows it headless, with every network request sent nowhere."""
    import numpy as np
    from PIL import Image
    shot = folder / "report.png"
    subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                    "--proxy-server=127.0.0.1:9", "--host-resolver-rules=MAP * ~NOTFOUND",
                    "--user-data-dir=%s" % (folder / "profile"), "--window-size=%d,%d" % (width, height),
                    "--screenshot=%s" % shot, page.as_uri()],
                   capture_output=True, timeout=120, check=False)
    return np.asarray(Image.open(shot).convert("RGB"))
