"""`plan`: the visible windows against astropy's own altitudes, local times
in zones with daylight time, the printed plan of a small network and its
refusals, and its forecasts against `timings` and `campaign` run on
simulated observations of the planned network."""

import csv
import datetime
import math
import os
import sys
import zoneinfo

import numpy as np
import pytest
from astropy import units as u
from astropy.coordinates import AltAz, EarthLocation, get_body

from transit_kit import ephemeris, plan, zones
from transit_kit.inputs import Site
from transit_kit.measure import refraction
from transit_kit.timings import timings

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "benchmark"))
import forecast_spread  # noqa: E402

# Sites over both hemispheres and all longitudes, so that each transit has
# sunrises and sunsets inside it somewhere.
SITES = [Site(*row) for row in [
    ("Christchurch", -43.53, 172.64, 10), ("Sapporo", 43.06, 141.35, 20), ("Kiruna", 67.86, 20.23, 530),
    ("Alice Springs", -23.70, 133.88, 580), ("Honolulu", 21.31, -157.86, 5), ("Perth", -31.95, 115.86, 30),
    ("Delhi", 28.61, 77.21, 216), ("Moscow", 55.76, 37.62, 150), ("Cape Town", -33.92, 18.42, 10),
    ("Nairobi", -1.29, 36.82, 1795), ("Berlin", 52.52, 13.40, 34), ("Reykjavik", 64.15, -21.94, 20),
    ("Boulder", 40.0, -105.0, 1600), ("Lima", -12.05, -77.04, 150), ("Tromso", 69.65, 18.96, 20),
    ("Santiago", -33.45, -70.67, 570), ("Tokyo", 35.68, 139.69, 40), ("Quebec", 46.81, -71.21, 100)]]

TRANSITS = [("venus", "2004-06-08"), ("venus", "2012-06-05"), ("mercury", "2016-05-09"),
            ("mercury", "2019-11-11"), ("mercury", "2032-11-13")]

ONE_MINUTE = 60.0
STEP = 20.0   # seconds between astropy's altitudes, interpolated to the crossing


def independent_crossings(date, site, first, last):
    """The seconds at which astropy's geometric altitude of the Sun (AltAz
    without air) crosses minus the refraction at the horizon, between first
    and last: where the Sun's centre is seen on the horizon."""
    seconds = np.arange(first, last, STEP)
    times = ephemeris.midnight(date) + seconds * u.s
    location = EarthLocation.from_geodetic(site.longitude * u.deg, site.latitude * u.deg, site.height * u.m)
    altitude = get_body("sun", times, location).transform_to(AltAz(obstime=times, location=location)).alt.deg
    depression = float(refraction.bennett(0.0, refraction.Air(refraction.standard_pressure(site.height))))
    above = altitude + depression
    found = []
    for index in np.nonzero(np.sign(above[1:]) != np.sign(above[:-1]))[0]:
        share = above[index] / (above[index] - above[index + 1])
        found.append((seconds[index] + share * STEP, bool(above[index + 1] > 0)))
    return found


@pytest.mark.parametrize("body, date", TRANSITS, ids=[t[1] for t in TRANSITS])
def test_sunrise_and_sunset_inside_the_transit_within_a_minute_of_astropys(body, date):
    transit, plans, _ = plan.make_plan(body, date, [zones.ZonedSite(s) for s in SITES], 0.0, 120)
    crossings = 0
    for site_plan in plans:
        mine = [(w.start, True) for w in site_plan.windows if w.opened_by == "sunrise"] + \
               [(w.end, False) for w in site_plan.windows if w.closed_by == "sunset"]
        theirs = independent_crossings(date, site_plan.where.site, site_plan.seconds[0], site_plan.seconds[3])
        assert len(mine) == len(theirs), (site_plan.where.site.name, mine, theirs)
        for (moment, rising), (expected, expected_rising) in zip(sorted(mine), theirs):
            assert rising == expected_rising
            assert abs(moment - expected) < ONE_MINUTE, (site_plan.where.site.name, moment - expected)
        crossings += len(mine)
        # A window with neither a sunrise nor a sunset is the whole transit.
        if site_plan.windows and not theirs:
            assert [(w.start, w.end) for w in site_plan.windows] == [(site_plan.seconds[0], site_plan.seconds[3])]
    assert crossings >= 5


