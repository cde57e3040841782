"""`check`: which question took each line, seen through the program's run."""

import io
import os
import re

import pytest

from conftest import EXAMPLES, ROOT
from transit_kit import runner

EXAMPLE = os.path.join(EXAMPLES, "venus-2004.txt")


def variant(tmp_path, edit):
    """Writes the example with its lines edited; returns the path."""
    lines = open(EXAMPLE).read().splitlines()
    path = tmp_path / "answers.txt"
    path.write_text("".join(line + "\n" for line in edit(lines)))
    return path


def rows(listing):
    """Returns {line number: (question, rest)} of the listing's numbered rows."""
    found = {}
    for line in listing.splitlines():
        match = re.match(r" *(\d+)  (.{48}) (.*)$", line)
        if match:
            found[int(match.group(1))] = (match.group(2).strip(), match.group(3))
    return found


def test_a_clean_file(kit, program):
    code, out, err = kit("check", EXAMPLE, "--program", program)
    assert (code, err) == (0, "")
    listing = rows(out)
    assert listing[3] == ("Angular radius of the Sun in arcminutes", "15.74954")
    assert listing[27] == ("measurement 3: y2", "-0.7355111")
    assert "measurement 2: time 08:50:00, x1 0.0384323, y1 -0.6916643, x2 0.0446045, y2 -0.6561052 " \
           "-> piS 8.8\", AU 23440 RE" in out
    assert "(input ended: the program ends)" in out and "problem" not in out


@pytest.mark.parametrize("edit, expected, text", [
    # A refused number rings, and the sidereal time goes to the radius question and is refused as well.
    (lambda lines: lines[:2] + ["15,7x"] + lines[3:],
     {3: ("Angular radius of the Sun in arcminutes", "15,7x   REFUSED (bell)"),
      4: ("Angular radius of the Sun in arcminutes", "17:06:51   REFUSED (bell)")},
     "problem: line 3 (Angular radius of the Sun in arcminutes) was refused"),
    # A missing line: measurement 1 lacks x2, and its y2 takes the next time.
    (lambda lines: lines[:15] + lines[16:],
     {16: ("measurement 1: x2", "-0.5774799"), 17: ("measurement 1: y2", "08:50:00   REFUSED (bell)")},
     "measurement 1: time 07:30:00, x1 0.3701703, y1 -0.6119930, x2 -0.5774799, y2 0.0384323"),
    # An extra line: the next time question takes a number, refuses it and is asked again.
    (lambda lines: lines[:15] + ["0.5"] + lines[15:],
     {16: ("measurement 1: x2", "0.5"),
      18: ("measurement 2: Time (UT in hh:mm:ss)", "-0.5774799   REFUSED (asked again)"),
      19: ("measurement 2: Time (UT in hh:mm:ss)", "08:50:00")},
     "problem: line 18 (measurement 2: Time (UT in hh:mm:ss)) was refused"),
    # A time with a letter O is asked again, and takes the next line, a number, which it refuses too.
    (lambda lines: lines[:12] + ["07:3O:00"] + lines[13:],
     {13: ("measurement 1: Time (UT in hh:mm:ss)", "07:3O:00   REFUSED (asked again)"),
      14: ("measurement 1: Time (UT in hh:mm:ss)", "0.3701703   REFUSED (asked again)")},
     "problem: line 13 (measurement 1: Time (UT in hh:mm:ss)) was refused"),
], ids=["refused number", "missing line", "extra line", "time with a letter"])
def test_a_shifted_file(kit, program, tmp_path, edit, expected, text):
    code, out, _ = kit("check", variant(tmp_path, edit), "--program", program)
    listing = rows(out)
    assert code == 1
    assert {number: listing[number] for number in expected} == expected
    assert text in out


def test_a_file_that_ends_inside_a_measurement(kit, program, tmp_path):
    path = variant(tmp_path, lambda lines: lines[:20])
    code, out, _ = kit("check", path, "--program", program)
    assert code == 1
    assert "   -  measurement 2: x2" in out and "(input ended: keeps 0.3793041)" in out
    assert "problem: the file ends in the middle of measurement 2: x2, y2 kept the remembered answers" in out


