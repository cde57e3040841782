"""`summary`: the table and the campaign's figures, from known results."""

import csv
import io
import os

from conftest import EXAMPLES, ROOT
from transit_kit import runner, summary

VENUS_2004 = os.path.join(EXAMPLES, "venus-2004.txt")
VENUS_2012 = os.path.join(EXAMPLES, "venus-2012.txt")
EQUAL_POSITIONS = os.path.join(ROOT, "tests", "transcripts", "fault-equal-disc-positions", "input")


def test_one_file(kit, program):
    code, out, err = kit("summary", VENUS_2004, "--program", program)
    assert (code, err) == (0, "")
    lines = out.splitlines()
    assert lines[2].split() == ["1", "07:30:00", "0.3701703", "-0.6119930", "0.3793041", "-0.5774799",
                                "33.7", "1.55", "8.8", "23437"]
    # AU 23437, 23440, 23443: mean 23440, deviation 3, standard error 3 / sqrt(3).
    assert "3 measurements: mean AU 23440.0 RE = 149,503,531 km" in out
    assert "standard deviation 3.0 RE = 19,134 km, standard error of the mean 1.7 RE = 11,047 km" in out
    assert ("  that is the scatter of these answer files' moments, not the uncertainty of the AU: transit-kit campaign "
            "on the positions files gives the AU with its error\n") in out
    assert "parallax from the mean AU: 8.800\"; the IAU value 8.794143\": difference +0.006\" (+0.06 %)" in out


def test_several_files_and_a_fault(kit, program):
    code, out, _ = kit("summary", VENUS_2004, VENUS_2012, EQUAL_POSITIONS, "--program", program)
    assert code == 1
    assert "fault: measurement 1 (time 14:30:00, x1 -0.3337, y1 -0.066, x2 -0.3337, y2 -0.066) stopped the " \
           "program: floating-point division by zero (Exception ArithmeticDivideByZero" in out
    assert "the two disc positions are equal" in out
    combined = out.split("all 3 files:\n")[1]
    # 23437 23440 23443 23447 23446 23450: mean 23443.83.
    assert combined.startswith("6 measurements: mean AU 23443.8 RE")


def test_csv(kit, program):
    code, out, _ = kit("summary", "--csv", VENUS_2004, EQUAL_POSITIONS, "--program", program)
    rows = list(csv.reader(io.StringIO(out)))
    assert code == 1
    assert rows[0][:3] == ["file", "measurement", "time"] and len(rows) == 5
    assert rows[3][1:] == ["3", "10:10:00", "-0.2936731", "-0.7716585", "-0.2912164", "-0.7355111",
                           "34.2", "1.57", "8.8", "23443", ""]
    assert rows[4][-2] == "" and rows[4][-1].startswith("fault: floating-point division by zero")


def test_a_file_that_ends_inside_a_measurement(kit, program, tmp_path):
    path = tmp_path / "short.txt"
    path.write_text("".join(line + "\n" for line in open(VENUS_2004).read().splitlines()[:20]))
    code, out, _ = kit("summary", path, "--program", program)
    assert code == 1
    assert out.splitlines()[3].split()[:6] == ["2", "08:50:00", "0.0384323", "-0.6916643", "0.3793041", "-0.5774799"]
    assert "note: the file ends in the middle of measurement 2: x2, y2 kept the remembered answers" in out
    assert "left out of the mean: measurement 2: the file ended: x2, y2 kept the remembered answers" in out
    assert "1 measurement: mean AU 23437.0 RE" in out
    code, out, _ = kit("summary", "--csv", path, "--program", program)
    assert list(csv.reader(io.StringIO(out)))[2][-1] == "the file ended: x2, y2 kept the remembered answers"


def test_a_file_whose_measurement_is_the_remembered_answers(kit, program, tmp_path):
    # The row is made of start answers, not of the file: the table says so.
    lines = open(VENUS_2004).read().splitlines()
    for name, kept, note in [("empty.txt", [], "the file has no lines"),
                             ("sun.txt", lines[:1], "the file ends before the one-time answers are complete: "
                                                    "Declination in deg, "),
                             ("twelve.txt", lines[:12], "the file ends before measurement 1: it ran on the "
                                                        "remembered answers")]:
        path = tmp_path / name
        path.write_text("".join(line + "\n" for line in kept))
        code, out, _ = kit("summary", path, "--program", program)
        assert code == 1 and out.splitlines()[2].split()[:2] == ["1", "14:30:00"]
        assert "note: " + note in out, name
        # Nothing of the program's own start answers is averaged.
        assert "left out of the mean: measurement 1: " in out and "no measurement to average: no mean" in out


def test_a_refused_answer_leaves_out_its_measurement_and_the_later_ones(kit, program, tmp_path):
    # A blank after y1 of measurement 1: its lines shift until a time lands on
    # the time question of measurement 2.
    lines = open(VENUS_2004).read().splitlines()
    path = tmp_path / "shifted.txt"
    path.write_text("".join(line + "\n" for line in lines[:14] + [lines[14] + " "] + lines[15:]))
    code, out, _ = kit("summary", path, "--program", program)
    assert code == 1
    assert "left out of the mean: measurement 1: line 15 (measurement 1: y1) was refused\n" in out
    assert "left out of the mean: measurement 2: it comes after the refused line 15 (measurement 1: y1): its lines " \
           "may be shifted\n" in out
    assert out.endswith("no measurement to average: no mean\n")
    code, out, _ = kit("summary", "--csv", VENUS_2004, path, "--program", program)
    notes = [row[-1] for row in csv.reader(io.StringIO(out))][1:]
    assert code == 1 and notes[:3] == ["", "", ""] and notes[3] == "line 15 (measurement 1: y1) was refused"


def test_an_unreadable_result_is_named(program):
    # A results block whose unit is no number: left out, never dropped in silence.
    run = runner.run_file(program, VENUS_2004)
    run.measurements[1].results["au"] = "2.3e+04x"
    assert summary.left_out(run) == {2: 'its astronomical unit "2.3e+04x" is not a finite number'}
    assert summary.au_values(run) == [23437.0, 23443.0]
