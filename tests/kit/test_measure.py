"""`measure` and `answers --positions`: from synthetic photographs of two
sites, made from the kit's own prediction, to the solar parallax."""

import csv
import datetime
import math
import re

import numpy as np
import pytest
from astropy.time import Time
from PIL import Image

import synthetic
from transit_kit import ephemeris, frames, inputs, runner, summary
from transit_kit.measure import measure

UTC = datetime.timezone.utc


def truth(body, site, instant):
    """The predicted position (x east, y north in the picture's own frame)
    and the planet's radius over the Sun's."""
    time = Time(instant.replace(tzinfo=None), scale="utc")
    position = frames.disc_positions(body, time.reshape((1,)), site, frames.site_frame(site, time))[0]
    return position, float(frames.site_views(body, site, time.reshape((1,))).planet_to_sun[0])


def pixel_of(position, centre, radius, angle, mirror):
    """Where a sky position lies in a picture whose image up is at position
    angle `angle`: its parts along image up and image right (east is left of
    north on the sky), right reversed in a mirror, y down."""
    up = (math.sin(math.radians(angle)), math.cos(math.radians(angle)))
    right = (-up[1], up[0])
    v = position[0] * up[0] + position[1] * up[1]
    u = position[0] * right[0] + position[1] * right[1]
    return centre[0] + radius * (-u if mirror else u), centre[1] - radius * v


def standard_air(site):
    """The standard atmosphere at the site's height (barometric formula) at 10 degrees C."""
    return 1013.25 * (1 - 2.25577e-5 * site.height) ** 5.25588, 10.0


def seen_through(air, site, instant, centre, radius, angle, mirror):
    """The synthetic warp of the air (pressure, temperature) for a Sun of
    the radius at the centre, image up at the angle: the vertical from the
    parallactic angle, the scale from the Sun's apparent radius."""
    time = Time(instant.replace(tzinfo=None), scale="utc")
    degrees = math.degrees(ephemeris.solar_radius(ephemeris.apparent("sun", time, site)))
    altitude = float(frames.sun_altitudes(site, time.reshape((1,)))[0])
    zenith = math.radians(zenith_angle(site, instant))
    tip = pixel_of((math.sin(zenith), math.cos(zenith)), (0.0, 0.0), 1.0, angle, mirror)
    length = math.hypot(*tip)
    return synthetic.atmosphere(centre, (tip[0] / length, tip[1] / length), radius / degrees, altitude, *air)


def pictures(tmp_path, body, site, instants, angles, mirror, radii, fmt="png", camera_offset=None, air=None,
             screen=None, **look):
    """Writes one synthetic photograph per instant (image up at its angle,
    the Sun's radius one for all or one each), with the camera's local time
    in EXIF when camera_offset (hours) is given, an 8-bit photograph sRGB
    as a camera writes it unless look gives another tone, the pixels stored
    turned by look's orientation (EXIF), seen through the air (pressure,
    temperature) and on a screen (axis ratio, axis angle from the image's
    right towards its bottom) when given; returns [(path, true position)]."""
    made = []
    look.setdefault("tone", synthetic.camera_tone(fmt, look.get("bits", 8)))
    turn = look.pop("orientation", None)
    radii = radii if isinstance(radii, list) else [radii] * len(instants)
    for number, (instant, angle, radius) in enumerate(zip(instants, angles, radii)):
        size = int(2 * radius + 120)
        position, ratio = truth(body, site, instant)
        centre = (size / 2 + 3.37 * number, size / 2 - 2.21 * number)
        planet = pixel_of(position, centre, radius, angle, mirror)
        steps = ([seen_through(air, site, instant, centre, radius, angle, mirror)] if air else []) + (
            [synthetic.screen(centre, *screen)] if screen else [])
        array = synthetic.photograph(size, size, (*centre, radius), (*planet, ratio * radius), blur=1.5,
                                     noise=0.01, seed=number, warp=synthetic.warps(*steps) if steps else None, **look)
        extra = {}
        if camera_offset is not None:
            local = (instant + datetime.timedelta(hours=camera_offset)).replace(tzinfo=None)
            extra = dict(exif_time=local, utc_offset=camera_offset, quality=95)
        if turn is not None:
            extra["orientation"] = turn
        path = synthetic.save(array, tmp_path / ("%s-%d.%s" % (site.name, number, fmt)), format=fmt, **extra)
        made.append((path, position))
    return made


