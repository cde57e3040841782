"""`contacts`: the four contacts at many sites by root-finding, against
astropy's own topocentric places, the published geocentric times and finite
differences of the roots."""

import csv
import io

import numpy as np
import pytest
from astropy import units as u

from transit_kit import ephemeris, frames
from transit_kit.constants import PLANET_RADIUS_KM
from transit_kit.inputs import Site
from transit_kit.timings import contact_times, contacts

TROMSO = Site("Tromso", 69.649, 18.956, 20.0)
PERTH = Site("Perth", -31.952, 115.861, 30.0)
BOULDER = Site("Boulder", 40.0, -105.0, 1600.0)


@pytest.fixture(scope="module")
def venus_2012():
    return contacts.prepare("venus", "2012-06-05")


def solved(transit, sites, **offsets):
    xyz, latitude, longitude = contacts.site_vectors(sites)
    return contacts.solve(transit, xyz, latitude, longitude, **offsets)


# The geocentric contacts as published (Espenak's tables of the transits),
# computed from a JPL ephemeris: independent of the kit's built-in series.
PUBLISHED = [
    ("venus", "2004-06-08", ("05:13:29", "05:32:55", "11:06:33", "11:25:59")),
    ("venus", "2012-06-05", ("22:09:38", "22:27:34", "28:31:50", "28:49:35")),
    ("mercury", "2016-05-09", ("11:12:19", "11:15:31", "18:39:14", "18:42:26")),
    ("mercury", "2019-11-11", ("12:35:27", "12:37:09", "18:02:53", "18:04:34")),
]


@pytest.mark.parametrize("body, date, published", PUBLISHED, ids=[p[1] for p in PUBLISHED])
def test_geocentric_contacts_within_the_stated_accuracy_of_the_published(body, date, published):
    transit = contacts.prepare(body, date)
    seconds = contacts.solve(transit, np.zeros((1, 3)), np.zeros(1), np.zeros(1))[0]
    expected = np.array([sum(int(f) * s for f, s in zip(t.split(":"), (3600, 60, 1))) for t in published])
    accuracy = contacts.stated_accuracy(transit)
    assert 10 < accuracy < 90
    assert np.all(np.abs(seconds - expected) < accuracy), seconds - expected


def test_each_root_is_a_contact_in_astropys_topocentric_places(venus_2012):
    sites = [TROMSO, PERTH, BOULDER]
    xyz, latitude, longitude = contacts.site_vectors(sites)
    seconds = contacts.solve(venus_2012, xyz, latitude, longitude)
    found = contacts.describe(venus_2012, xyz, latitude, longitude, seconds)
    midnight = ephemeris.midnight("2012-06-05")
    for index, site in enumerate(sites):
        times = midnight + seconds[index] * u.s
        sun, planet = ephemeris.apparent("sun", times, site), ephemeris.apparent("venus", times, site)
        radius = np.degrees(np.arcsin(695700.0 / sun.distance.to_value(u.km))) * 3600
        small = np.degrees(np.arcsin(PLANET_RADIUS_KM["venus"] / planet.distance.to_value(u.km))) * 3600
        gap = sun.separation(planet).arcsec - (radius + np.array([1, -1, -1, 1]) * small)
        # 0.05" is under a second of the planet's motion.
        assert np.all(np.abs(gap) < 0.05), (site.name, gap)
        angle = sun.position_angle(planet).deg
        assert np.all(np.abs((found.position_angle[index] - angle + 180) % 360 - 180) < 0.02)
        altitude = frames.sun_altitudes(site, times)
        assert np.all(np.abs(found.sun_altitude[index] - altitude) < 0.01)
    # Venus enters at the north-east limb and leaves at the north-west one:
    # east is counted from north through east, so 40 and 290 degrees, not 320 and 70.
    assert np.all((found.position_angle[:, :2] > 30) & (found.position_angle[:, :2] < 50))
    assert np.all((found.position_angle[:, 2:] > 280) & (found.position_angle[:, 2:] < 300))
    # Perth sees the start before sunrise, Boulder the end after sunset.
    assert found.visible.tolist() == [[True] * 4, [False, False, True, True], [True, True, False, False]]


