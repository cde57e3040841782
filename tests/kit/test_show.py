"""`measure --show`: the disc fills the picture, and a refused picture is drawn with its reason."""

import datetime

import numpy as np
import pytest
from PIL import Image

import synthetic
from test_measure import TROMSO, pixel_of, truth

# The pictures here are made without air, their values linear in light.
SITE = ["--body", "venus", "--site", "Tromso,69.649,18.956,20", "--date", "2012-06-06", "--pressure", "0",
        "--tone", "linear"]


def planet_at(clock, centre, radius):
    """The planet's (x, y, radius) in pixels where the prediction puts it in a
    picture with north up, at 2012-06-06 `clock` UTC from Tromso."""
    instant = datetime.datetime.strptime("2012-06-06 " + clock, "%Y-%m-%d %H:%M:%S")
    position, size = truth("venus", TROMSO, instant)
    return pixel_of(position, centre, radius, 0.0, False) + (size * radius,)


def bright_share(path):
    """The share of the lower square's width (the picture under the text
    band) over which the disc's middle row is bright."""
    grey = np.asarray(Image.open(path).convert("L"), dtype=float)
    height, width = grey.shape
    middle = grey[height - width // 2]
    return np.count_nonzero(middle > 100) / width


def red_share(path):
    rgb = np.asarray(Image.open(path).convert("RGB"), dtype=int)
    return np.mean((rgb[..., 0] > 150) & (rgb[..., 1] < 90) & (rgb[..., 2] < 90))


def test_the_disc_fills_the_picture_and_refused_pictures_are_drawn(kit, tmp_path):
    # A small Sun in a wide frame: the shown square is cut to the disc.
    good = synthetic.save(synthetic.photograph(900, 500, (300, 260, 180), planet_at("01:30:00", (300, 260), 180),
                                               blur=1.0, noise=0.01), tmp_path / "good.png")
    # No planet on the disc: read, then refused by the planet search.
    empty = synthetic.save(synthetic.photograph(500, 500, (250, 250, 200), None, noise=0.01), tmp_path / "empty.png")
    broken = tmp_path / "broken.jpg"
    broken.write_bytes(b"not a picture at all")
    code, out, err = kit("measure", good, empty, broken, *SITE, "--time", "01:30:00", "--time", "01:31:00",
                         "--time", "01:32:00", "--show", tmp_path / "show")
    assert code == 1 and len(out.splitlines()) == 2   # the header and the good picture's row
    shown = sorted(p.name for p in (tmp_path / "show").iterdir())
    assert shown == ["broken.png", "empty.png", "good.png"]
    # The disc spans 1 / 1.04 of the width (4 % of its radius to each side), not
    # the 40 % it has in the frame.
    assert 0.94 < bright_share(tmp_path / "show" / "good.png") < 0.97
    # The refused ones: the picture (bright disc) or a grey panel, the reason in red.
    assert bright_share(tmp_path / "show" / "empty.png") > 0.5
    assert bright_share(tmp_path / "show" / "broken.png") == 0
    for name in ("empty.png", "broken.png"):
        assert red_share(tmp_path / "show" / name) > 0.002, name
    assert red_share(tmp_path / "show" / "good.png") < red_share(tmp_path / "show" / "empty.png")


def test_a_refused_picture_and_a_measured_one_of_one_name_both_shown(kit, tmp_path):
    # sun.png in two folders: the first has no planet, the second is measured.
    for folder, planet in (("a", None), ("b", planet_at("01:31:00", (300, 260), 180))):
        (tmp_path / folder).mkdir()
        synthetic.save(synthetic.photograph(600, 520, (300, 260, 180), planet, noise=0.01), tmp_path / folder / "sun.png")
    code, out, _ = kit("measure", tmp_path / "a" / "sun.png", tmp_path / "b" / "sun.png", *SITE,
                       "--time", "01:30:00", "--time", "01:31:00", "--show", tmp_path / "show")
    assert code == 1 and len(out.splitlines()) == 2
    assert sorted(p.name for p in (tmp_path / "show").iterdir()) == ["sun-1.png", "sun-2.png"]
    assert red_share(tmp_path / "show" / "sun-1.png") > red_share(tmp_path / "show" / "sun-2.png")


def test_the_limb_is_drawn_as_the_ellipse_it_was_fitted_as():
    # Short axis along x (s1 > 0): the drawn line is narrower than it is tall,
    # by the ellipse's semi-axes r / (1 + m) and r / (1 - m).
    from transit_kit.measure import show
    from transit_kit.measure.limb import Limb
    x, y = show.limb_line(Limb(100.0, 120.0, 50.0, 0.1, 1.0, ellipse=(100.0, 120.0, 50.0, 0.02, 0.0)))
    assert (np.ptp(x) / 2, np.ptp(y) / 2) == (pytest.approx(50 / 1.02, abs=1e-3), pytest.approx(50 / 0.98, abs=1e-3))
    assert (x.mean(), y.mean()) == (pytest.approx(100.0, abs=0.2), pytest.approx(120.0, abs=0.2))
    x, y = show.limb_line(Limb(10.0, 20.0, 5.0, 0.1, 1.0))
    assert np.hypot(x - 10.0, y - 20.0) == pytest.approx(np.full(len(x), 5.0))


def note_rows(path):
    """The rows (from the top) of the note colour in the band above the
    picture, and the row where the picture begins."""
    rgb = np.asarray(Image.open(path).convert("RGB"), dtype=int)
    height, width = rgb.shape[:2]
    note = (rgb[..., 0] > 120) & (rgb[..., 1] < 80) & (rgb[..., 2] < 40) & (rgb[..., 0] - rgb[..., 1] > 80)
    return np.flatnonzero(note[:height - width].any(axis=1)), height - width


@pytest.mark.parametrize("notes, lines", [
    (["refraction at 5.8 degrees altitude taken out: 1.87 % flattening"], 1),
    (["refraction taken out", "a second note", "a third note"], 3),
    (["refraction taken out", "the limb is an ellipse", "a long note " * 20], 4),
])
def test_every_note_is_drawn_above_the_picture(tmp_path, notes, lines):
    # Three notes, or one wrapped onto two lines, once ran into the picture
    # below the band; the band grows by a line for each beyond two.
    from types import SimpleNamespace
    from transit_kit.measure import show
    from transit_kit.measure.limb import Limb
    from transit_kit.measure.planet import Planet
    yy, xx = np.mgrid[0:400, 0:400]
    pixels = np.where(np.hypot(xx - 200, yy - 200) < 180, 1.0, 0.0)
    planet = Planet(250.0, 150.0, 6.0)
    measured = SimpleNamespace(path="sun.png", preview=show.preview(pixels, planet), planet=planet,
                               limb=Limb(200.0, 200.0, 180.0, 0.1, 1.0))
    row = SimpleNamespace(note="; ".join(notes), rotation=0.0, mirror=False, x=0.1, y=0.2, limb_rms=0.1,
                          instant=datetime.datetime(2012, 6, 6, 1, 30, tzinfo=datetime.timezone.utc))
    rows, picture = note_rows(show.draw(tmp_path, measured, row, "sun"))
    assert picture == pytest.approx(100 * (show.BAND + max(lines - show.NOTE_LINES, 0) * show.NOTE_LINE), abs=1)
    # The last line of notes ends above the picture, a line's height below the first's for each more.
    assert rows.size and rows.max() < picture
    assert rows.max() - rows.min() > 100 * show.NOTE_LINE * (lines - 1)