def zenith_angle(site, instant):
    return frames.zenith_angle(site, Time(instant.replace(tzinfo=None), scale="utc"))


def read_rows(path):
    with open(path, newline="") as handle:
        return list(csv.DictReader(handle))


def program_au(program, path):
    run = runner.run_file(program, str(path))
    assert not run.refused and run.fault is None
    return summary.statistics([float(m.results["au"]) for m in run.measurements])[0], len(run.measurements)


TROMSO = inputs.parse_site("Tromso,69.649,18.956,20")
PERTH = inputs.parse_site("Perth,-31.952,115.861,30")


def test_venus_from_two_sites_to_the_parallax(kit, program, tmp_path):
    # Tromso: an unknown turn, found from the track of three pictures over two
    # hours, times given. Perth: a levelled camera behind a star diagonal,
    # JPEG with the camera's local time (UTC+8) and its offset, 1.4 s later,
    # sunspots near the centre, a sky gradient and vignetting.
    clocks = [datetime.datetime(2012, 6, 6, h, 30, tzinfo=UTC) for h in (0, 1, 2)]
    north = pictures(tmp_path, "venus", TROMSO, clocks, [123.4] * 3, False, 500, air=standard_air(TROMSO))
    later = [c + datetime.timedelta(seconds=1.4) for c in clocks]
    south = pictures(tmp_path, "venus", PERTH, later, [zenith_angle(PERTH, c) for c in later], True, 520,
                     fmt="jpeg", camera_offset=8, spots=[(560, 600, 6, 14), (700, 520, 3, 8)], gradient=(0.03, 0.02),
                     vignetting=0.1, air=standard_air(PERTH))
    site_args = ["--body", "venus", "--site", "Tromso,69.649,18.956,20"]
    times = sum((["--time", c.strftime("%H:%M:%S")] for c in clocks), [])
    code, _, err = kit("measure", *[p for p, _ in north], *site_args, "--date", "2012-06-06", *times,
                       "--orient", "track", "-o", tmp_path / "tromso.csv")
    assert code == 0, err
    found = float(err.split("position angle ")[1].split()[0])
    assert found == pytest.approx(123.4, abs=0.02)
    code, _, err = kit("measure", *[p for p, _ in south], "--body", "venus", "--site", "Perth,-31.952,115.861,30",
                       "--orient", "zenith", "--mirror", "-o", tmp_path / "perth.csv", "--show", tmp_path / "show")
    assert code == 0, err
    rows = read_rows(tmp_path / "tromso.csv") + read_rows(tmp_path / "perth.csv")
    assert list(rows[0].keys()) == ("file,site,latitude,longitude,height,date,time,x,y,sun_x_px,sun_y_px,"
                                    "sun_radius_px,planet_x_px,planet_y_px,planet_radius_px,limb_rms_px,"
                                    "rotation_deg,mirror,tone,exif_orientation,limb_axis_ratio,limb_axis_deg,"
                                    "prediction_offset,position_error,note").split(",")
    # Good pictures lie within a few arcseconds of the prediction.
    assert all(float(r["prediction_offset"]) < 0.001 for r in rows)
    assert [r["time"] for r in rows] == ["00:30:00", "01:30:00", "02:30:00", "00:30:01.4", "01:30:01.4", "02:30:01.4"]
    for row, (_, position) in zip(rows, north + south):
        assert (float(row["x"]), float(row["y"])) == pytest.approx(tuple(position), abs=0.0002), row["file"]
    assert all(abs(float(r["rotation_deg"]) - 123.4) < 0.02 for r in rows[:3])
    assert sorted(p.name for p in (tmp_path / "show").iterdir()) == ["Perth-0.png", "Perth-1.png", "Perth-2.png"]

    code, _, err = kit("answers", "--body", "venus", "--date", "2012-06-06", "--positions", tmp_path / "tromso.csv",
                       tmp_path / "perth.csv", "-o", tmp_path / "measured.txt")
    assert code == 0, err
    code, _, _ = kit("answers", "--body", "venus", "--date", "2012-06-06", "--site", "Tromso,69.649,18.956,20",
                     "--site", "Perth,-31.952,115.861,30", "--predict", *times, "-o", tmp_path / "true.txt")
    measured, count = program_au(program, tmp_path / "measured.txt")
    true, _ = program_au(program, tmp_path / "true.txt")
    assert count == 3 and measured == pytest.approx(true, rel=0.01)