@pytest.mark.parametrize("index, name, step", [(0, "scale", 1e-3), (1, "along", 0.2), (2, "across", 0.2)])
def test_the_sensitivities_agree_with_finite_differences_of_the_roots(venus_2012, index, name, step):
    sites = [TROMSO, PERTH, BOULDER, Site("Cape", -33.9, 18.4, 0.0)]
    xyz, latitude, longitude = contacts.site_vectors(sites)
    seconds = contacts.solve(venus_2012, xyz, latitude, longitude)
    slopes = contacts.sensitivities(venus_2012, xyz, latitude, longitude, seconds)[index]
    base = 1.0 if name == "scale" else 0.0
    plus = contacts.solve(venus_2012, xyz, latitude, longitude, start=seconds, **{name: base + step})
    minus = contacts.solve(venus_2012, xyz, latitude, longitude, start=seconds, **{name: base - step})
    difference = (plus - minus) / (2 * step)
    assert np.allclose(slopes, difference, rtol=2e-3, atol=1e-3 * np.abs(difference).max())
    if name == "along":
        # Moving the planet on along its track brings every contact earlier,
        # by one over its speed relative to the Sun.
        assert np.all(np.abs(slopes + 1 / venus_2012.rate) < 0.1 / venus_2012.rate)
    if name == "across":
        # Across it, the chord: the first two contacts go one way, the last two the other.
        assert np.all(np.sign(slopes[:, :2]) == -np.sign(slopes[:, 2:]))


def test_the_scan_and_newton_agree_with_the_scan_from_the_answer(venus_2012):
    rng = np.random.default_rng(3)
    sites = [Site("s%d" % i, float(rng.uniform(-85, 85)), float(rng.uniform(-180, 180)), 0.0) for i in range(300)]
    seconds = solved(venus_2012, sites, scale=1.02, along=3.0, across=-2.0)
    assert np.isfinite(seconds).all()
    xyz, latitude, longitude = contacts.site_vectors(sites)
    gaps = contacts.gap(venus_2012, xyz[:, None, :], latitude[:, None], longitude[:, None], seconds,
                        contacts.INNER, 1.02, 3.0, -2.0)
    assert np.abs(gaps).max() * 206265 < 1e-4
    assert np.all(np.diff(seconds, axis=1) > 0)


def test_a_grazing_site_has_no_inner_contacts():
    # Mercury in 1999 grazed the Sun's northern limb: from the south of the
    # Earth, where parallax moves it north, no inner contact; from the north
    # all four, 28 minutes apart inside.
    transit = contacts.prepare("mercury", "1999-11-15")
    seconds = solved(transit, [Site("south", -60.0, 150.0, 0.0), Site("north", 60.0, 150.0, 0.0)])
    assert np.isnan(seconds[0, 1:3]).all() and np.isfinite(seconds[0, [0, 3]]).all()
    assert np.isfinite(seconds[1]).all() and 25 * 60 < seconds[1, 2] - seconds[1, 1] < 35 * 60


def test_the_command_text_and_csv(kit):
    base = ["contacts", "--body", "venus", "--date", "2012-06-05", "--site", "Tromso,69.649,18.956,20",
            "--site", "Perth,-31.952,115.861,30"]
    code, out, err = kit(*base)
    assert code == 0 and err == ""
    lines = out.splitlines()
    assert lines[0] == "transit-kit contacts: Venus on 2012-06-05, UTC from 0h of 2012-06-05 (hours 24 to 47: the next day)"
    assert "each time to about 75 s" in lines[1]
    assert lines[2] == "Tromso (69.649, 18.956, 20 m)"
    assert lines[3].startswith("  T1  22:05:") and "position angle  42.1" in lines[3]
    assert lines[8].endswith("Sun below the horizon") and lines[8].startswith("  T1  22:16:")
    code, out, err = kit(*base, "--csv")
    rows = list(csv.DictReader(io.StringIO(out)))
    assert list(rows[0]) == contact_times.CSV_COLUMNS and len(rows) == 8
    assert [(r["site"], r["contact"], r["visible"]) for r in rows[3:6]] == [
        ("Tromso", "T4", "yes"), ("Perth", "T1", "no"), ("Perth", "T2", "no")]
    assert rows[6]["time"].startswith("28:29:") and float(rows[6]["sun_altitude_deg"]) == pytest.approx(35.2, abs=0.1)