LOCAL = [
    # zone, date, seconds after 0h of the date's clock, the local time
    ("Pacific/Auckland", "2032-11-13", 6 * 3600 + 40 * 60 + 37, "2032-11-13 19:40:37 NZDT"),   # daylight time
    ("Pacific/Auckland", "2012-06-05", 22 * 3600 + 9 * 60 + 38, "2012-06-06 10:09:38 NZST"),   # standard time
    ("Pacific/Honolulu", "2032-11-13", 6 * 3600 + 40 * 60 + 26, "2032-11-12 20:40:26 HST"),    # the day before
    ("Europe/Stockholm", "2004-06-08", 5 * 3600 + 13 * 60 + 29, "2004-06-08 07:13:29 CEST"),
    ("America/Denver", "2012-06-05", 28 * 3600 + 49 * 60 + 35, "2012-06-05 22:49:35 MDT"),     # hour 28: next day
    ("+13:00", "2032-11-13", 11 * 3600, "2032-11-14 00:00:00 UTC+13:00"),
    ("-03:30", "2019-11-11", 12 * 3600 + 35 * 60 + 27.4, "2019-11-11 09:05:27 UTC-03:30"),
]


@pytest.mark.parametrize("zone, date, seconds, expected", LOCAL, ids=[row[0] + " " + row[1] for row in LOCAL])
def test_local_times_in_zones_with_and_without_daylight_time(zone, date, seconds, expected):
    assert zones.local_text(zones.zone_of(zone, "here"), date, seconds) == expected
    if "/" in zone:
        start = datetime.datetime.fromisoformat(date + "T00:00:00+00:00")
        there = (start + datetime.timedelta(seconds=round(seconds))).astimezone(zoneinfo.ZoneInfo(zone))
        assert expected.startswith(there.strftime("%Y-%m-%d %H:%M:%S"))


SITE_TEXTS = [
    ("Hill,1,2,3", "Hill", None),
    ("Hill, North,1,2,3", "Hill, North", None),
    ("Hill, North,1,2,3,Pacific/Auckland", "Hill, North", "Pacific/Auckland"),
    ("Hill,1,2,3,+05:30", "Hill", "+05:30"),
    ("Hill,1,2,3,UTC", "Hill", "UTC"),
]


@pytest.mark.parametrize("text, name, zone", SITE_TEXTS)
def test_a_zone_is_the_last_part_only_when_it_is_no_number(text, name, zone):
    site = zones.parse_site(text)
    assert (site.site.name, site.site.height, site.zone_name or None) == (name, 3.0, zone)


FIVE = ["--site", "Christchurch,-43.53,172.64,10,Pacific/Auckland", "--site", "Kiruna,67.86,20.23,530,+01:00",
        "--site", "Honolulu,21.31,-157.86,5"]

