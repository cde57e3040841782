"""A site's coordinate typed wrong (the longitude's sign, the latitude's
sign, latitude and longitude swapped) is named wherever its data meet the
prediction: `measure` refuses the pictures, the campaign's site check and
`timings` set the site aside, and the other sites' result is as without it.
Honest data at many sites and dates are never taken for such a mistake."""

import csv
import datetime
import json
import os
import sys
from dataclasses import replace

import numpy as np
import pytest
from astropy.time import Time

from conftest import ROOT
from test_measure import pictures, zenith_angle
from test_prediction_check import refusals, times_args
from transit_kit import frames, inputs, orientation, prediction_check

sys.path.insert(0, os.path.join(ROOT, "tools"))
import make_campaign  # noqa: E402
import make_timings  # noqa: E402

UTC = datetime.timezone.utc
SAPPORO = inputs.Site("Sapporo", 43.064, 141.354, 20.0)
TROMSO = inputs.Site("Tromso", 69.649, 18.956, 20.0)
# Each mistake as typed, and the words that name it.
LONGITUDE = (SAPPORO, replace(SAPPORO, longitude=-141.354), "fit longitude +141.354: check the sign")
LATITUDE = (SAPPORO, replace(SAPPORO, latitude=-43.064), "fit latitude +43.064: check the sign")
SWAPPED = (TROMSO, replace(TROMSO, latitude=18.956, longitude=69.649),
           "fit latitude +69.649 and longitude +18.956: are latitude and longitude swapped?")
MISTAKES = [LONGITUDE, LATITUDE, SWAPPED]
IDS = ["longitude", "latitude", "swapped"]


def site_text(site):
    return "%s,%r,%r,%r" % (site.name, site.latitude, site.longitude, site.height)


@pytest.mark.parametrize("orient", ["north", "zenith"])
@pytest.mark.parametrize("true, typed, words", MISTAKES, ids=IDS)
def test_measure_refuses_pictures_at_mistaken_coordinates(kit, tmp_path, orient, true, typed, words):
    instants = [datetime.datetime(2012, 6, 6, h, m, tzinfo=UTC) for h, m in ((0, 10), (1, 0), (1, 50))]
    turns = [0.0] * 3 if orient == "north" else [zenith_angle(true, i) for i in instants]
    made = pictures(tmp_path, "venus", true, instants, turns, False, 250)
    common = [*[p for p, _ in made], "--body", "venus", "--pressure", "0", "--orient", orient,
              *times_args("2012-06-06", instants)]
    code, out, err = kit("measure", *common, "--site", site_text(typed))
    assert code == 1 and out.splitlines()[1:] == [], err
    assert refusals(err) == ["the positions %s (--no-check takes it)" % words] * 3, err
    # --no-check takes them with the cause as a note; the kit corrects nothing.
    code, out, err = kit("measure", *common, "--site", site_text(typed), "--no-check")
    rows = list(csv.DictReader(out.splitlines()))
    assert code == 0 and len(rows) == 3 and all(words in row["note"] for row in rows), err
    assert {(float(r["latitude"]), float(r["longitude"])) for r in rows} == {(typed.latitude, typed.longitude)}
    # As they were taken: no refusal.
    code, out, err = kit("measure", *common, "--site", site_text(true))
    assert code == 0 and len(out.splitlines()) == 4, err


PLACES = [inputs.Site(*place) for place in [
    ("Tromso", 69.649, 18.956, 20), ("Perth", -31.952, 115.861, 30), ("Sapporo", 43.064, 141.354, 20),
    ("Quito", -0.18, -78.47, 2850), ("Honolulu", 21.3, -157.86, 5), ("Reykjavik", 64.15, -21.94, 10),
    ("Cape Town", -33.92, 18.42, 10), ("Delhi", 28.61, 77.21, 215), ("Sydney", -33.87, 151.21, 40),
    ("Santiago", -33.45, -70.67, 570), ("Greenwich", 51.48, 0.0, 45), ("Singapore", 1.35, 103.82, 15)]]
# Transits and a span about their middle: Venus 2004 and 2012, Mercury 2016 and 2019.
TRANSITS = [("venus", "2004-06-08 08:20:00"), ("venus", "2012-06-06 01:30:00"),
            ("mercury", "2016-05-09 14:57:00"), ("mercury", "2019-11-11 15:20:00")]


@pytest.mark.parametrize("body, middle", TRANSITS)
def test_honest_positions_are_never_taken_for_a_coordinate_mistake(body, middle):
    # Each site's positions with a measurement's noise (0.0015 solar radii)
    # and image up off by up to a degree, as a school's north is: none is refused.
    rng = np.random.default_rng(7)
    times = Time(middle, scale="utc") + np.array([-5400.0, -2700.0, 0.0, 2700.0, 5400.0]) / 86400
    for site in PLACES:
        for orient in ("given", "zenith"):
            true = frames.site_views(body, site, times).positions
            off = rng.uniform(-1.0, 1.0)
            measured = orientation.turned(true, np.radians(off)) + rng.normal(0, 0.0015, true.shape)
            checked = prediction_check.check(body, site, times, measured, False, [0.0] * len(times), orient)
            assert checked.refused == [], (site.name, orient, off, checked.offsets, checked.causes)