@pytest.mark.parametrize("arguments, message", [
    (["--site", "Nowhere,95,0,0"], "latitude 95 of Nowhere is beyond 90 degrees"),
    (["--site", "Tromso,69.649,18.956,20", "--ephemeris", "/nonexistent.bsp"], "cannot read the ephemeris"),
    ([], "the following arguments are required: --site"),
])
def test_the_command_refuses_in_one_line(kit, arguments, message):
    code, out, err = kit("contacts", "--body", "venus", "--date", "2012-06-05", *arguments)
    assert code == 2 and out == "" and message in err and err.count("\n") == 1


def test_a_file_that_is_no_ephemeris_is_refused_and_the_built_in_series_kept(kit, tmp_path):
    fake = tmp_path / "de440.bsp"
    fake.write_text("site,latitude\n")
    code, out, err = kit("contacts", "--body", "venus", "--date", "2012-06-05", "--site", "Tromso,69.649,18.956,20",
                         "--ephemeris", fake)
    assert code == 2 and out == "" and err.startswith("transit-kit: error: cannot read the ephemeris %s" % fake)
    assert err.count("\n") == 1
    from astropy.coordinates import solar_system_ephemeris
    assert solar_system_ephemeris.get() == "builtin"


@pytest.mark.parametrize("date, body, scale", [("2012-06-05", "venus", "UTC"), ("2032-11-13", "mercury", "UT1")])
def test_contacts_and_predict_name_the_same_time_scale(kit, date, body, scale):
    _, contacts_out, _ = kit("contacts", "--body", body, "--date", date, "--site", "Perth,-31.952,115.861,30")
    _, predict_out, _ = kit("predict", "--body", body, "--date", date, "--site", "Perth,-31.952,115.861,30",
                            "--time", "06:00:00")
    assert (", %s from 0h of " % scale) in contacts_out.splitlines()[0]
    assert ("time %s" % scale) in predict_out.splitlines()[0]


def test_a_site_with_a_zone_gets_its_local_times(kit):
    base = ["contacts", "--body", "mercury", "--date", "2032-11-13",
            "--site", "Christchurch,-43.53,172.64,10,Pacific/Auckland", "--site", "Honolulu,21.31,-157.86,5"]
    code, out, _ = kit(*base)
    lines = out.splitlines()
    assert code == 0 and lines[3].startswith("  T1  06:40:37.0  2032-11-13 19:40:37 NZDT  position angle  77.4")
    assert lines[8].startswith("  T1  06:40:25.8  position angle")
    _, out, _ = kit(*base, "--csv")
    rows = list(csv.DictReader(io.StringIO(out)))
    assert list(rows[0]) == contact_times.CSV_COLUMNS + ["local_time"]
    assert (rows[3]["local_time"], rows[4]["local_time"]) == ("2032-11-14 00:06:25 NZDT", "")


@pytest.mark.parametrize("command", ["contacts", "plan"])
def test_a_date_on_the_transits_second_day_counts_from_its_first(kit, command):
    # The Venus transit of 2012 begins on June 5 UTC: no contact at a negative clock time.
    code, out, err = kit(command, "--body", "venus", "--date", "2012-06-06", "--site", "Tromso,69.649,18.956,20")
    assert code == 0
    assert err == ("transit-kit: note: the transit of Venus begins on 2012-06-05, before 0h of 2012-06-06: the "
                   "times count from 0h of 2012-06-05\n")
    assert "from 0h of 2012-06-05" in out and "  T1  22:05:" in out and "-" not in out.split("T1", 1)[1][:12]