MONTREAL = inputs.parse_site("Montreal,45.502,-73.567,0")
USHUAIA = inputs.parse_site("Ushuaia,-54.801,-68.303,0")


def test_mercury_on_large_suns_to_the_parallax(kit, program, tmp_path):
    # Mercury's shift is 0.005-0.012 solar radii: Suns 3000 px wide. Montreal:
    # FITS with DATE-OBS, image up at a position angle of -20.5 degrees.
    # Ushuaia: 16-bit PNG, mirrored with north up, times given.
    clocks = [datetime.datetime(2019, 11, 11, 15, 0, tzinfo=UTC), datetime.datetime(2019, 11, 11, 16, 30, tzinfo=UTC)]
    first = pictures(tmp_path, "mercury", MONTREAL, clocks, [-20.5] * 2, False, 1500, fmt="fits",
                     air=standard_air(MONTREAL))
    for (path, _), instant in zip(first, clocks):
        rewrite_fits_date(path, instant.strftime("%Y-%m-%dT%H:%M:%S.%f"))
    second = pictures(tmp_path, "mercury", USHUAIA, clocks, [0.0] * 2, True, 1520, bits=16,
                      air=standard_air(USHUAIA))
    code, _, err = kit("measure", *[p for p, _ in first], "--body", "mercury", "--site", "Montreal,45.502,-73.567,0",
                       "--orient", "-20.5", "-o", tmp_path / "montreal.csv")
    assert code == 0, err
    code, _, err = kit("measure", *[p for p, _ in second], "--body", "mercury", "--site", "Ushuaia,-54.801,-68.303,0",
                       "--mirror", "--date", "2019-11-11", "--time", "15:00:00", "--time", "16:30:00",
                       "-o", tmp_path / "ushuaia.csv")
    assert code == 0, err
    rows = read_rows(tmp_path / "montreal.csv") + read_rows(tmp_path / "ushuaia.csv")
    for row, (_, position) in zip(rows, first + second):
        assert (float(row["x"]), float(row["y"])) == pytest.approx(tuple(position), abs=0.0003), row["file"]
    assert [(r["rotation_deg"], r["mirror"]) for r in rows] == [("-20.5000", "no")] * 2 + [("0.0000", "yes")] * 2
    code, _, err = kit("answers", "--body", "mercury", "--date", "2019-11-11", "--positions", tmp_path / "montreal.csv",
                       tmp_path / "ushuaia.csv", "-o", tmp_path / "measured.txt")
    assert code == 0, err
    kit("answers", "--body", "mercury", "--date", "2019-11-11", "--site", "Montreal,45.502,-73.567,0",
        "--site", "Ushuaia,-54.801,-68.303,0", "--predict", "--time", "15:00:00", "--time", "16:30:00",
        "-o", tmp_path / "true.txt")
    measured, count = program_au(program, tmp_path / "measured.txt")
    true, _ = program_au(program, tmp_path / "true.txt")
    assert count == 2 and measured == pytest.approx(true, rel=0.01)


def rewrite_fits_date(path, text):
    from astropy.io import fits
    with fits.open(path, mode="update") as hdus:
        hdus[0].header["DATE-OBS"] = text