def test_a_file_without_measurements(kit, program, tmp_path):
    path = variant(tmp_path, lambda lines: lines[:12])
    code, out, _ = kit("check", path, "--program", program)
    assert code == 1
    assert "problem: the file ends before measurement 1: it ran on the remembered answers" in out


def test_a_fault_and_the_lines_it_left_unread(kit, program, tmp_path):
    # Site 2 at the place of site 1: the first measurement faults.
    path = variant(tmp_path, lambda lines: lines[:9] + lines[6:9] + lines[12:])
    code, out, _ = kit("check", path, "--program", program)
    assert code == 1
    assert "problem: the program stopped in measurement 1: invalid floating-point operation " \
           "(Exception ArithmeticInvalidOperation" in out
    assert "problem: lines 18 to 27 were not read" in out


def test_a_remembered_answer_that_does_not_convert_at_the_end(kit, program, tmp_path):
    path = tmp_path / "answers.txt"
    path.write_bytes(b"x\n")
    code, out, _ = kit("check", path, "--program", program)
    assert code == 1
    assert "while Right ascension in deg was asked: input/output error" in out
    assert "the input had ended and the remembered answer x does not convert" in out


def test_an_empty_file(kit, program, tmp_path):
    path = tmp_path / "answers.txt"
    path.write_bytes(b"")
    code, out, _ = kit("check", path, "--program", program)
    assert code == 1 and "problem: the file has no lines" in out
    assert "   -  Right ascension in deg                           (input ended: keeps 226.21)" in out


TRANSCRIPTS = os.path.join(ROOT, "tests", "transcripts")
# The dialogue's runs: the cases with command-line arguments print no dialogue.
CASES = sorted(c for c in os.listdir(TRANSCRIPTS) if os.path.isfile(os.path.join(TRANSCRIPTS, c, "stdout"))
               and not os.path.exists(os.path.join(TRANSCRIPTS, c, "args")))


@pytest.mark.parametrize("case", CASES)
def test_every_transcript_reads_back(case):
    # Each recorded run: one question a line read, one measurement a results block.
    folder = os.path.join(TRANSCRIPTS, case)

    def read(name, default=b""):
        path = os.path.join(folder, name)
        return open(path, "rb").read() if os.path.exists(path) else default
    stdout = read("stdout")
    stderr = read("stderr").replace(b"ADDRESS", b"00001234")
    status = int(read("status", b"0"))
    lines = runner.split_lines(read("input"))
    run = runner.parse_run(case, lines, stdout, stderr, status)
    assert run.lines_read == min(len(lines), len(run.questions))
    blocks = stdout.count(b"Results:\r\n")
    assert [m.number for m in run.measurements if m.results] == list(range(1, blocks + 1))
    assert (run.fault is not None) == (status != 0)


@pytest.mark.parametrize("line, answer", [
    (2, "0" * 1000000),           # taken, then shown again in the measurement's line
    (14, "0" * 1000000),          # the remembered answer of every later measurement
    (3, "\x01" * 5000 + " "),     # refused, and each control character grows into four
], ids=["declination", "x1", "control-characters"])
def test_a_huge_answer_stays_on_short_lines(kit, program, tmp_path, line, answer):
    path = variant(tmp_path, lambda lines: lines[:line - 1] + [answer] + lines[line:20])
    _, out, _ = kit("check", path, "--program", program)
    assert max(len(l) for l in out.splitlines()) <= 200
    assert "... (%d characters)" % len(answer) in out and len(out) < 5000


def test_standard_input(kit, program, monkeypatch):
    _, listing, _ = kit("check", EXAMPLE, "--program", program)
    monkeypatch.setattr("sys.stdin", io.TextIOWrapper(io.BytesIO(open(EXAMPLE, "rb").read())))
    code, out, err = kit("check", "-", "--program", program)
    assert (code, err) == (0, "")
    assert out == listing.replace(EXAMPLE, "standard input", 1)