def test_the_catalogue_names_each_coordinate_mistake_once_and_none_that_moves_nothing():
    assert [words for words, _ in prediction_check.coordinate_mistakes(SAPPORO)] == [
        "fit longitude -141.354: check the sign", "fit latitude -43.064: check the sign"]
    equator = inputs.Site("Null", 0.0, 0.0, 0.0)
    assert prediction_check.coordinate_mistakes(equator) == []
    (_, west), (_, south), (_, swapped) = prediction_check.coordinate_mistakes(TROMSO)
    assert (west.latitude, west.longitude) == (69.649, -18.956)
    assert (south.latitude, south.longitude) == (-69.649, 18.956)
    assert (swapped.latitude, swapped.longitude) == (18.956, 69.649)


@pytest.fixture(scope="module")
def schools():
    """The worked campaign's six schools and their noise-free positions."""
    plan = make_campaign.schedule(None)
    return plan, make_campaign.true_positions(plan)


@pytest.mark.parametrize("index, typed, words", [
    # Tokyo's longitude, Perth's latitude, Tromso's two swapped.
    (3, lambda s: replace(s, longitude=-s.longitude), "fit longitude +%.3f: check the sign"),
    (4, lambda s: replace(s, latitude=-s.latitude), "fit latitude %+.3f: check the sign"),
    (0, lambda s: replace(s, latitude=s.longitude, longitude=s.latitude),
     "fit latitude %+.3f and longitude %+.3f: are latitude and longitude swapped?"),
])
def test_the_campaign_sets_aside_a_site_at_mistaken_coordinates(kit, program, schools, tmp_path, index, typed,
                                                                words):
    plan, truth = schools
    site, seconds = plan[index]
    # The mistaken site written last, so that the others' noise is as without it.
    order = [i for i in range(len(plan)) if i != index]
    wrong_plan = [plan[i] for i in order] + [(typed(site), seconds)]
    wrong_truth = [truth[i] for i in order] + [truth[index]]
    figures = {0: (site.latitude, site.longitude), 3: (abs(site.longitude),), 4: (site.latitude,)}[index]

    def run(folder, plan, truth):
        paths = make_campaign.write(str(folder / "positions"), plan, truth, 0.0002, 0, 1)
        code, out, err = kit("campaign", *paths, "--body", "venus", "--date", "2012-06-06", "--every", 20,
                             "--program", program, "-o", folder / "out")
        assert code == 0 and err == "", err
        return json.loads((folder / "out" / "summary.json").read_text())

    summary = run(tmp_path / "wrong", wrong_plan, wrong_truth)
    entries = summary["sites_set_aside"]
    assert [(e["site"], e["cause"], e["reason"]) for e in entries] == [
        (site.name, "coordinates", "its positions " + words % figures)]
    without = run(tmp_path / "without", wrong_plan[:-1], wrong_truth[:-1])
    assert summary["sites"] == without["sites"] == 5
    assert summary["au_re"] == pytest.approx(without["au_re"], rel=1e-9)
    assert summary["au_re_standard_error"] == pytest.approx(without["au_re_standard_error"], rel=1e-9)


@pytest.fixture(scope="module")
def honest_timings():
    """Forty sites' timings of 2012 with the observers' noise, no blunder."""
    rows, _ = make_timings.make(40, 2012)
    return rows


@pytest.mark.parametrize("true, typed, words", MISTAKES, ids=IDS)
def test_timings_sets_aside_a_site_at_mistaken_coordinates_once(kit, tmp_path, honest_timings, true, typed, words):
    transit = make_timings.contacts.prepare(make_timings.BODY, make_timings.DATE)
    xyz, latitude, longitude = make_timings.contacts.site_vectors([true])
    seconds = make_timings.contacts.solve(transit, xyz, latitude, longitude)[0]
    mistaken = [make_timings.row(typed, kind, seconds[kind] + (3, -1, 2, -2)[kind], 3.0) for kind in range(4)]

    def run(name, rows):
        path = tmp_path / (name + ".csv")
        make_timings.write(path, rows)
        code, out, err = kit("timings", path, "--body", "venus", "--date", make_timings.DATE, "-o", tmp_path / name)
        assert code == 0, err
        return json.loads((tmp_path / name / "summary.json").read_text()), out

    summary, out = run("wrong", honest_timings + mistaken)
    aside = [e for e in summary["set_aside"] if e["site"] == true.name]
    assert [e["contact"] for e in aside] == ["T1", "T2", "T3", "T4"]
    assert {e["kind"] for e in aside} == {"coordinates"}
    reasons = {e["reason"] for e in aside}
    assert len(reasons) == 1 and aside[0]["reason"].startswith("its timings " + words + " ("), aside
    # The summary names the site once, with its four timings and their lines, as results.csv keeps each.
    lines = [line for line in out.splitlines() if true.name in line]
    path = str(tmp_path / "wrong.csv")
    first = len(honest_timings) + 2
    assert lines == ["  %s %s (%s lines %s): coordinates: %s" % (
        true.name, ", ".join("%s %s" % (e["contact"], e["time"]) for e in aside), path,
        ", ".join(str(first + k) for k in range(4)), aside[0]["reason"])]
    results = (tmp_path / "wrong" / "results.csv").read_text().splitlines()
    assert sum(1 for line in results if line.startswith(true.name + ",")) == 4
    assert [e for e in summary["set_aside"] if e["site"] != true.name] == []
    without, _ = run("without", honest_timings)
    for key in ("au_re", "au_re_standard_error", "birge_ratio"):
        assert summary[key] == pytest.approx(without[key], rel=1e-9), key
