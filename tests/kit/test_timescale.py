"""The clock and TT outside the Earth-orientation table, and the historical
and coming transits it opens, run through the real program.

Skyfield's own timescale gives the reference: its Delta T taken from UT1
(the kit asks it from TT) and its apparent sidereal time (its own nutation).
"""

import math
import re
import sys

import pytest
from astropy import units as u
from astropy.time import Time

from conftest import answers_arguments
from transit_kit import answer_file, constants, ephemeris, inputs, runner, summary
from transit_kit.errors import UserError

skyfield_api = pytest.importorskip("skyfield.api")
TIMESCALE = skyfield_api.load.timescale(builtin=True)


def seconds_between(later, earlier):
    """Seconds from one Time's value to another's, each in its own scale."""
    return ((later.jd1 - earlier.jd1) + (later.jd2 - earlier.jd2)) * 86400


def skyfield_ut1(date, hours):
    year, month, day = (int(part) for part in date.split("-"))
    return TIMESCALE.ut1(year, month, day, hours)


@pytest.mark.parametrize("date", ["1639-12-04", "1769-06-03", "1882-12-06", "1914-11-07", "2117-12-11"])
def test_outside_the_table_the_clock_is_ut1_and_tt_follows_delta_t(date):
    time = ephemeris.instant(date, "12:00:00")
    reference = skyfield_ut1(date, 12)
    assert time.ut1.strftime("%Y-%m-%d %H:%M:%S") == date + " 12:00:00"
    assert seconds_between(time.tt, time.ut1) == pytest.approx(reference.delta_t, abs=0.01)
    # The fault this mends: TAI - UTC taken as 0 gave TT - UT1 = 32.184 s.
    assert abs(seconds_between(time.tt, time.ut1) - 32.184) > 1
    # The Earth's rotation follows UT1: the sidereal time at 0h of the clock.
    difference = (ephemeris.sidereal_hours(date) - skyfield_ut1(date, 0).gast + 12) % 24 - 12
    assert abs(difference * 3600) < 0.001


def test_the_sun_moves_with_tt():
    # The geocentric Sun depends on TT only: at 1914-11-07 12:00 UT1 it is the
    # Sun of TT = UT1 + Delta T (a TT 15 s late put it 0.6" off).
    time = ephemeris.instant("1914-11-07", "12:00:00")
    tt = Time(skyfield_ut1("1914-11-07", 12).tt, format="jd", scale="tt")
    separation = ephemeris.apparent("sun", time).separation(ephemeris.apparent("sun", tt))
    assert separation.to_value(u.arcsec) < 0.005


def test_inside_the_table_the_clock_stays_utc():
    time = ephemeris.instant("2004-06-08", "08:00:00")
    assert ephemeris.clock_name("2004-06-08") == "UTC"
    assert seconds_between(time.tt, time.utc) == pytest.approx(64.184, abs=1e-6)


@pytest.mark.parametrize("date, taken", [
    ("1599-12-31", False), ("1600-01-01", True), ("2200-12-31", True), ("2201-01-01", False),
])
def test_the_range_of_dates(date, taken):
    if not taken:
        with pytest.raises(UserError, match="outside 1600 to 2200"):
            inputs.parse_date(date)
        return
    assert inputs.parse_date(date) == date
    # The searches run from 12 h before the date to 48 h after: Delta T holds there too.
    for time in (ephemeris.instant(date, "00:00:00") - 12 * u.hour,
                 ephemeris.instant(date, "47:59:59")):
        reference = TIMESCALE.ut1_jd(time.ut1.jd)
        assert seconds_between(time.tt, time.ut1) == pytest.approx(reference.delta_t, abs=0.01)


HISTORICAL = [
    ("venus", "1769-06-03", ["20:00:00", "22:00:00", "24:00:00"],
     "Point Venus,-17.4958,-149.4950,0", "Vardo,70.3705,31.1107,0"),
    ("mercury", "1914-11-07", ["10:30:00", "12:00:00", "13:30:00"],
     "Greenwich,51.4769,-0.0015,0", "Cape Town,-33.925,18.424,0"),
    ("venus", "2117-12-11", ["01:00:00", "03:00:00", "05:00:00"],
     "Tokyo,35.68,139.69,0", "Hobart,-42.882,147.327,0"),
]


