"""`measure` on pictures made with models the kit does not use itself, so
that a fit tuned to the tests' own generator shows: refraction by
Saemundsson's formula (the kit and the generator use Bennett's and ERFA's),
other laws of limb darkening (the generator's is linear or quadratic), a
gamma-2.2 camera JPEG that names no colour space, a portrait phone JPEG
turned by its EXIF Orientation with a sunspot of the planet's size, and the
mistakes of a user on pictures seen through the air."""

import csv
import datetime
import math

import numpy as np
import pytest
from astropy.time import Time

import synthetic
from test_measure import MONTREAL, PERTH, TROMSO, UTC, pixel_of, read_rows, standard_air, truth, zenith_angle
from test_prediction_check import HOUR, MIRROR, refusals, times_args
from transit_kit import ephemeris, frames

TROMSO_ARGS = ["--body", "venus", "--site", "Tromso,69.649,18.956,20"]
PERTH_ARGS = ["--body", "venus", "--site", "Perth,-31.952,115.861,30"]


def saemundsson(true, pressure, temperature):
    """Returns the refraction in degrees of a body at the true (airless)
    altitude, degrees, by Saemundsson's formula for 101 kPa and 10 degrees C,
    scaled by the gas law's (P / 101 kPa) (283 K / T)."""
    scale = (pressure / 1010.0) * (283.15 / (273.15 + temperature))
    return scale * 1.02 / np.tan(np.radians(true + 10.3 / (true + 5.11))) / 60.0


def saemundsson_air(site, instant, centre, radius, angle, mirror, air=None):
    """Returns the generator's warp of a Sun at the centre seen through air
    that refracts by Saemundsson's formula: the place seen at altitude h
    shows the sky at the true t with t + R(t) = h, its offset across the
    vertical widened by cos(t) / cos(h); image up at the angle; air the
    (pressure, temperature), by default the kit's standard air at the site."""
    pressure, temperature = air or standard_air(site)
    time = Time(instant.replace(tzinfo=None), scale="utc")
    degrees = math.degrees(ephemeris.solar_radius(ephemeris.apparent("sun", time, site)))
    altitude = float(frames.sun_altitudes(site, time.reshape((1,)))[0])
    zenith = math.radians(zenith_angle(site, instant))
    tip = pixel_of((math.sin(zenith), math.cos(zenith)), (0.0, 0.0), 1.0, angle, mirror)
    up = np.array(tip) / math.hypot(*tip)
    per_degree = radius / degrees
    seen = altitude + saemundsson(altitude, pressure, temperature)

    def sky_of(h):
        """The true altitude t with t + R(t) = h."""
        sky = h
        for _ in range(12):   # R changes by under a hundredth of t above 5 degrees
            sky = h - saemundsson(sky, pressure, temperature)
        return sky
    return synthetic.air_warp(centre, up, per_degree, altitude, seen, sky_of)


def off(row, position):
    """How far the row's position is from the truth, solar radii, the larger of x and y."""
    return max(abs(float(row["x"]) - position[0]), abs(float(row["y"]) - position[1]))


def picture(tmp_path, site, instant, angle, mirror, radius=500, screen=None, air=True, name="sun", **look):
    """Writes one picture of the Sun, the planet at its predicted place,
    through Saemundsson's air (True: the standard air, or (pressure,
    temperature)) and a screen (axis ratio, axis angle) when asked; returns
    (path, true position)."""
    size = int(2 * radius + 120)
    centre = (size / 2 + 0.37, size / 2 - 0.21)
    position, ratio = truth("venus", site, instant)
    planet = pixel_of(position, centre, radius, angle, mirror)
    steps = ([saemundsson_air(site, instant, centre, radius, angle, mirror, None if air is True else air)]
             if air else []) + (
        [synthetic.screen(centre, *screen)] if screen else [])
    look.setdefault("tone", "srgb")
    save = {key: look.pop(key) for key in ("format", "quality", "colour_space", "orientation") if key in look}
    array = synthetic.photograph(size, size, (*centre, radius), (*planet, ratio * radius), blur=1.5, noise=0.01,
                                 warp=synthetic.warps(*steps) if steps else None, **look)
    form = save.pop("format", "png")
    return synthetic.save(array, tmp_path / ("%s.%s" % (name, "jpg" if form == "jpeg" else form)), form,
                          **save), position


