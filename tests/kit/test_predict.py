"""predict: each site's own view of the planet on the disc, as measure writes it."""

import csv
import io

import numpy as np
import pytest
from astropy import units as u
from astropy.coordinates import AltAz, SkyCoord
from astropy.time import Time

from transit_kit import ephemeris, frames, inputs

TROMSO, PERTH = "Tromso,69.649,18.956,20", "Perth,-31.952,115.861,30"
TIMES = ["00:30:00", "01:30:00"]


def predict_csv(kit, *extra, date="2012-06-06", sites=(TROMSO, PERTH), times=TIMES):
    arguments = ["predict", "--body", "venus", "--date", date, "--csv"]
    for site in sites:
        arguments += ["--site", site]
    for time in times:
        arguments += ["--time", time]
    code, out, err = kit(*arguments, *extra)
    assert code == 0, err
    return list(csv.DictReader(io.StringIO(out))), err


def test_csv_columns_and_pinned_values(kit):
    rows, _ = predict_csv(kit)
    assert list(rows[0]) == ["site", "latitude", "longitude", "height", "date", "time", "x", "y",
                             "sun_altitude_deg", "zenith_angle_deg"]
    got = {(r["site"], r["time"]): r for r in rows}
    assert len(got) == 4
    # Venus east of the centre at 00:30 and west of it at 01:30, north of it
    # throughout; Perth's view is farther north (the southern site).
    tromso, perth = got["Tromso", "01:30:00"], got["Perth", "01:30:00"]
    assert (float(tromso["x"]), float(tromso["y"])) == pytest.approx((-0.14043, 0.54592), abs=2e-5)
    assert (float(perth["x"]), float(perth["y"])) == pytest.approx((-0.13286, 0.58498), abs=2e-5)
    assert float(got["Tromso", "00:30:00"]["x"]) == pytest.approx(0.10396, abs=2e-5)
    # The low midnight Sun in Tromso, higher in Perth's morning; zenith at
    # the Sun's north-north-west in Tromso, south-west in Perth.
    assert float(tromso["sun_altitude_deg"]) == pytest.approx(7.02, abs=0.01)
    assert float(perth["sun_altitude_deg"]) == pytest.approx(22.58, abs=0.01)
    assert float(tromso["zenith_angle_deg"]) == pytest.approx(-13.50, abs=0.01)
    assert float(perth["zenith_angle_deg"]) == pytest.approx(-142.65, abs=0.01)
    assert (tromso["latitude"], tromso["longitude"], tromso["height"], tromso["date"]) == \
        ("69.649", "18.956", "20", "2012-06-06")


def test_agrees_with_the_answer_file_carried_into_each_site_frame(kit, tmp_path):
    # Other paths: the answer file's positions (the geocentric Sun's frame)
    # carried into each site's frame, and one instant's own frame.
    rows, _ = predict_csv(kit)
    body, date = "venus", "2012-06-06"
    sites = [inputs.parse_site(s) for s in (TROMSO, PERTH)]
    reference = ephemeris.instant(date, TIMES[0])
    geocentric = frames.disc_frame(reference, ephemeris.sun_and_planet(body, reference).semidiameter)
    for site in sites:
        time = ephemeris.instant(date, "01:30:00")
        in_answer_file = frames.disc_positions(body, time.reshape((1,)), site, geocentric)
        own = frames.convert(in_answer_file, geocentric, frames.site_frame(site, time))[0]
        row = next(r for r in rows if r["site"] == site.name and r["time"] == "01:30:00")
        assert (float(row["x"]), float(row["y"])) == pytest.approx(tuple(own), abs=2e-7)
        alone = frames.disc_positions(body, time.reshape((1,)), site, frames.site_frame(site, time))[0]
        assert (float(row["x"]), float(row["y"])) == pytest.approx(tuple(alone), abs=2e-7)
        # and it differs from the answer file's frame by more than a measurement's error
        assert np.hypot(*(own - in_answer_file[0])) > 1e-5


@pytest.mark.parametrize("site, clock", [(TROMSO, "01:30:00"), (PERTH, "03:10:00")])
def test_altitude_against_the_horizon_frame(kit, site, clock):
    rows, _ = predict_csv(kit, sites=[site], times=[clock])
    parsed = inputs.parse_site(site)
    time = Time("2012-06-06 " + clock, scale="utc")
    horizon = AltAz(obstime=time, location=ephemeris._location(parsed))   # no air: no refraction
    altitude = SkyCoord(ephemeris.apparent("sun", time, parsed)).transform_to(horizon).alt.to_value(u.deg)
    assert float(rows[0]["sun_altitude_deg"]) == pytest.approx(altitude, abs=0.002)


def test_either_date_of_a_transit_over_midnight(kit):
    late, _ = predict_csv(kit, date="2012-06-05", times=["25:30:00"], sites=[PERTH])
    early, _ = predict_csv(kit, date="2012-06-06", times=["01:30:00"], sites=[PERTH])
    assert late == early
    assert (late[0]["date"], late[0]["time"]) == ("2012-06-06", "01:30:00")


