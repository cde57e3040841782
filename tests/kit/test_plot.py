"""`plot`: a picture of the right kind and size."""

import os
import struct

from conftest import EXAMPLES

SITES = ["--site", "Longyearbyen,78.223,15.647,0", "--site", "Hobart,-42.882,147.327,0"]


def test_png_with_measurements(kit, program, tmp_path):
    path = tmp_path / "tracks.png"
    code, out, err = kit("plot", "--body", "venus", "--date", "2012-06-06", *SITES,
                         "--file", os.path.join(EXAMPLES, "venus-2012.txt"), "--program", program, "-o", path)
    assert (code, out, err) == (0, "", "")
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    assert struct.unpack(">II", data[16:24]) == (800, 800)
    assert len(data) > 20000


def test_svg(kit, tmp_path):
    path = tmp_path / "tracks.svg"
    code, _, _ = kit("plot", "--body", "mercury", "--date", "2019-11-11", "--site", "Montreal,45.502,-73.567,0",
                     "--site", "Ushuaia,-54.801,-68.303,0", "-o", path)
    text = path.read_text()
    assert code == 0
    assert text.lstrip().startswith("<?xml") and '<svg xmlns' in text
    assert 'width="576pt" height="576pt"' in text   # 8 by 8 inches


def test_no_transit_on_the_date(kit, tmp_path):
    code, _, err = kit("plot", "--body", "venus", "--date", "2013-06-06", *SITES, "-o", tmp_path / "x.png")
    assert code == 2 and "Venus does not cross the Sun's disc around 2013-06-06" in err
    assert not (tmp_path / "x.png").exists()


def test_a_broken_file_is_noted_and_remembered_answers_are_not_drawn(program, tmp_path, capsys):
    from transit_kit import plot
    lines = open(os.path.join(EXAMPLES, "venus-2012.txt")).read().splitlines()
    path = tmp_path / "answers.txt"
    path.write_text("".join(line + "\n" for line in lines[:12]))
    assert plot.measured_positions(program, str(path)) == []
    assert "note: %s: the file ends before measurement 1" % path in capsys.readouterr().err
    path.write_text("".join(line + "\n" for line in lines[:14] + [lines[14] + " "] + lines[15:]))
    assert len(plot.measured_positions(program, str(path))) == 2
    assert "note: %s: line 15 was refused (measurement 1: y1)" % path in capsys.readouterr().err