def measured(kit, tmp_path, path, instant, args, *extra):
    """Runs measure on one picture at its instant; returns (code, stderr, the row or None)."""
    output = tmp_path / "rows.csv"
    code, _, err = kit("measure", path, *args, "--date", "2012-06-06", "--time", instant.strftime("%H:%M:%S"),
                       "-o", output, *extra)
    rows = read_rows(output) if output.exists() else []
    return code, err, rows[0] if rows else None


# Tromso at 7.0 and 15.1 degrees true altitude, Perth at 29.8, Saemundsson's
# refraction and Bennett's differing by up to 0.1' there; a screen 0.97 off
# its axis under the low Sun; image up at north, at the zenith (a levelled
# camera, mirrored behind a star diagonal) or at a given angle; a cold day's
# air given to measure as --pressure and --temperature.
@pytest.mark.parametrize("site, clock, orient, mirror, screen, air, tolerance", [
    (TROMSO, (1, 30), "north", False, None, None, 0.0004),
    (TROMSO, (1, 30), "zenith", True, None, None, 0.0004),
    (TROMSO, (1, 30), "north", False, None, (985.0, -15.0), 0.0004),
    (TROMSO, (3, 30), "north", False, None, None, 0.0002),
    (PERTH, (2, 30), "33.3", True, None, None, 0.0003),
    (TROMSO, (1, 30), "zenith", False, (0.97, 50.0), None, 0.0004),
])
def test_saemundssons_refraction_is_taken_out(kit, tmp_path, site, clock, orient, mirror, screen, air, tolerance):
    instant = datetime.datetime(2012, 6, 6, *clock, tzinfo=UTC)
    angle = zenith_angle(site, instant) if orient == "zenith" else 0.0 if orient == "north" else float(orient)
    path, position = picture(tmp_path, site, instant, angle, mirror, screen=screen, air=air or True)
    args = (TROMSO_ARGS if site is TROMSO else PERTH_ARGS) + (
        ["--pressure", str(air[0]), "--temperature", str(air[1])] if air else [])
    code, err, row = measured(kit, tmp_path, path, instant, args, "--orient", orient, *(["--mirror"] * mirror))
    assert code == 0, err
    assert off(row, position) < tolerance, (row["x"], row["y"], position)
    assert float(row["limb_axis_ratio"]) == pytest.approx(screen[0] if screen else 1.0, abs=0.0005)
    assert "refraction at" in row["note"]


# Limb-darkening laws other than the generator's linear and quadratic ones
# (the kit's edge model is a step, a square-root rise and a cubic in mu):
# the square-root law, the logarithmic law and a fifth-degree polynomial in
# mu like the Sun's at 550 nm. A power law mu ** alpha, whose light falls to
# nothing at the limb, is a limit of the kit (doc/KIT.md).
LAWS = {
    "square root": lambda mu: 1 - 0.2 * (1 - mu) - 0.5 * (1 - np.sqrt(mu)),
    "logarithmic": lambda mu: 1 - 0.7 * (1 - mu) - 0.25 * mu * np.log(np.maximum(mu, 1e-12)),
    "fifth degree": lambda mu: np.polynomial.polynomial.polyval(mu, [0.30505, 1.13123, -0.78604, 0.40560, 0.02297,
                                                                     -0.07880]),
}


def law_scene(law):
    """Returns synthetic.scene with the limb darkening I = law(mu)."""
    def scene(xs, ys, h, sun, planet, spots, u, cloud):
        rel = np.hypot(xs - sun[0], ys - sun[1]) / sun[2]
        mu = np.sqrt(np.clip(1.0 - rel * rel, 0.0, None))
        # The disc's share of the square carries the step; mu the rise inside.
        light = synthetic.disc(xs, ys, h, sun[:2], sun[2]) * law(mu)
        if planet is not None:
            light *= 1.0 - synthetic.disc(xs, ys, h, planet[:2], planet[2])
        return light
    return scene


