"""`plot`: the transit found from its dates, the file's positions as the
program took them, and a picture of the right kind and size."""

import math
import os
import struct

import pytest
from matplotlib import pyplot as plt

from conftest import EXAMPLES
from transit_kit import ephemeris, inputs, plot, runner
from transit_kit.errors import UserError

SITES = ["--site", "Longyearbyen,78.223,15.647,0", "--site", "Hobart,-42.882,147.327,0"]
TROMSO_PERTH = ["--site", "Tromso,69.649,18.956,20", "--site", "Perth,-31.952,115.861,30"]
VENUS_2012 = os.path.join(EXAMPLES, "venus-2012.txt")


def test_png_with_measurements(kit, program, tmp_path):
    path = tmp_path / "tracks.png"
    code, out, err = kit("plot", "--body", "venus", "--date", "2012-06-06", *SITES,
                         "--file", VENUS_2012, "--program", program, "-o", path)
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
    assert 'width="600pt" height="600pt"' in text   # 800 by 800 pixels of 96 an inch


def test_no_transit_on_the_date(kit, tmp_path):
    code, _, err = kit("plot", "--body", "venus", "--date", "2013-06-06", *SITES, "-o", tmp_path / "x.png")
    assert code == 2 and "Venus does not cross the Sun's disc around 2013-06-06" in err
    assert not (tmp_path / "x.png").exists()


VENUS = "transit of Venus, 22:10 UTC on 5 June to 04:50 on 6 June 2012"
MERCURY = "transit of Mercury, 12:35 to 18:04 UTC on 11 November 2019"


@pytest.mark.parametrize("body, date, expected", [
    ("venus", "2012-06-05", VENUS),        # its clock times 22:10 to 28:50
    ("venus", "2012-06-06", VENUS),
    ("mercury", "2019-11-10", MERCURY),    # 36:35 to 42:04
    ("mercury", "2019-11-11", MERCURY),
    ("mercury", "2019-11-12", "ends before 0h UTC on 2019-11-12: give --date 2019-11-11"),
])
def test_the_transit_named_by_its_own_dates(body, date, expected):
    try:
        assert ephemeris.transit_name(body, *ephemeris.find_transit(body, date)) == expected
    except UserError as error:
        assert str(error) == "the %s %s" % (MERCURY, expected)


@pytest.mark.parametrize("body, date, sites, file, message", [
    ("venus", "2012-06-06", SITES, "venus-2004.txt", "its Sun (right ascension 76.841152, declination 22.889043 "
                                                     "at 07:30:00) is not the Sun of the " + VENUS),
    ("mercury", "2016-05-09", ["--site", "Reykjavik,64.147,-21.940,0", "--site", "Santiago,-33.449,-70.669,0"],
     "mercury-2019.txt", "its Sun"),
    ("venus", "2012-06-06", TROMSO_PERTH, "venus-2012.txt",
     "its site 1 at latitude 78.145867, longitude 15.647000 is not Tromso (69.523196 geocentric, 18.956000)"),
    ("venus", "2012-06-06", SITES[2:] + SITES[:2], "venus-2012.txt", "its site 1 at latitude 78.145867"),
])
def test_a_file_for_another_transit_or_other_sites(kit, program, tmp_path, body, date, sites, file, message):
    path = os.path.join(EXAMPLES, file)
    code, out, err = kit("plot", "--body", body, "--date", date, *sites, "--file", path, "--program", program,
                         "-o", tmp_path / "x.png")
    assert (code, out, err.count("\n")) == (1, "", 1)
    assert err.startswith("transit-kit: %s is not made for the transit and sites drawn: " % path) and message in err
    assert not (tmp_path / "x.png").exists()


@pytest.mark.parametrize("text, value", [
    (".", 0.0), ("-.", -0.0), ("e5", 0.0), ("1,5", 1.5), ("  +.5e1", 5.0), ("7.", 7.0), ("1e999", math.inf),
    ("-", None), ("  ", None), ("1 ", None), ("1.2.3", None), ("1,2.3", None), ("0x1", None),
])
def test_positions_are_the_values_the_program_takes(text, value):
    assert repr(plot.taken_value(text)) == repr(value)   # -0.0 as well


def test_the_files_positions_predicted_measured_and_the_next_days_clock(kit, program, tmp_path):
    # Predicted from 22:30 on 5 June into the next day, drawn under the 6 June date.
    code, text, _ = kit("answers", "--body", "venus", "--date", "2012-06-05", *SITES, "--time", "22:30:00",
                        "--time", "24:30:00", "--predict")
    lines = text.splitlines()
    path = tmp_path / "answers.txt"
    path.write_text("".join(line + "\n" for line in lines[:18] + ["."] + lines[19:]))
    sites = [inputs.parse_site(SITES[1]), inputs.parse_site(SITES[3])]
    span = ephemeris.find_transit("venus", "2012-06-06")
    # The lone point is 0 to the program, and so it is drawn.
    assert [m.positions[0][0] for m in plot.file_marks(runner.run_file(program, str(path)))] == \
        [float(lines[13]), 0.0]
    marks, problems, remarks, mismatch = plot.read_file(program, str(path), "venus", sites, *span)
    assert (code, problems, remarks, mismatch) == (0, [], [], None)
    assert [(m.label, m.predicted) for m in marks] == [("22:30:00", True), ("00:30:00", False)]


