"""The check of measured positions against the prediction: a mirror not
undone, a clock off, another date or the other planet are refused with
their cause named, on synthetic photographs made from the kit's own
prediction, and through the module on positions as a file holds them."""

import csv
import datetime
import os
import re

import numpy as np
import pytest
from PIL import Image
from astropy import units as u
from astropy.time import Time

import synthetic
from test_measure import PERTH, TROMSO, pictures, truth, zenith_angle
from transit_kit import frames, inputs, orientation, timescale
from transit_kit import prediction_check

UTC = datetime.timezone.utc
# The pictures here are made without air.
TROMSO_ARGS = ["--body", "venus", "--site", "Tromso,69.649,18.956,20", "--pressure", "0"]
PERTH_ARGS = ["--body", "venus", "--site", "Perth,-31.952,115.861,30", "--pressure", "0"]


def at(*clocks):
    """The datetimes of 2012-06-06 at the hours and minutes."""
    return [datetime.datetime(2012, 6, 6, h, m, tzinfo=UTC) for h, m in clocks]


def times_args(date, instants, shift=datetime.timedelta(0)):
    """--date and one --time per instant, each read shift later than it was."""
    return ["--date", date] + sum((["--time", (i + shift).strftime("%H:%M:%S")] for i in instants), [])


def refusals(err):
    """The causes of the refused pictures' lines, after the limit."""
    return [line.split("): ", 1)[1] for line in err.splitlines() if "from where the prediction puts" in line]


HOUR = datetime.timedelta(hours=1)
MIRROR = "the positions fit the prediction mirrored, east for west: measure the pictures with --mirror"
TWO = at((0, 30), (1, 15), (2, 0))


@pytest.mark.parametrize("site, angles, mirror, options, cause", [
    # Made mirrored, measured without --mirror, and the other way round.
    (TROMSO, "north", True, times_args("2012-06-06", TWO), MIRROR),
    (TROMSO, "north", False, ["--mirror"] + times_args("2012-06-06", TWO),
     "the positions fit the prediction unmirrored: measure the pictures without --mirror"),
    # The camera an hour, or half an hour, ahead of the time written.
    (TROMSO, "north", False, times_args("2012-06-06", TWO, HOUR), "the positions fit 1 h earlier than read, a clock "
     "1 h fast: try --time-correction -3600"),
    (TROMSO, "north", False, times_args("2012-06-06", TWO, -HOUR / 2), "the positions fit 0.5 h later than read, a "
     "clock 0.5 h slow: try --time-correction 1800"),
    # The next day, and the other transit of the pair.
    (TROMSO, "north", False, times_args("2012-06-07", TWO), "the positions fit 2012-06-06 at the same clock time: "
     "check the date of the pictures"),
    (TROMSO, "north", False, times_args("2004-06-08", TWO), "the positions fit 2012-06-06 at the same clock time: "
     "check the date of the pictures"),
    # The turn fitted to the track: a mirror reverses the track's direction, a clock moves the pictures along it.
    (TROMSO, 123.4, True, ["--orient", "track"] + times_args("2012-06-06", TWO), MIRROR),
    (TROMSO, 123.4, False, ["--orient", "track"] + times_args("2012-06-06", TWO, HOUR),
     "the positions fit 1 h earlier than read, a clock 1 h fast: try --time-correction -3600"),
    # A levelled camera: the clock turns the picture as well.
    (PERTH, "zenith", True, ["--orient", "zenith", "--mirror"] + times_args("2012-06-06", TWO, HOUR),
     "the positions fit 1 h earlier than read, a clock 1 h fast: try --time-correction -3600"),
    (PERTH, "zenith", True, ["--orient", "zenith"] + times_args("2012-06-06", TWO), MIRROR),
])
def test_mistakes_are_refused_naming_their_cause(kit, tmp_path, site, angles, mirror, options, cause):
    turns = {"north": [0.0] * 3, "zenith": [zenith_angle(site, i) for i in TWO]}.get(angles, [angles] * 3)
    made = pictures(tmp_path, "venus", site, TWO, turns, mirror, 250)
    arguments = TROMSO_ARGS if site is TROMSO else PERTH_ARGS
    code, out, err = kit("measure", *[p for p, _ in made], *arguments, *options)
    assert code == 1 and out.splitlines()[1:] == [], err
    assert refusals(err) == [cause + " (--no-check takes it)"] * 3, err