@pytest.mark.parametrize("law", sorted(LAWS))
def test_another_limb_darkening_in_a_phone_jpeg(kit, tmp_path, monkeypatch, law):
    # Colour, sRGB, quality 85 as a phone writes it; no air, to see the limb alone.
    instant = datetime.datetime(2012, 6, 6, 2, 0, tzinfo=UTC)
    monkeypatch.setattr(synthetic, "scene", law_scene(LAWS[law]))
    path, position = picture(tmp_path, PERTH, instant, 0.0, False, air=False, colour=True, format="jpeg",
                             quality=85, colour_space=1)
    code, err, row = measured(kit, tmp_path, path, instant, PERTH_ARGS, "--pressure", "0")
    assert code == 0, err
    assert off(row, position) < 0.0003, (row["x"], row["y"], position)
    assert row["tone"] == "srgb" and float(row["limb_rms_px"]) < 0.3


def test_a_gamma_camera_jpeg_without_a_colour_space(kit, tmp_path):
    # Encoded by a power of 1/2.2, no ColorSpace tag (read as sRGB, whose
    # curve lies within 0.006 of it on the limb's values), and as --tone 2.2.
    instant = datetime.datetime(2012, 6, 6, 1, 0, tzinfo=UTC)
    path, position = picture(tmp_path, PERTH, instant, 0.0, False, air=False, tone=2.2, colour=True,
                             format="jpeg", quality=90)
    for extra, tone, tolerance in [((), "srgb", 0.0004), (("--tone", "2.2"), "gamma 2.2", 0.0003)]:
        code, err, row = measured(kit, tmp_path, path, instant, PERTH_ARGS, "--pressure", "0", *extra)
        assert code == 0, err
        assert row["tone"] == tone and off(row, position) < tolerance, (tone, row["x"], row["y"], position)


def test_a_portrait_phone_picture_with_a_planet_sized_spot(kit, tmp_path):
    # Held upright and levelled (image up at the zenith), stored turned with
    # EXIF Orientation 6, a black spot as large as Venus on the other side of
    # the centre, the air by Saemundsson: the prediction picks the planet.
    instant = datetime.datetime(2012, 6, 6, 1, 30, tzinfo=UTC)
    width, height, radius = 1000, 1400, 460.0
    centre = (width / 2 + 0.3, height / 2 - 0.6)
    angle = zenith_angle(TROMSO, instant)
    position, ratio = truth("venus", TROMSO, instant)
    planet = pixel_of(position, centre, radius, angle, False)
    spot = pixel_of((-position[0], -position[1]), centre, radius, angle, False)
    air = saemundsson_air(TROMSO, instant, centre, radius, angle, False)
    light = [synthetic.photograph(width, height, (*centre, radius), (*disc, ratio * radius), blur=1.5, noise=noise,
                                  warp=air, tone="srgb", colour=True, seed=seed)
             for disc, noise, seed in [(planet, 0.01, 0), (spot, 0.0, 1)]]
    path = synthetic.save(np.minimum(*light), tmp_path / "phone.jpg", "jpeg", quality=85, orientation=6,
                          colour_space=1)
    code, err, row = measured(kit, tmp_path, path, instant, TROMSO_ARGS, "--orient", "zenith")
    assert code == 0, err
    assert row["exif_orientation"] == "6"
    assert off(row, position) < 0.0004, (row["x"], row["y"], position)
    # The planet's pixel is where it was painted, in the picture as shown (upright).
    assert (float(row["planet_x_px"]), float(row["planet_y_px"])) == pytest.approx(planet, abs=2.0)


TWO = [datetime.datetime(2012, 6, 6, h, m, tzinfo=UTC) for h, m in ((0, 30), (1, 15), (2, 0))]
CLOCK = "the positions fit 1 h earlier than read, a clock 1 h fast: try --time-correction -3600"
DATE = "the positions fit 2012-06-06 at the same clock time: check the date of the pictures"


# The four mistakes on one set of pictures seen through Saemundsson's air,
# measured with the refraction taken out (the default air), image up from the
# track or the zenith.
@pytest.mark.parametrize("orient, options, body, cause", [
    ("track", times_args("2012-06-06", TWO), "venus", MIRROR),
    ("zenith", times_args("2012-06-06", TWO), "venus", MIRROR),
    ("zenith", ["--mirror"] + times_args("2012-06-06", TWO, HOUR), "venus", CLOCK),
    ("track", ["--mirror"] + times_args("2012-06-06", TWO, HOUR), "venus", CLOCK),
    ("track", ["--mirror"] + times_args("2012-06-07", TWO), "venus", DATE),
    ("zenith", ["--mirror"] + times_args("2012-06-07", TWO), "venus", DATE),
    ("zenith", ["--mirror"] + times_args("2012-06-06", TWO), "mercury", "check --body"),
])
def test_mistakes_through_the_air_are_refused_naming_their_cause(kit, tmp_path, orient, options, body, cause):
    made = []
    for number, instant in enumerate(TWO):
        angle = zenith_angle(TROMSO, instant) if orient == "zenith" else 123.4
        made.append(picture(tmp_path, TROMSO, instant, angle, True, radius=300, name="sun-%d" % number)[0])
    code, out, err = kit("measure", *made, "--body", body, "--site", "Tromso,69.649,18.956,20", "--orient", orient,
                         *options)
    assert code == 1 and out.splitlines()[1:] == [], err
    lines = err.splitlines()
    if body == "venus":
        assert refusals(err) == [cause + " (--no-check takes it)"] * 3, err
    else:
        assert len(lines) == 3 and all(cause in line for line in lines), err
    assert all(path in err for path in made)