PRINTED = """\
transit-kit plan: Mercury on 2032-11-13, 3 sites; times UT1 from 0h of 2032-11-13 (hours 24 to 47: the next day), \
within a second of UTC
  each contact to about 30 s (the built-in planet series); altitudes apparent (refraction in the standard air at \
the site's height); the window: the Sun's centre above 0 degrees
Christchurch (-43.53, 172.64, 10 m; Pacific/Auckland)
  T1  06:40:37 UT1  2032-11-13 19:40:37 NZDT  position angle  77.4  Sun at   7.8 degrees
  T2  06:42:42 UT1  2032-11-13 19:42:42 NZDT  position angle  77.0  Sun at   7.4 degrees
  T3  11:04:20 UT1  2032-11-14 00:04:20 NZDT  position angle 330.0  Sun at -26.3 degrees  not visible
  T4  11:06:25 UT1  2032-11-14 00:06:25 NZDT  position angle 329.5  Sun at -26.4 degrees  not visible
  visible from 06:40:37 UT1 (T1) to 07:29:43 (sunset): 49 minutes
Kiruna (67.86, 20.23, 530 m; +01:00)
  T1  06:41:11 UT1  2032-11-13 07:41:11 UTC+01:00  position angle  77.7  Sun at  -4.9 degrees  not visible
  T2  06:43:15 UT1  2032-11-13 07:43:15 UTC+01:00  position angle  77.3  Sun at  -4.7 degrees  not visible
  T3  11:05:46 UT1  2032-11-13 12:05:46 UTC+01:00  position angle 329.5  Sun at   3.8 degrees
  T4  11:07:50 UT1  2032-11-13 12:07:50 UTC+01:00  position angle 329.0  Sun at   3.8 degrees
  visible from 07:47:52 UT1 (sunrise) to 11:07:50 (T4): 200 minutes
Honolulu (21.31, -157.86, 5 m; no zone given)
  T1  06:40:26 UT1  no zone given  position angle  77.6  Sun at -39.5 degrees  not visible
  T2  06:42:30 UT1  no zone given  position angle  77.2  Sun at -39.9 degrees  not visible
  T3  11:05:12 UT1  no zone given  position angle 329.8  Sun at -78.0 degrees  not visible
  T4  11:07:17 UT1  no zone given  position angle 329.3  Sun at -77.5 degrees  not visible
  no part of the transit is visible from Honolulu

sheet: every 60 minutes within each site's window; x east, y north in solar radii of the Sun seen from the site
  site          local time                          UT1  Sun alt   x east  y north
  Christchurch  2032-11-13 20:00:00 NZDT       07:00:00      4.5   0.8721   0.2667
  Kiruna        2032-11-13 09:00:00 UTC+01:00  08:00:00      0.6   0.5391   0.4058
  Kiruna        2032-11-13 10:00:00 UTC+01:00  09:00:00      2.9   0.2018   0.5517
  Kiruna        2032-11-13 11:00:00 UTC+01:00  10:00:00      4.1  -0.1355   0.6974
  Kiruna        2032-11-13 12:00:00 UTC+01:00  11:00:00      3.9  -0.4729   0.8430

forecast, contact timings: each visible contact timed to +/- 2 s, fitting scale, along, across, radius, bias T2, bias T3
  the network's 4 visible contacts cannot give the AU: 4 contacts for 6 unknowns
  1 pair of sites that both see contacts cannot give the AU alone (its error above 15 % of it)
forecast, photographs: a picture every 60 minutes in each site's window, a Sun 1000 pixels across: each position \
to +/- 0.00012 solar radii in x and y (measure's stated accuracy, 0.0002 for a Sun 600 pixels across, scaled by \
the Sun's size), 0.000085 of it common to one site's pictures (50 % of its variance, as campaign takes it); each \
site's track fitted with an offset and a drift in x and y
  photographs cannot give the AU: fewer than two sites with two pictures
"""