def small_pictures(tmp_path, minutes, radii=None):
    """FITS pictures from Tromso on Suns 500 px wide (or of the radii), minutes after 01:00 UTC."""
    instants = [datetime.datetime(2012, 6, 6, 1, tzinfo=UTC) + datetime.timedelta(minutes=m) for m in minutes]
    made = pictures(tmp_path, "venus", TROMSO, instants, [0.0] * len(instants), False, radii or 250, fmt="fits",
                    air=standard_air(TROMSO))
    for (path, _), instant in zip(made, instants):
        rewrite_fits_date(path, instant.strftime("%Y-%m-%dT%H:%M:%S"))
    return [path for path, _ in made]


SITE = ["--body", "venus", "--site", "Tromso,69.649,18.956,20"]


@pytest.mark.parametrize("extra, message", [
    (["--date", "2012-06-06", "--time", "01:00:00"], "give one --time per image, in their order: 2 images, 1 --time"),
    (["--time", "01:00:00", "--time", "01:10:00"], "--time needs --date"),
    (["--date", "2012-06-06"], "--date is the day of the --time values"),
    (["--orient", "track"], "--orient track needs at least 3 images of one site (2 given)"),
    (["--orient", "up"], "bad --orient 'up'"),
    (["--tone", "bright"], "bad --tone 'bright'"),
    (["--tone", "0"], "bad --tone '0'"),
    # Numbers as the kit writes them, not all that Python's float takes.
    (["--utc-offset", "1_0"], "bad --utc-offset '1_0'"),
    (["--pressure", "\u0661\u0660\u0660\u0660"], "bad --pressure"),
    (["--orient", "nan"], "bad --orient 'nan'"),
    (["--date", "2012-06-06", "--time", "1:00:00", "--time", "01:10:00"], "bad time '1:00:00'"),
])
def test_usage_errors(kit, tmp_path, extra, message):
    images = small_pictures(tmp_path, [0, 10])
    code, out, err = kit("measure", *images, *SITE, *extra)
    assert (code, out) == (2, "") and message in err and len(err.splitlines()) == 1


def test_pictures_that_cannot_be_measured_are_named_and_the_rest_written(kit, tmp_path):
    good = small_pictures(tmp_path, [0, 10, 20], radii=[250, 251, 300])
    timeless = tmp_path / "timeless.png"
    synthetic.save(synthetic.photograph(620, 620, (310, 310, 250), (300, 200, 8)), timeless)
    text = tmp_path / "notes.png"
    text.write_text("not a picture\n")
    dark = synthetic.save(np.full((400, 400), 3, dtype=np.uint16), tmp_path / "dark.fits", format="fits",
                          fits_date_obs="2012-06-06T01:05:00")
    code, out, err = kit("measure", good[0], timeless, good[1], text, dark, good[2], *SITE,
                         "-o", tmp_path / "rows.csv")
    assert (code, out) == (1, "")
    lines = err.splitlines()
    assert len(lines) == 3 and str(timeless) in lines[0] and "instant is unknown" in lines[0] and str(text) in lines[1]
    # A failure found in the pixels names the picture too.
    assert str(dark) in lines[2] and "Sun" in lines[2]
    rows = read_rows(tmp_path / "rows.csv")
    assert [r["file"] for r in rows] == good
    # The Sun far larger than the others' is measured, with a note.
    assert ["larger than the median" in r["note"] for r in rows] == [False, False, True]
    assert "20 % larger than the median 251.0 px" in rows[2]["note"]
    # The midnight Sun of Tromso stands under 6 degrees high: flattened by refraction, taken out.
    for row in rows:
        altitude, flattening = re.search(r"refraction at ([\d.]+) degrees altitude taken out: ([\d.]+) % "
                                         r"flattening", row["note"]).groups()
        assert 5 < float(altitude) < 7 and 1.5 < float(flattening) < 2.5
        assert abs(float(row["limb_axis_ratio"]) - 1) < 0.001
    # A track over 20 minutes is too short to turn by: a usage error, and no
    # CSV (the -o file stays as it was).
    before = (tmp_path / "rows.csv").read_bytes()
    code, out, err = kit("measure", *good, *SITE, "--orient", "track", "-o", tmp_path / "rows.csv")
    assert (code, out) == (2, "") and err.splitlines()[-1].endswith("spanning 20.0 minutes)")
    assert (tmp_path / "rows.csv").read_bytes() == before
    # Too few for a track because one was refused: the file's problem, exit 1.
    code, out, err = kit("measure", good[0], text, good[1], *SITE, "--orient", "track", "-o", tmp_path / "rows.csv")
    assert (code, out) == (1, "") and str(text) in err and err.splitlines()[-1].endswith("spanning 10.0 minutes)")
    assert (tmp_path / "rows.csv").read_bytes() == before