def test_the_right_pictures_through_the_air_pass(kit, tmp_path):
    # The same set, measured as made: every row within the tolerance.
    made = []
    for number, instant in enumerate(TWO):
        made.append(picture(tmp_path, TROMSO, instant, 123.4, True, radius=300, name="sun-%d" % number))
    code, out, err = kit("measure", *[p for p, _ in made], *TROMSO_ARGS, "--orient", "track", "--mirror",
                         *times_args("2012-06-06", TWO))
    assert code == 0, err
    rows = list(csv.DictReader(out.splitlines()))
    assert [r["file"] for r in rows] == [p for p, _ in made]
    for row, (_, position) in zip(rows, made):
        assert off(row, position) < 0.0005 and float(row["rotation_deg"]) == pytest.approx(123.4, abs=0.05)


# Where and when each body's pictures are taken for the error's check: the
# Sun 20 to 40 degrees up.
ERROR_SITES = {"venus": (PERTH, datetime.datetime(2012, 6, 6, 2, 0, tzinfo=UTC), PERTH_ARGS),
               "mercury": (MONTREAL, datetime.datetime(2019, 11, 11, 16, 0, tzinfo=UTC),
                           ["--body", "mercury", "--site", "Montreal,45.502,-73.567,0"])}


def error_picture(folder, body, radius, blur, noise, law, form, seed):
    """Writes a picture of the body at its predicted place on a Sun of the
    radius (pixels) with the blur and the noise, darkened by LAWS[law] (or
    the generator's own for None), through Saemundsson's air, image up at an
    angle the seed draws, sRGB-encoded in a PNG or a JPEG of quality 90, a
    phone's colour JPEG of quality 85 ("phone") or a linear 16-bit PNG
    ("png16"); returns (path, true position, the measure arguments)."""
    site, start, args = ERROR_SITES[body]
    rng = np.random.default_rng(seed)
    instant = start + datetime.timedelta(minutes=float(rng.uniform(-40, 40)))
    angle = float(rng.uniform(0, 360))
    size = int(2 * radius + 80)
    centre = (size / 2 + rng.uniform(-9, 9), size / 2 + rng.uniform(-9, 9))
    position, ratio = truth(body, site, instant)
    planet = pixel_of(position, centre, radius, angle, False)
    air = saemundsson_air(site, instant, centre, radius, angle, False)
    original = synthetic.scene
    if law is not None:
        synthetic.scene = law_scene(LAWS[law])
    try:
        array = synthetic.photograph(size, size, (*centre, radius), (*planet, ratio * radius), blur=blur, noise=noise,
                                     warp=air, tone=None if form == "png16" else "srgb",
                                     bits=16 if form == "png16" else 8, colour=form == "phone", seed=seed)
    finally:
        synthetic.scene = original
    jpeg = form in ("jpeg", "phone")
    path = synthetic.save(array, folder / ("%s-%d.%s" % (body, seed, "jpg" if jpeg else "png")),
                          "jpeg" if jpeg else "png", quality=85 if form == "phone" else 90,
                          colour_space=1 if form == "phone" else None)
    when = ["--date", instant.strftime("%Y-%m-%d"), "--time", instant.strftime("%H:%M:%S.%f")]
    return path, position, args + when + ["--orient", "%.6f" % angle]