@pytest.mark.parametrize("body, date, times, site1, site2", HISTORICAL, ids=[t[1] for t in HISTORICAL])
def test_predicted_historical_transits_give_the_parallax(kit, program, body, date, times, site1, site2):
    code, out, legend = kit(*answers_arguments(body, date, times, site1, site2))
    assert code == 0
    notes = [line for line in legend.splitlines() if line.startswith("note:")]
    assert len(notes) == 1 and "read as UT1" in notes[0] and "measurement 1: time, UT1" in legend
    run = runner.run_bytes(program, out.encode())
    assert not run.refused and run.fault is None and len(run.measurements) == len(times)
    mean, _, _ = summary.statistics([float(m.results["au"]) for m in run.measurements])
    assert constants.ARCSEC_PER_RADIAN / mean == pytest.approx(constants.IAU_PARALLAX, abs=0.2)


def test_plot_marks_the_whole_hours_of_the_clock():
    from transit_kit import plot
    first, last = ephemeris.transit_span("venus", "1769-06-03")
    assert (first.strftime("%H:%M"), last.strftime("%H:%M")) == ("19:15", "01:34")
    marks = plot.hour_marks(first, last)
    assert [mark.strftime("%d %H:%M:%S") for mark in marks] == [
        "03 20:00:00", "03 21:00:00", "03 22:00:00", "03 23:00:00", "04 00:00:00", "04 01:00:00"]


def test_without_skyfield_one_line_names_the_package(kit, monkeypatch):
    from transit_kit import timescale
    timescale.skyfield_timescale.cache_clear()
    monkeypatch.setitem(sys.modules, "skyfield.api", None)
    body, date, times, site1, site2 = HISTORICAL[0]
    code, out, err = kit("answers", "--body", body, "--date", date, "--site", site1, "--site", site2,
                         "--time", times[0], "--predict")
    assert (code, out, err.count("\n")) == (2, "", 1)
    assert re.match(r"transit-kit: error: skyfield is not installed .*: install python3-skyfield, whose table", err)


# The kit's Venus of 1639 was found 4.2" from an independent ephemeris; the
# figures below are the series' stated error (1.5 times the 1800-2050 one
# outside those years) and the planet's motion in Delta T's uncertainty.
STATED = [
    ("venus", "1639-12-04", "15:15:00", 5.3, "5.25\" outside 1800 to 2050, 1.5 times its 3.5\" there,"),
    ("venus", "1769-06-03", "22:00:00", 5.3, "5.25\" outside 1800 to 2050"),
    ("venus", "1882-12-06", "17:00:00", 3.5, "3.5\" and the +/-"),
    ("venus", "2117-12-11", "02:00:00", 8.0, "5.25\" outside 1800 to 2050"),
    ("mercury", "1914-11-07", "12:00:00", 1.5, "1.5\" and the +/-"),
]


@pytest.mark.parametrize("body, date, clock, stated, series", STATED, ids=[s[1] for s in STATED])
def test_the_stated_accuracy_grows_away_from_the_fitted_years(kit, body, date, clock, stated, series):
    code, _, legend = kit("answers", "--body", body, "--date", date, "--site", "Greenwich,51.4769,-0.0015,0",
                          "--site", "Cape Town,-33.925,18.424,0", "--time", clock, "--predict")
    assert code == 0
    note = next(line for line in legend.splitlines() if "read as UT1" in line)
    assert "at this date each site's position is good to about %.1f\" (the built-in planet series' %s" \
           % (stated, series) in note
    if date.startswith("1639"):
        assert stated > 4.2


@pytest.mark.parametrize("body, date, expected", [
    ("venus", "2012-06-06", 3.5), ("venus", "1800-01-01", 3.5), ("venus", "2050-12-31", 3.5),
    ("venus", "1799-12-31", 5.25), ("venus", "2051-01-01", 5.25), ("mercury", "1631-11-07", 2.25),
])
def test_series_error_by_date(body, date, expected):
    assert answer_file.series_error(body, date) == pytest.approx(expected)
    # the planet's motion in Delta T's uncertainty adds in quadrature
    assert answer_file.position_error(body, date, 4.0) == pytest.approx(math.hypot(expected, 4.0))