def test_no_check_keeps_the_picture_with_a_note(kit, tmp_path):
    made = pictures(tmp_path, "venus", TROMSO, TWO, [0.0] * 3, True, 250)
    code, out, err = kit("measure", *[p for p, _ in made], *TROMSO_ARGS, *times_args("2012-06-06", TWO), "--no-check")
    assert code == 0 and "error" not in err
    rows = list(csv.DictReader(out.splitlines()))
    for row, (_, position) in zip(rows, made):
        # Mirrored: x east comes out reversed, 2|x| from the prediction.
        assert (float(row["x"]), float(row["y"])) == pytest.approx((-position[0], position[1]), abs=0.0003)
        assert float(row["prediction_offset"]) == pytest.approx(2 * abs(position[0]), abs=0.0005)
        assert re.match(r'not where the prediction puts the planet: 0\.\d{4} solar radii \(\d+"\) from where the '
                        r"prediction puts Venus at 2012-06-06 0[012]:\d\d:00 UTC from Tromso \(at most 0\.0200\): "
                        + re.escape(MIRROR), row["note"]), row["note"]


MONTREAL = inputs.parse_site("Montreal,45.502,-73.567,0")


def test_a_sunspot_of_mercurys_size_is_told_from_it_by_the_prediction(kit, tmp_path):
    # A black spot as large as Mercury, as far from the centre, on the other side:
    # with image up at north the prediction's place chooses.
    instant = datetime.datetime(2019, 11, 11, 15, 0, tzinfo=UTC)
    position, ratio = truth("mercury", MONTREAL, instant)
    sun = (560.3, 560.7, 500.0)
    planet = (sun[0] - position[0] * sun[2], sun[1] - position[1] * sun[2], ratio * sun[2])
    spot = (sun[0] + position[0] * sun[2], sun[1] - position[1] * sun[2], ratio * sun[2])
    path = synthetic.save(np.minimum(synthetic.photograph(1120, 1120, sun, planet, blur=1.5, noise=0.01),
                                     synthetic.photograph(1120, 1120, sun, spot, blur=1.5, seed=1)),
                          tmp_path / "mercury.png")
    common = [path, "--body", "mercury", "--site", "Montreal,45.502,-73.567,0", "--date", "2019-11-11",
              "--time", "15:00:00", "--tone", "linear", "--pressure", "0"]
    code, out, err = kit("measure", *common)
    assert code == 0, err
    row = list(csv.DictReader(out.splitlines()))[0]
    assert (float(row["x"]), float(row["y"])) == pytest.approx(tuple(position), abs=0.0003)
    # Turned a quarter the spot and the planet are both off the prediction's place: refused as two.
    code, out, err = kit("measure", *common, "--orient", "90")
    assert code == 1 and "two dark discs of the planet's size" in err


def positions_at(body, site, times):
    """The predicted positions in the site's frame at the Times."""
    return frames.site_views(body, site, times).positions


def test_the_check_of_rows_from_a_file(kit):
    times = Time(["2012-06-06 00:30:00", "2012-06-06 01:30:00", "2012-06-06 02:30:00"], scale="utc")
    good = positions_at("venus", TROMSO, times)
    # One of them half a minute off (within the limit), one 0.05 solar radii north.
    measured = positions_at("venus", TROMSO, times + [0, 30, 0] * u.s) + [[0, 0], [0, 0], [0, 0.05]]
    checked = prediction_check.check("venus", TROMSO, times, measured, False, [0.0] * 3)
    assert checked.offsets == pytest.approx([0, 0.0021, 0.05], abs=0.0002)
    assert checked.causes == [None, None, "check --orient, --site and the time"] and checked.refused == [2]
    assert checked.limits == pytest.approx([0.02] * 3)
    # Venus's positions checked as Mercury's name the body.
    checked = prediction_check.check("mercury", TROMSO, times, good, False, [0.0] * 3)
    assert checked.causes == ["the positions fit Venus, not Mercury: check --body"] * 3
    # Image up at 30 degrees: a mirror reflects about that axis, not about north.
    picture = orientation.turn(good, [30.0] * 3)
    flipped = orientation.turn(np.stack([-picture[:, 0], picture[:, 1]], axis=-1), [30.0] * 3)
    checked = prediction_check.check("venus", TROMSO, times, flipped, False, [30.0] * 3)
    assert checked.causes == [MIRROR] * 3


def test_the_limit_grows_with_delta_ts_uncertainty():
    # 2012: inside the Earth-orientation table, UTC and no Delta T to doubt.
    assert prediction_check.limits("venus", TROMSO, Time(["2012-06-06 01:30:00"], scale="utc")) == [0.02]
    # 2196, Mercury: Delta T about 170 years beyond the measured values, some
    # 300 s uncertain, moves Mercury along its track by more than 0.02.
    times = Time(["2196-11-15 12:00:00"], scale="ut1")
    limit = prediction_check.limits("mercury", inputs.parse_site("Quito,-0.18,-78.47,2850"), times)
    assert 0.03 < limit[0] < 0.2