def test_a_track_at_other_times_than_given_is_refused_or_noted(kit, tmp_path):
    images = small_pictures(tmp_path, [0, 40, 80])
    times = ["--date", "2012-06-06", "--time", "01:00:00", "--time", "01:20:00", "--time", "01:40:00"]
    code, out, err = kit("measure", *images, *SITE, "--orient", "track", *times)
    # The first picture is at its time; the others lie 20 and 40 minutes along the track.
    assert code == 1 and len(out.splitlines()) == 2
    refused = [line for line in err.splitlines() if "error:" in line]
    assert [line.split(": ")[2] for line in refused] == images[1:]
    assert all(re.search(r'0\.(08|16)\d\d solar radii \(\d+"\) from where the prediction puts Venus at '
                         r'2012-06-06 01:[24]0:00 UTC from Tromso \(at most 0\.0200\): check --orient, --site and the '
                         r'time \(--no-check takes it\)$', line) for line in refused), refused
    code, out, err = kit("measure", *images, *SITE, "--orient", "track", *times, "--no-check")
    assert code == 0 and len(out.splitlines()) == 4
    assert [bool(r["note"].startswith("not where the prediction puts the planet: 0.")) for r in
            csv.DictReader(out.splitlines())] == [False, True, True]
    assert "do not follow the predicted track" in err
    # The kept ones are said on the terminal too, as the row's note says them.
    noted = [line for line in err.splitlines() if ": note: " in line and "not where the prediction" in line]
    assert [line.split(": ")[2] for line in noted] == images[1:]
    code, out, err = kit("measure", *images, *SITE, "--orient", "track")
    assert code == 0 and "track: image up at position angle" in err and "do not follow" not in err


def test_a_progress_line_only_on_a_terminal_and_for_more_than_a_few(monkeypatch):
    pictures = list(range(8))
    assert measure.progress(pictures, 8) is pictures        # standard error is no terminal here
    monkeypatch.setattr(measure.sys.stderr, "isatty", lambda: True, raising=False)
    assert measure.progress(pictures[:5], 5) == pictures[:5]
    shown = measure.progress(pictures, 8)
    assert shown is not pictures and list(shown) == pictures
def one_picture(tmp_path, name, width, height, centre, radius=250, orientation=None, icc_profile=None, **look):
    """Writes one synthetic photograph of Venus over Tromso at 01:00 UTC,
    north up, as a viewer shows it (stored turned when orientation is
    given); returns (path, true position, true planet pixel)."""
    instant = datetime.datetime(2012, 6, 6, 1, tzinfo=UTC)
    position, ratio = truth("venus", TROMSO, instant)
    planet = pixel_of(position, centre, radius, 0.0, False)
    array = synthetic.photograph(width, height, (*centre, radius), (*planet, ratio * radius), blur=1.5, noise=0.01,
                                 **look)
    path = synthetic.save(array, tmp_path / name, name.rsplit(".", 1)[1].replace("jpg", "jpeg"), quality=95,
                          orientation=orientation, icc_profile=icc_profile)
    return path, position, planet


# one_picture's pictures are made without air.
AT_ONE = ["--date", "2012-06-06", "--time", "01:00:00", "--pressure", "0"]


