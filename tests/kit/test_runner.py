"""The one place that runs the program: in an empty folder of its own, so
that a start text (travolen.txt) where the kit runs or where the campaign
keeps its pairs is never shown, and a run that does not end is one run's
failure with one message."""

import os

import pytest

from conftest import EXAMPLES
from transit_kit import runner
from transit_kit.campaign import site_pairs
from transit_kit.errors import UserError

# A transit that says when it can see a start text in its folder, or never
# ends on an answer file whose first line is "sleep".
WRAPPER = """#!/bin/sh
if [ -e travolen.txt ]; then printf 'START TEXT SEEN\\n'; fi
input=$(cat)
case "$input" in sleep*) exec sleep 30;; esac
printf '%%s\\n' "$input" | exec %s
"""


@pytest.fixture
def wrapped(program, tmp_path):
    path = tmp_path / "transit"
    path.write_text(WRAPPER % program)
    path.chmod(0o755)
    return str(path)


@pytest.fixture
def start_text_folder(tmp_path):
    folder = tmp_path / "pairs"
    folder.mkdir()
    (folder / "travolen.txt").write_text("Willkommen\n")
    return folder


def test_a_start_text_beside_the_kit_or_the_pairs_is_not_shown(wrapped, start_text_folder, monkeypatch):
    data = open(os.path.join(EXAMPLES, "venus-2012.txt"), "rb").read()
    monkeypatch.chdir(start_text_folder)
    result = runner.execute(wrapped, data)
    assert result.returncode == 0 and b"START TEXT SEEN" not in result.stdout and b"Results" in result.stdout
    ran = site_pairs.run_one((wrapped, str(start_text_folder), "Perth+Tromso", data))
    out = (start_text_folder / "Perth+Tromso.out").read_bytes()
    assert b"START TEXT SEEN" not in out and not ran.fault and len(ran.rows) == 3


def test_a_run_that_does_not_end_fails_that_run(wrapped, tmp_path, monkeypatch):
    monkeypatch.setattr(runner, "TIMEOUT_SECONDS", 1)
    with pytest.raises(runner.NotEnded, match=r"^%s did not end within 1 seconds on mine\.txt$" % wrapped):
        runner.run_bytes(wrapped, b"sleep\n", "mine.txt")
    # One pair of a campaign: the reason is kept for the pair, nothing raised.
    assert site_pairs.run_one((wrapped, str(tmp_path), "A+B", b"sleep\n")) == \
        "the program did not end within 1 seconds"
    assert (tmp_path / "A+B.txt").read_bytes() == b"sleep\n"


def test_a_program_that_cannot_start_is_one_line(tmp_path):
    broken = tmp_path / "transit"
    broken.write_text("not a program\n")
    broken.chmod(0o755)
    with pytest.raises(UserError, match="^cannot run %s: " % broken):
        runner.execute(str(broken), b"")