def test_the_printed_plan_of_a_small_network_and_its_files(kit, tmp_path):
    code, out, err = kit("plan", "--body", "mercury", "--date", "2032-11-13", *FIVE, "--every", "60",
                         "-o", tmp_path / "plan")
    assert (code, err) == (0, "")
    assert out == PRINTED
    with open(tmp_path / "plan" / "sheet.csv", newline="", encoding="utf-8") as handle:
        sheet = list(csv.reader(handle))
    assert sheet[0] == plan.SHEET_COLUMNS and len(sheet) == 6
    assert sheet[1] == ["Christchurch", "2032-11-13 20:00:00 NZDT", "07:00:00", "UT1", "4.54", "0.87210", "0.26673"]
    with open(tmp_path / "plan" / "plan.csv", newline="", encoding="utf-8") as handle:
        events = [(row[0], row[5], row[11]) for row in csv.reader(handle)]
    assert ("Kiruna", "sunrise", "yes") in events and ("Christchurch", "sunset", "yes") in events
    assert ("Honolulu", "not visible", "no") in events
    assert (tmp_path / "plan" / "plan.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_a_network_that_sees_much_gives_the_au_and_its_best_pairs(kit):
    sites = ["Cape Town,-33.92,18.42,10", "Berlin,52.52,13.40,34", "Delhi,28.61,77.21,216",
             "Nairobi,-1.29,36.82,1795"]
    code, out, _ = kit("plan", "--body", "mercury", "--date", "2032-11-13",
                       *[a for s in sites for a in ("--site", s)], "--timing-error", "1")
    lines = out.splitlines()
    lines = lines[:next(i for i, line in enumerate(lines) if line.startswith("forecast, photographs"))]
    network = next(line for line in lines if "the network's" in line)
    assert code == 0 and "16 visible contacts: the AU to +/- " in network
    shares = [float(line.split("%")[0]) for line in lines if line.startswith("    ") and "%  " in line]
    assert shares == sorted(shares, reverse=True) and 95 <= sum(shares) <= 105
    # Twice the timing error, twice the AU's error.
    _, doubled, _ = kit("plan", "--body", "mercury", "--date", "2032-11-13",
                        *[a for s in sites for a in ("--site", s)], "--timing-error", "2")
    share = [float(line.split("(")[1].split()[0]) for line in (network,
             next(line for line in doubled.splitlines() if "the network's" in line))]
    assert share[1] == pytest.approx(2 * share[0], rel=0.05)


REFUSED = [
    (["--site", "Hill,1,2,3,Pacific/Aukland"], "bad zone 'Pacific/Aukland' of Hill"),
    (["--site", "Hill,1,2,3,NZDT"], "bad zone 'NZDT' of Hill"),
    (["--site", "Hill,1,2,3,+15:00"], "bad zone '+15:00' of Hill"),
    (["--site", "Hill,1,2,3", "--every", "0"], "bad --every 0"),
    (["--site", "Hill,1,2,3", "--every", "ten"], "bad --every 'ten'"),
    (["--site", "Hill,1,2,3", "--every", "500"], "bad --every 500"),
    ([], "give at least one --site"),
]


@pytest.mark.parametrize("extra, message", REFUSED, ids=[m for _, m in REFUSED])
def test_a_bad_zone_or_step_is_one_line_exit_2(kit, extra, message):
    code, out, err = kit("plan", "--body", "mercury", "--date", "2032-11-13", *extra)
    assert (code, out) == (2, "")
    assert err.count("\n") == 1 and message in err, err


SITE_FILES = [
    ("site,latitude,longitude,height,zone\nHill,1,2,3,Europe/Nowhere\n", "line 2: bad zone 'Europe/Nowhere'"),
    ("site,latitude,longitude,height\nHill,1,2,x\n", "line 2: bad height of Hill"),
    ("site,latitude,height\nHill,1,3\n", "line 1: no column longitude"),
    ('site,latitude,longitude,height\n"Hill,1,2,3\n', "line 2: unexpected end of data"),
]


@pytest.mark.parametrize("text, message", SITE_FILES, ids=[m for _, m in SITE_FILES])
def test_a_bad_sites_file_names_its_line(kit, tmp_path, text, message):
    path = tmp_path / "sites.csv"
    path.write_text(text, encoding="utf-8")
    code, _, err = kit("plan", "--body", "mercury", "--date", "2032-11-13", "--sites", path)
    assert code == 2 and err.count("\n") == 1 and str(path) + " " + message in err, err


def test_a_sites_file_with_a_mark_and_zones_reads_as_the_command_line(tmp_path):
    path = tmp_path / "sites.csv"
    path.write_bytes("\ufeffSite,Latitude,Longitude,Height,Zone\r\n\"Hill, North\",1,2,3,Pacific/Auckland\r\n"
                     "Vale,\"4,5\",5,6,\r\n".encode("utf-8"))
    read = plan.read_sites(str(path))
    assert read == [zones.parse_site("Hill, North,1,2,3,Pacific/Auckland"), zones.parse_site("Vale,4.5,5,6")]


def test_the_photographs_forecast_is_the_scatter_of_simulated_campaigns():
    # Tracks fitted to noisy pictures of two sites, a pair's AU as the mean
    # of its moments' AU, which goes as 1 / the displacement: the scatter of
    # many draws against the forecast's standard error.
    sites = [zones.parse_site(text) for text in ("Tromso,69.649,18.956,20", "Perth,-31.952,115.861,30")]
    _, plans, _ = plan.make_plan("venus", "2012-06-05", sites, 0.0, 10)
    network, pairs, _, sigma, common = plan.photo_forecast(plans, "2012-06-05", 10, 1000)
    own = np.sqrt(sigma ** 2 - common ** 2)
    moments = [np.array([s for s, *_ in p.sheet]) for p in plans]
    both = np.intersect1d(*moments)
    true = [np.array([(x, y) for s, _, x, y in p.sheet]) for p in plans]
    rng = np.random.default_rng(7)
    draws = 4000
    fitted = []
    for seconds, positions in zip(moments, true):
        design = np.stack([np.ones(len(seconds)), (seconds - seconds.mean()) / 3600], axis=-1)
        noisy = positions + own * rng.standard_normal((draws, len(seconds), 2)) \
            + common * rng.standard_normal((draws, 1, 2))
        coefficients = np.linalg.lstsq(design, np.moveaxis(noisy - positions, 1, 0).reshape(len(seconds), -1),
                                       rcond=None)[0]
        offsets = np.moveaxis((design @ coefficients).reshape(len(seconds), draws, 2), 0, 1)
        fitted.append((positions + offsets)[:, np.isin(seconds, both)])
    beta = lambda a, b: np.hypot(*np.moveaxis(a - b, -1, 0))
    truth = beta(true[0][np.isin(moments[0], both)], true[1][np.isin(moments[1], both)])
    values = np.mean(truth / beta(*fitted), axis=1)
    assert network.count == 1 and len(pairs) == 1
    assert np.std(values) == pytest.approx(network.share, rel=0.05)


# A few draws a route here; tests/benchmark/forecast_spread.py shows the
# spread within 25 % of the forecast over a hundred. The spread of DRAWS
# draws is itself known only to 1 / sqrt(2 DRAWS) of it, two of which widen
# the bar.
DRAWS = 10


@pytest.mark.parametrize("route", ["timings", "campaign"])
def test_the_commands_on_simulated_observations_of_the_planned_network_give_the_forecast(route, program, tmp_path):
    plans, timed, photo = forecast_spread.planned()
    if route == "timings":
        forecast, truth = timed.share, timings.au_of(1.0, None)[0]
        found = [forecast_spread.timing_draw(plans, 100 + n, str(tmp_path)) for n in range(DRAWS)]
    else:
        forecast, truth = photo.share, forecast_spread.photo_target(plans, str(tmp_path), program)
        found = [forecast_spread.photo_draw(plans, 500 + n, str(tmp_path), program) for n in range(DRAWS)]
    rms, printed = forecast_spread.spread(found, truth)
    # The errors the commands print are the forecast's propagation (scaled
    # up by a Birge ratio above 1 in some draws, so the median).
    assert printed == pytest.approx(forecast, rel=forecast_spread.SPREAD_TOLERANCE)
    assert abs(rms / forecast - 1) <= forecast_spread.SPREAD_TOLERANCE + 2 / math.sqrt(2 * DRAWS)


@pytest.mark.parametrize("wanted, expected", [
    ([0.5, -0.2], [0.5, -0.2]),                       # apart: each at its own end's height
    ([0.5, 0.49, 0.48], [0.5, 0.34, 0.18]),           # crowded: pushed down a gap at a time
    ([-1.05, -1.09], [-0.94, -1.1]),                  # at the foot: pushed up to stay within the span
    ([2.0], [1.1]),                                   # one beyond the span: brought within it
    ([0.0] * 16, list(np.linspace(1.1, -1.1, 16))),   # more than the span holds: spread evenly
])
def test_the_discs_names_keep_apart_within_their_column(wanted, expected):
    heights = plan.label_heights(wanted, 0.16, 1.1)
    assert heights == pytest.approx(expected)
    assert all(a - b >= 0.16 * 0.9 for a, b in zip(heights, heights[1:]))
