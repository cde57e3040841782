"""`measure` on a Sun that is not a circle: a projection screen seen off its
axis (an ellipse), a low Sun flattened by refraction, and both refused or
left alone as asked. The pictures are synthetic, the air applied by the
generator's own Bennett formula to the true limb and the planet, by the
Sun's altitude and the vertical's direction."""

import datetime
import re

import pytest

from test_measure import PERTH, TROMSO, UTC, pictures, read_rows, standard_air, zenith_angle
from transit_kit.measure import measure, refraction
from transit_kit.measure.shape import take_out

# Tromso on 6 June 2012: the Sun at 3.4 degrees (true) at 00:00 UTC, 7.0 at
# 01:30, 15.1 at 03:30.
LOWEST = datetime.datetime(2012, 6, 6, 0, 0, tzinfo=UTC)
LOW = datetime.datetime(2012, 6, 6, 1, 30, tzinfo=UTC)
HIGHER = datetime.datetime(2012, 6, 6, 3, 30, tzinfo=UTC)
TROMSO_ARGS = ["--body", "venus", "--site", "Tromso,69.649,18.956,20"]
PERTH_ARGS = ["--body", "venus", "--site", "Perth,-31.952,115.861,30"]


def make(tmp_path, site, instant, angle=0.0, mirror=False, **look):
    """Returns (path, true position) of the picture at the instant, a Sun 500 px in radius."""
    tmp_path.mkdir(exist_ok=True)
    return pictures(tmp_path, "venus", site, [instant], [angle], mirror, 500, **look)[0]


def measure_one(kit, tmp_path, made, instant, args, *extra):
    """Runs measure on the made picture; returns (exit code, stderr, rows)."""
    output = tmp_path / "rows.csv"
    code, _, err = kit("measure", made[0], *args, "--date", "2012-06-06", "--time", instant.strftime("%H:%M:%S"),
                       "-o", output, *extra)
    return code, err, read_rows(output) if output.exists() else []


def off(row, position):
    """How far the row's position is from the truth, solar radii, the larger of x and y."""
    return max(abs(float(row["x"]) - position[0]), abs(float(row["y"]) - position[1]))


# The screen's squeeze along an axis at `axis` degrees from the image's right
# towards its bottom; north up and east left, that axis stands at position
# angle 90 - axis (an axis along the image's x at 90, along its y at 0).
@pytest.mark.parametrize("ratio, axis, position_angle", [
    (1.0, 0.0, None),
    (0.995, 75.0, 15.0),
    (0.99, 120.0, 150.0),
    (0.97, 30.0, 60.0),
    (0.97, 0.0, 90.0),
    (0.97, 90.0, 0.0),
])
def test_a_screen_off_its_axis_is_made_a_circle(kit, tmp_path, ratio, axis, position_angle):
    made = make(tmp_path, PERTH, LOW, screen=(ratio, axis))
    code, err, rows = measure_one(kit, tmp_path, made, LOW, PERTH_ARGS, "--pressure", "0")
    assert code == 0, err
    (row,) = rows
    assert off(row, made[1]) < 0.0002
    assert float(row["limb_axis_ratio"]) == pytest.approx(ratio, abs=0.0003)
    assert float(row["limb_rms_px"]) < 0.2
    if position_angle is None:
        assert "ellipse" not in row["note"]
    else:
        turn = (float(row["limb_axis_deg"]) - position_angle + 90) % 180 - 90
        assert abs(turn) < 1.0
        assert "the limb is an ellipse of axis ratio %.3f" % ratio in row["note"] and "made a circle" in row["note"]


@pytest.mark.parametrize("instant, orient, mirror, screen, tolerance", [
    (LOWEST, "north", False, None, 0.0004),
    (LOW, "north", False, None, 0.0004),
    (LOW, "zenith", True, None, 0.0004),
    (LOW, "north", False, (0.97, 120.0), 0.0004),     # through the air onto a screen
    (HIGHER, "north", False, None, 0.0002),
    (HIGHER, "33.3", True, None, 0.0002),
])
def test_a_low_sun_has_its_refraction_taken_out(kit, tmp_path, instant, orient, mirror, screen, tolerance):
    angle = zenith_angle(TROMSO, instant) if orient == "zenith" else 0.0 if orient == "north" else float(orient)
    made = make(tmp_path, TROMSO, instant, angle, mirror, air=standard_air(TROMSO), screen=screen)
    code, err, rows = measure_one(kit, tmp_path, made, instant, TROMSO_ARGS, "--orient", orient,
                                  *(["--mirror"] * mirror))
    assert code == 0, err
    (row,) = rows
    assert off(row, made[1]) < tolerance
    assert float(row["limb_axis_ratio"]) == pytest.approx(screen[0] if screen else 1.0, abs=0.0005)
    altitude, flattening = re.search(r"refraction at ([\d.]+) degrees altitude taken out: ([\d.]+) % flattening",
                                     row["note"]).groups()
    expected = {LOWEST: (3.6, 4.23), LOW: (7.1, 1.51), HIGHER: (15.2, 0.40)}[instant]
    assert (float(altitude), float(flattening)) == pytest.approx(expected, abs=0.06)


