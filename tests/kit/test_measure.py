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
from transit_kit import ephemeris, frames, inputs, measure, orientation, runner, summary

UTC = datetime.timezone.utc


def truth(body, site, instant):
    """The predicted position (x east, y north in the picture's own frame)
    and the planet's radius over the Sun's."""
    time = Time(instant.replace(tzinfo=None), scale="utc")
    position = ephemeris.disc_positions(body, time.reshape((1,)), site, frames.site_frame(site, time))[0]
    return position, measure.planet_to_sun(body, site, time)


def pixel_of(position, centre, radius, angle, mirror):
    """Where a sky position lies in a picture whose image up is at position
    angle `angle`: its parts along image up and image right (east is left of
    north on the sky), right reversed in a mirror, y down."""
    up = (math.sin(math.radians(angle)), math.cos(math.radians(angle)))
    right = (-up[1], up[0])
    v = position[0] * up[0] + position[1] * up[1]
    u = position[0] * right[0] + position[1] * right[1]
    return centre[0] + radius * (-u if mirror else u), centre[1] - radius * v


def pictures(tmp_path, body, site, instants, angles, mirror, radii, fmt="png", camera_offset=None, **look):
    """Writes one synthetic photograph per instant (image up at its angle,
    the Sun's radius one for all or one each), with the camera's local time
    in EXIF when camera_offset (hours) is given, an 8-bit photograph sRGB
    as a camera writes it unless look gives another tone, and the pixels
    stored turned by look's orientation (EXIF); returns [(path, true position)]."""
    made = []
    look.setdefault("tone", synthetic.camera_tone(fmt, look.get("bits", 8)))
    turn = look.pop("orientation", None)
    radii = radii if isinstance(radii, list) else [radii] * len(instants)
    for number, (instant, angle, radius) in enumerate(zip(instants, angles, radii)):
        size = int(2 * radius + 120)
        position, ratio = truth(body, site, instant)
        centre = (size / 2 + 3.37 * number, size / 2 - 2.21 * number)
        planet = pixel_of(position, centre, radius, angle, mirror)
        array = synthetic.photograph(size, size, (*centre, radius), (*planet, ratio * radius), blur=1.5,
                                     noise=0.01, seed=number, **look)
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
    return orientation.zenith_angle(site, Time(instant.replace(tzinfo=None), scale="utc"))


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
    north = pictures(tmp_path, "venus", TROMSO, clocks, [123.4] * 3, False, 500)
    later = [c + datetime.timedelta(seconds=1.4) for c in clocks]
    south = pictures(tmp_path, "venus", PERTH, later, [zenith_angle(PERTH, c) for c in later], True, 520,
                     fmt="jpeg", camera_offset=8, spots=[(560, 600, 6, 14), (700, 520, 3, 8)], gradient=(0.03, 0.02),
                     vignetting=0.1)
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
                                    "rotation_deg,mirror,tone,exif_orientation,note").split(",")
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
    first = pictures(tmp_path, "mercury", MONTREAL, clocks, [-20.5] * 2, False, 1500, fmt="fits")
    for (path, _), instant in zip(first, clocks):
        rewrite_fits_date(path, instant.strftime("%Y-%m-%dT%H:%M:%S.%f"))
    second = pictures(tmp_path, "mercury", USHUAIA, clocks, [0.0] * 2, True, 1520, bits=16)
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
    made = pictures(tmp_path, "venus", TROMSO, instants, [0.0] * len(instants), False, radii or 250, fmt="fits")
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
    # The midnight Sun of Tromso stands under 6 degrees high: flattened by refraction.
    for row in rows:
        altitude, flattening = re.search(r"Sun at ([\d.]+) degrees altitude: refraction, not corrected, "
                                         r"flattens it by ([\d.]+) %", row["note"]).groups()
        assert 5 < float(altitude) < 7 and 1.5 < float(flattening) < 2.5
    # A track over 20 minutes is too short to turn by.
    code, out, err = kit("measure", *good, *SITE, "--orient", "track")
    assert code == 1 and out.count("\n") == 1 and "spanning 20.0 minutes" in err


def test_a_track_at_other_times_than_given_is_noted(kit, tmp_path):
    images = small_pictures(tmp_path, [0, 40, 80])
    times = ["--date", "2012-06-06", "--time", "01:00:00", "--time", "01:20:00", "--time", "01:40:00"]
    code, out, err = kit("measure", *images, *SITE, "--orient", "track", *times)
    assert code == 0 and len(out.splitlines()) == 4
    assert "do not follow the predicted track" in err
    code, out, err = kit("measure", *images, *SITE, "--orient", "track")
    assert code == 0 and "track: image up at position angle" in err and "do not follow" not in err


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


AT_ONE = ["--date", "2012-06-06", "--time", "01:00:00"]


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