@pytest.mark.parametrize("name, encoded, given, column, right", [
    ("srgb.jpg", "srgb", None, "srgb", True),
    ("gamma.png", 2.2, "2.2", "gamma 2.2", True),
    ("linear.png", None, "linear", "linear", True),
    # A linear picture whose ICC profile says so.
    ("profile.png", None, None, "icc linear RGB", True),
    # Read as linear, an sRGB picture's planet is pulled toward the centre.
    ("misread.jpg", "srgb", "linear", "linear", False),
])
def test_the_tone_curve_turns_values_into_light(kit, tmp_path, name, encoded, given, column, right):
    path, position, _ = one_picture(tmp_path, name, 620, 620, (310.3, 309.6), tone=encoded,
                                    icc_profile=synthetic.icc_profile(1.0, "linear RGB") if name == "profile.png"
                                    else None)
    code, out, err = kit("measure", path, *SITE, *AT_ONE, *(["--tone", given] if given else []))
    assert code == 0, err
    row = next(csv.DictReader(out.splitlines()))
    assert row["tone"] == column
    error = math.hypot(float(row["x"]) - position[0], float(row["y"]) - position[1])
    assert (error < 0.0002) == right, error


@pytest.mark.parametrize("orientation", [3, 5, 6, 8])
def test_exif_orientation_is_applied(kit, tmp_path, orientation):
    # A frame wider than high, the Sun off its middle: as stored, a turned
    # picture has its columns and rows swapped or reversed.
    path, position, planet = one_picture(tmp_path, "turned.jpg", 700, 580, (360.4, 281.7), orientation=orientation,
                                         tone="srgb")
    code, out, err = kit("measure", path, *SITE, *AT_ONE)
    assert code == 0, err
    row = next(csv.DictReader(out.splitlines()))
    assert row["exif_orientation"] == str(orientation)
    assert (float(row["sun_x_px"]), float(row["sun_y_px"])) == pytest.approx((360.4, 281.7), abs=0.05)
    assert (float(row["planet_x_px"]), float(row["planet_y_px"])) == pytest.approx(planet, abs=0.1)
    assert (float(row["x"]), float(row["y"])) == pytest.approx(tuple(position), abs=0.0002)


def test_the_camera_clock_offset_used_is_said_and_a_contradiction_refused(kit, tmp_path):
    array = synthetic.photograph(300, 300, (150, 150, 100), (150, 120, 3))
    local = datetime.datetime(2012, 6, 6, 3, 0, 0)
    zoned = synthetic.save(array, tmp_path / "zoned.jpg", "jpeg", exif_time=local, utc_offset=2)
    bare = synthetic.save(array, tmp_path / "bare.jpg", "jpeg", exif_time=local)
    code, _, err = kit("measure", bare, *SITE)
    assert code == 1 and len(err.splitlines()) == 1
    assert "its EXIF time 2012-06-06 03:00:00 has no time zone" in err and "--utc-offset" in err
    code, _, err = kit("measure", zoned, *SITE, "--utc-offset", "3")
    assert code == 1 and len(err.splitlines()) == 1
    assert "%s: its EXIF time zone +02:00 contradicts --utc-offset +03:00" % zoned in err
    # Where they agree, or only one is there, the row says which counted.
    path, _, _ = one_picture(tmp_path, "large.png", 620, 620, (310.3, 309.6), tone="srgb")
    pixels = np.asarray(Image.open(path))
    for offset, given, note in [(2, "2", "clock offset +02:00 from EXIF (as --utc-offset)"),
                                (None, "-4.5", "clock offset -04:30 from --utc-offset (no zone in EXIF)")]:
        clock = datetime.datetime(2012, 6, 6, 1) + datetime.timedelta(hours=float(given))
        again = synthetic.save(pixels, tmp_path / ("z%s.png" % given), "png",
                               exif_time=clock, utc_offset=offset)
        code, out, err = kit("measure", again, *SITE, "--utc-offset", given)
        assert code == 0, err
        row = next(csv.DictReader(out.splitlines()))
        assert row["time"] == "01:00:00" and note in row["note"]