def test_table_is_aligned_and_notes_go_to_standard_error(kit):
    code, out, err = kit("predict", "--body", "venus", "--date", "2012-06-05", "--site", TROMSO,
                         "--site", "Honolulu,21.307,-157.858,5", "--time", "21:00:00", "--time", "24:30:00")
    assert code == 0
    lines = out.splitlines()
    assert lines[0].split()[:2] == ["site", "latitude"] and len(lines) == 5
    # every number column ends where its heading ends
    end = lines[0].index("y north") + len("y north")
    assert all(line[end - 1] != " " and line[end:end + 1] in (" ", "") for line in lines)
    assert "Tromso at 2012-06-05 21:00:00: Venus is off the Sun's disc" in err
    assert "Honolulu at 2012-06-06 00:30:00" not in err   # the Sun is up there, Venus on it
    assert "Honolulu at 2012-06-05 21:00:00" in err


def test_a_date_outside_the_table_is_read_as_ut1(kit):
    rows, err = predict_csv(kit, date="1639-12-04", sites=["Much Hoole,53.70,-2.80,10"], times=["15:15:00"])
    assert "read as UT1" in err
    # Delta T's uncertainty (about 14 s) moves Venus by about 1" at 0.07" a
    # second; with the series' 5.25" of that era, 5.3" in all.
    moved = float(err.split("which moves the planet by ")[1].split('"')[0])
    assert 0.7 < moved < 1.3
    assert "each site's position is good to about 5.3\" at this date" in err
    code, out, _ = kit("predict", "--body", "venus", "--date", "1639-12-04", "--site", "Much Hoole,53.70,-2.80,10",
                       "--time", "15:15:00")
    assert code == 0 and "time UT1" in out.splitlines()[0]
    assert 0 < float(rows[0]["x"]) ** 2 + float(rows[0]["y"]) ** 2 < 1


@pytest.mark.parametrize("arguments, message", [
    (["--site", TROMSO], "--time"),
    (["--site", TROMSO, "--time", "48:00:00"], "bad time"),
    (["--time", "01:30:00"], "--site"),
    (["--site", "Tromso,95,18,20", "--time", "01:30:00"], "beyond 90"),
])
def test_usage_errors_are_one_line(kit, arguments, message):
    code, out, err = kit("predict", "--body", "venus", "--date", "2012-06-06", *arguments)
    assert code == 2 and out == ""
    assert message in err and len(err.strip().splitlines()) == 1


HONOLULU = "Honolulu,21.31,-157.86,5"
KIRUNA = "Kiruna,67.86,20.23,530"


def test_every_gives_the_moments_through_the_transit_and_one_note_a_site(kit):
    code, out, err = kit("predict", "--body", "mercury", "--date", "2032-11-13", "--site", HONOLULU,
                         "--site", KIRUNA, "--every", "10", "--csv")
    rows = list(csv.DictReader(io.StringIO(out)))
    times = [r["time"] for r in rows if r["site"] == "Honolulu"]
    # The geocentric contacts are at 06:41 and 11:07.
    assert code == 0 and times[0] == "06:50:00" and times[-1] == "11:00:00" and len(times) == 26
    notes = err.splitlines()
    assert len(notes) == 3 and "read as UT1" in notes[0]
    assert notes[1] == ("transit-kit: note: Honolulu: the Sun is below the horizon at all 26 moments "
                        "(2032-11-13 06:50:00 to 11:00:00)")
    assert notes[2] == ("transit-kit: note: Kiruna: the Sun is below the horizon at 7 of 26 moments "
                        "(2032-11-13 06:50:00 to 07:50:00)")
    # --from and --to choose the same moments as the --time flags would.
    _, stretch, _ = kit("predict", "--body", "mercury", "--date", "2032-11-13", "--site", KIRUNA,
                        "--every", "30", "--from", "07:00", "--to", "08:00")
    _, flags, _ = kit("predict", "--body", "mercury", "--date", "2032-11-13", "--site", KIRUNA,
                      "--time", "07:00:00", "--time", "07:30:00", "--time", "08:00:00")
    assert stretch == flags and len(stretch.splitlines()) == 4


@pytest.mark.parametrize("arguments, message", [
    (["--every", "0"], "bad --every 0"),
    (["--every", "10", "--from", "7:00"], "bad time '7:00'"),
    (["--every", "10", "--from", "12:01", "--to", "12:09"], "no moment every 10 minutes"),
    (["--from", "07:00"], "--from and --to go with --every"),
])
def test_every_refusals_are_one_line(kit, arguments, message):
    code, out, err = kit("predict", "--body", "mercury", "--date", "2032-11-13", "--site", KIRUNA, *arguments)
    assert (code, out) == (2, "") and message in err and len(err.strip().splitlines()) == 1