def test_a_refused_picture_does_not_turn_the_others_track(kit, tmp_path):
    # Five pictures with image up at 123.4 degrees; the fourth's time is typed an hour late.
    instants = at((0, 30), (1, 0), (1, 30), (2, 0), (2, 30))
    made = pictures(tmp_path, "venus", TROMSO, instants, [123.4] * 5, False, 250)
    typed = [i + (HOUR if n == 3 else datetime.timedelta(0)) for n, i in enumerate(instants)]
    code, out, err = kit("measure", *[p for p, _ in made], *TROMSO_ARGS, "--orient", "track",
                         *times_args("2012-06-06", typed))
    assert code == 1 and len(refusals(err)) == 1 and made[3][0] in err
    assert "from 4 pictures" in err and "do not follow" not in err
    rows = list(csv.DictReader(out.splitlines()))
    assert [r["file"] for r in rows] == [p for n, (p, _) in enumerate(made) if n != 3]
    for row, (_, position) in zip(rows, made[:3] + made[4:]):
        assert float(row["rotation_deg"]) == pytest.approx(123.4, abs=0.05)
        assert (float(row["x"]), float(row["y"])) == pytest.approx(tuple(position), abs=0.0005)


def test_venus_measured_as_mercury_names_the_body(kit, tmp_path):
    made = pictures(tmp_path, "venus", TROMSO, TWO[:1], [0.0], False, 250)
    code, out, err = kit("measure", made[0][0], "--body", "mercury", "--site", "Tromso,69.649,18.956,20",
                         *times_args("2012-06-06", TWO[:1]))
    assert code == 1 and out.splitlines()[1:] == []
    assert re.search(r"no black disc of Mercury's size \(0\.\d pixels radius\) on the Sun, but one of Venus's "
                     r"\(7\.\d\): check --body$", err.strip()), err


def test_the_limit_is_a_fiftieth_of_the_radius_or_three_sigmas_of_delta_ts_motion():
    # Inside the table: 0.0195 solar radii off, east or north, is kept and 0.0205 refused.
    times = Time(["2012-06-06 00:30:00", "2012-06-06 01:30:00", "2012-06-06 02:30:00", "2012-06-06 03:30:00"],
                 scale="utc")
    shifts = [[0.0195, 0], [0, -0.0195], [-0.0205, 0], [0, 0.0205]]
    checked = prediction_check.check("venus", TROMSO, times, positions_at("venus", TROMSO, times) + shifts, False,
                                     [0.0] * 4)
    assert checked.offsets == pytest.approx([0.0195, 0.0195, 0.0205, 0.0205], abs=1e-9)
    assert checked.refused == [2, 3]
    # Outside it the limit is the larger of the two, not their sum: three of
    # Delta T's standard errors of the planet's motion along its track.
    quito = inputs.parse_site("Quito,-0.18,-78.47,2850")
    at = Time(["2196-11-15 12:00:00"], scale="ut1")
    before, after = positions_at("mercury", quito, Time([at[0] - 300 * u.s, at[0] + 300 * u.s]))
    speed = float(np.hypot(*(after - before))) / 600
    sigma = timescale.delta_t_uncertainty(float(at[0].tt.jd))
    assert prediction_check.limits("mercury", quito, at)[0] == pytest.approx(3 * sigma * speed, rel=0.005)


def test_a_camera_clock_an_hour_fast_with_its_zone_right_is_mended_by_time_correction(kit, tmp_path):
    # Sapporo's camera on Japan's zone, its clock an hour ahead: EXIF says 10:15 +09:00 for 00:15 UTC.
    sapporo = inputs.Site("Sapporo", 43.064, 141.354, 20.0)
    instants = at((0, 15), (1, 30))
    made = []
    for (path, _), instant in zip(pictures(tmp_path, "venus", sapporo, instants, [0.0] * 2, False, 250), instants):
        # The pixels of the true instant, the EXIF clock an hour on in the right zone.
        made.append((synthetic.save(np.asarray(Image.open(path)), tmp_path / ("fast-" + os.path.basename(path)), "png",
                                    exif_time=(instant + 10 * HOUR).replace(tzinfo=None), utc_offset=9), None))
    common = [p for p, _ in made] + ["--body", "venus", "--site", "Sapporo,43.064,141.354,20", "--pressure", "0"]
    code, out, err = kit("measure", *common)
    assert code == 1 and refusals(err) == ["the positions fit 1 h earlier than read, a clock 1 h fast: try "
                                           "--time-correction -3600 (--no-check takes it)"] * 2, err
    code, out, err = kit("measure", *common, "--time-correction", "-3600")
    rows = list(csv.DictReader(out.splitlines()))
    assert code == 0 and [row["time"] for row in rows] == ["00:15:00", "01:30:00"], err
    code, out, err = kit("measure", *common, "--time-correction", "-90000")
    assert code == 2 and "bad --time-correction '-90000'" in err