def test_a_broken_file_is_noted_drawn_and_exits_1(kit, program, tmp_path):
    lines = open(VENUS_2012).read().splitlines()
    arguments = ["plot", "--body", "venus", "--date", "2012-06-06", *SITES, "--program", program]
    for kept, note in [(lines[:12], "the file ends before measurement 1"),
                       (lines[:14] + [lines[14] + " "] + lines[15:], "line 15 was refused (measurement 1: y1)"),
                       # Equal positions from both sites: a parallax of 0.
                       (lines[:15] + lines[13:15] + lines[17:], "the program stopped with a fault: "
                                                                "floating-point division by zero")]:
        path = tmp_path / "answers.txt"
        path.write_text("".join(line + "\n" for line in kept))
        picture = tmp_path / "tracks.png"
        code, _, err = kit(*arguments, "--file", path, "-o", picture)
        assert code == 1 and "transit-kit: note: %s: %s" % (path, note) in err
        assert picture.exists()
        picture.unlink()


@pytest.mark.parametrize("body, date, sites", [
    ("venus", "2012-06-06", TROMSO_PERTH),
    ("mercury", "2019-11-11", ["--site", "Montreal,45.502,-73.567,0", "--site", "Ushuaia,-54.801,-68.303,0"]),
    ("mercury", "2016-05-09", ["--site", "Reykjavik,64.147,-21.940,0", "--site", "Santiago,-33.449,-70.669,0"]),
])
def test_the_inset_and_the_legend(body, date, sites):
    figure = plot.compose(body, date, [inputs.parse_site(sites[1]), inputs.parse_site(sites[3])], [])
    try:
        figure.canvas.draw()
        axes, = figure.axes
        inset, = axes.child_axes
        box = inset.get_tightbbox(figure.canvas.get_renderer())
        limb = axes.transData.transform([(math.cos(t / 100), math.sin(t / 100)) for t in range(629)])
        assert not any(box.x0 <= x <= box.x1 and box.y0 <= y <= box.y1 for x, y in limb)
        # The dotted part, where the Sun is below a horizon, is drawn and named.
        assert any(line.get_linestyle() == ":" for line in inset.get_lines())
        assert "dotted: the Sun below the site's horizon" in [t.get_text() for t in figure.legends[0].get_texts()]
    finally:
        plt.close(figure)


def colour_near(picture, pixel, colours):
    """The index of the colour among colours nearest to any pixel of the 3 by
    3 block at pixel (column, row), and that distance."""
    column, row = (int(round(v)) for v in pixel)
    block = [picture.getpixel((c, r))[:3] for c in range(column - 1, column + 2) for r in range(row - 1, row + 2)]
    rgb = [tuple(int(c[i:i + 2], 16) for i in (1, 3, 5)) for c in colours]
    found = min((math.dist(p, q), index) for p in block for index, q in enumerate(rgb))
    return found[1], found[0]


@pytest.mark.parametrize("body, date, sites", [
    ("venus", "2012-06-06", TROMSO_PERTH),
    ("venus", "2004-06-08", ["--site", "Hammerfest,70.663,23.682,0", "--site", "Cape Town,-33.925,18.424,0"]),
])
def test_each_sites_whole_hours_drawn_where_the_prediction_puts_them(kit, tmp_path, body, date, sites):
    # The dot of each site's whole hour, in that site's colour, at the pixel
    # where east left and north up put the predicted position: a mirrored,
    # flipped, shifted or swapped drawing puts another colour there.
    from PIL import Image
    from transit_kit import ephemeris, frames
    path = tmp_path / "tracks.png"
    assert kit("plot", "--body", body, "--date", date, *sites, "-o", path)[0] == 0
    picture = Image.open(path).convert("RGB")
    first, last = ephemeris.find_transit(body, date)
    frame = plot.drawing_frame(body, first, last)
    figure = plot.compose(body, date, [inputs.parse_site(sites[1]), inputs.parse_site(sites[3])], [], (first, last))
    try:
        figure.canvas.draw()
        box = figure.axes[0].get_window_extent()
    finally:
        plt.close(figure)
    day = first.strftime("%Y-%m-%d")
    hours = [t for t in ephemeris.instants(day, ["%02d:00:00" % h for h in range(48)]) if first <= t <= last]
    assert len(hours) >= 3
    for index, site in enumerate(inputs.parse_site(s) for s in sites[1::2]):
        for time in hours:
            x, y = frames.disc_positions(body, time.reshape((1,)), site, frame)[0]
            column = box.x0 + (plot.LIMIT - x) / (2 * plot.LIMIT) * box.width     # east at the left
            row = picture.height - (box.y0 + (y + plot.LIMIT) / (2 * plot.LIMIT) * box.height)
            nearest, distance = colour_near(picture, (column, row), plot.COLOURS)
            assert (nearest, distance < 40) == (index, True), (site.name, time.iso, column, row, distance)