def test_pressure_zero_takes_no_refraction_out(kit, tmp_path):
    # Through the air, 3.6 degrees high: left flattened along the vertical by
    # 4.2 %, which the ellipse's affine map takes out only in part.
    made = make(tmp_path, TROMSO, LOWEST, air=standard_air(TROMSO))
    code, err, rows = measure_one(kit, tmp_path, made, LOWEST, TROMSO_ARGS, "--pressure", "0")
    assert code == 0, err
    (row,) = rows
    assert float(row["limb_axis_ratio"]) == pytest.approx(0.9596, abs=0.001)
    vertical = zenith_angle(TROMSO, LOWEST)
    assert abs((float(row["limb_axis_deg"]) - vertical + 90) % 180 - 90) < 1.0
    assert "refraction" not in row["note"] and "axis ratio 0.959" in row["note"]
    assert off(row, made[1]) > 0.0005
    # Without the air: --pressure 0 leaves it as it is.
    airless = make(tmp_path / "airless", TROMSO, LOW)
    code, err, rows = measure_one(kit, tmp_path / "airless", airless, LOW, TROMSO_ARGS, "--pressure", "0")
    assert code == 0, err
    (row,) = rows
    assert off(row, airless[1]) < 0.0002 and row["note"] == ""
    assert float(row["limb_axis_ratio"]) == pytest.approx(1.0, abs=0.0002)


def test_a_limb_flatter_than_the_limit_is_refused(kit, tmp_path):
    flat = make(tmp_path, PERTH, LOW, screen=(0.93, 20.0))
    code, err, rows = measure_one(kit, tmp_path, flat, LOW, PERTH_ARGS, "--pressure", "0")
    assert (code, rows) == (1, [])
    assert len(err.splitlines()) == 1 and flat[0] in err and "axis ratio 0.930" in err and "below 0.95" in err


@pytest.mark.parametrize("extra, message", [
    (["--pressure", "-3"], "bad --pressure '-3'"),
    (["--pressure", "high"], "bad --pressure 'high'"),
    (["--temperature", "99"], "bad --temperature '99'"),
])
def test_bad_air(kit, tmp_path, extra, message):
    code, out, err = kit("measure", tmp_path / "none.png", *TROMSO_ARGS, *extra)
    assert (code, out) == (2, "") and message in err and len(err.splitlines()) == 1


def test_no_site_or_instant_says_so(tmp_path):
    made = make(tmp_path, PERTH, LOW)
    measured = measure.measure_one(made[0], LOW, "venus", PERTH, None)
    shape = take_out(measured, 0.0, False, None, refraction.Air(1010.0), None)
    assert shape.note == "no site or instant: refraction not taken out"


# Perth on the morning of 5 June 2012 (UTC), the Sun rising: true altitude
# -1.1 degrees at 23:10, 0.4 at 23:15, 1.5 at 23:22.
RISING = {clock: datetime.datetime(2012, 6, 5, 23, clock, tzinfo=UTC) for clock in (10, 15, 22)}


@pytest.mark.parametrize("minute, air, line", [
    # Through the air at the horizon, where Bennett's formula still holds: measured.
    (15, True, None),
    (22, True, None),
    # A round Sun (no air) at the horizon: the refraction taken out makes it
    # flat, and the line says that the picture and its time do not agree.
    (15, False, "is one of 0.8487 once refraction at 0.4 degrees altitude is taken out (17.84 % flattening), "
                "below 0.95: the picture's Sun is rounder than the air leaves it then"),
    # The Sun below the horizon at the time given: said so, not blamed on a screen.
    (10, True, "below 0.95, and the Sun 1.1 degrees below the horizon of Perth then: check the time and the site"),
])
def test_a_sun_at_the_horizon(kit, tmp_path, minute, air, line):
    instant = RISING[minute]
    made = pictures(tmp_path, "venus", PERTH, [instant], [0.0], False, 250, air=standard_air(PERTH) if air else None)[0]
    output = tmp_path / "rows.csv"
    code, _, err = kit("measure", made[0], *PERTH_ARGS, "--date", "2012-06-05", "--time",
                       instant.strftime("%H:%M:%S"), "-o", output)
    if line is None:
        assert code == 0, err
        (row,) = read_rows(output)
        assert off(row, made[1]) < 0.0004 and "refraction at" in row["note"]
    else:
        assert code == 1 and not output.exists()
        assert len(err.splitlines()) == 1 and made[0] in err and line in err, err