# A few pictures of the kinds tests/benchmark/measure_error.py runs by the
# hundred: each position within 3 of its stated error, x and y, and the
# rms of (measured - true) / position_error within 0.4 to 1.3; the error
# follows the picture (a small, blurred, noisy Sun's is several times a large
# sharp one's).
ERROR_CASES = [
    ("venus", 300, 1.5, 0.01, None, "png", 11),
    ("venus", 650, 0.8, 0.003, "fifth degree", "jpeg", 12),
    ("venus", 200, 3.0, 0.03, "square root", "phone", 13),
    ("mercury", 450, 1.5, 0.01, "logarithmic", "png16", 14),
    ("mercury", 900, 0.8, 0.003, None, "jpeg", 15),
    ("mercury", 250, 3.0, 0.03, "fifth degree", "phone", 16),
]


def test_the_stated_error_is_honest(kit, tmp_path):
    z, errors = [], {}
    for case in ERROR_CASES:
        path, position, args = error_picture(tmp_path, *case)
        code, out, err = kit("measure", path, *args)
        assert code == 0, err
        row = next(csv.DictReader(out.splitlines()))
        errors[case[:2]] = error = float(row["position_error"])
        z += [(float(row["x"]) - position[0]) / error, (float(row["y"]) - position[1]) / error]
    assert max(abs(v) for v in z) < 3 and 0.4 < math.sqrt(np.mean(np.square(z))) < 1.3, z
    assert errors["venus", 200] > 3 * errors["venus", 650] and errors["mercury", 250] > 5 * errors["mercury", 900]
    assert 2e-5 < errors["mercury", 900] < 1e-4, errors


def test_a_planet_below_a_pixel_is_refused(kit, tmp_path):
    # A phone's JPEG of Mercury 0.87 px in radius: no row, one line.
    instant = datetime.datetime(2019, 11, 11, 16, 0, tzinfo=UTC)
    position, ratio = truth("mercury", MONTREAL, instant)
    centre = (210.3, 209.6)
    array = synthetic.photograph(420, 420, (*centre, 169.0), (*pixel_of(position, centre, 169.0, 0.0, False),
                                 ratio * 169.0), blur=1.2, noise=0.01, tone="srgb", colour=True)
    path = synthetic.save(array, tmp_path / "phone.jpg", "jpeg", quality=85, colour_space=1)
    code, out, err = kit("measure", path, "--body", "mercury", "--site", "Montreal,45.502,-73.567,0",
                         "--date", "2019-11-11", "--time", "16:00:00")
    assert code == 1 and out.splitlines()[1:] == []
    assert err == ("transit-kit: error: %s: the planet's disc is 0.87 pixels in radius on this Sun of 169, below 1: "
                   "too small to be measured reliably (a Sun of at least 195 pixels radius is needed)\n" % path)


# A file whose stored values the tone curve misreads: linear light in an
# untagged 8-bit PNG (read as sRGB, the limb comes out too dark) and sRGB
# values in a 16-bit PNG (read as linear, too bright). Refused naming the
# --tone that reads it, which then measures it within the tolerance; a
# --tone that contradicts the limb is followed, with a note.
@pytest.mark.parametrize("encoded, bits, given, code, message, tolerance", [
    (None, 8, (), 1, "read as srgb is not the Sun's: the limb at 0.1", None),
    (None, 8, ("--tone", "linear"), 0, "", 0.0002),
    (None, 8, ("--tone", "srgb"), 0, "read as srgb is not the Sun's: the limb at 0.1", None),
    ("srgb", 16, (), 1, "read as linear is not the Sun's: the limb at 0.6", None),
    ("srgb", 16, ("--tone", "srgb"), 0, "", 0.0002),
])
def test_a_limb_darkening_that_is_not_the_suns(kit, tmp_path, encoded, bits, given, code, message, tolerance):
    instant = datetime.datetime(2012, 6, 6, 2, 0, tzinfo=UTC)
    path, position = picture(tmp_path, PERTH, instant, 0.0, False, air=False, tone=encoded, bits=bits)
    found, err, row = measured(kit, tmp_path, path, instant, PERTH_ARGS, "--pressure", "0", *given)
    assert found == code, err
    advice = "--tone linear" if encoded is None else "--tone srgb"
    if code:
        assert row is None and err.count("\n") == 1 and message in err and err.endswith(advice + ")\n"), err
    else:
        assert tolerance is None or off(row, position) < tolerance, (row["x"], row["y"], position)
        assert (message in row["note"]) if message else "not the Sun's" not in row["note"], row["note"]
