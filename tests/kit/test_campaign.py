"""`campaign`: tracks, pairs, the combined AU, its files and its report page,
on campaigns made from the kit's own prediction."""

import csv
import json
import math
import os
import shutil
import sys

import numpy as np
import pytest

from conftest import EXAMPLES, ROOT, page_screenshot

sys.path.insert(0, os.path.join(ROOT, "tools"))
import make_campaign  # noqa: E402
import make_examples  # noqa: E402

from transit_kit import ephemeris, frames  # noqa: E402
from transit_kit.campaign import tracks
from transit_kit.clock import day_text  # noqa: E402
from transit_kit.inputs import Site  # noqa: E402

HEADER = "site,latitude,longitude,height,time,x,y\n"


@pytest.fixture(scope="module")
def schools():
    """The six schools' plan and their noise-free positions."""
    plan = make_campaign.schedule(None)
    return plan, make_campaign.true_positions(plan)


@pytest.fixture(scope="module")
def six_sites(schools, program, tmp_path_factory):
    """A campaign of six sites, 0.0002 solar radii of noise and one position
    off by 0.01, run once: (folder, exit code, standard output)."""
    from transit_kit import cli
    folder = tmp_path_factory.mktemp("six")
    paths = make_campaign.write(str(folder / "positions"), *schools, noise=0.0002, outlier=0.01, seed=7)
    out = folder / "stdout.txt"
    with open(out, "w") as handle:
        saved, sys.stdout = sys.stdout, handle
        try:
            code = cli.main(["campaign", *paths, "--body", "venus", "--program", program, "-o", str(folder / "out")])
        finally:
            sys.stdout = saved
    return folder / "out", code, out.read_text()


def test_six_sites_with_an_outlier(six_sites):
    folder, code, out = six_sites
    assert code == 0
    assert out == (folder / "summary.txt").read_text()
    set_aside = [line for line in out.splitlines() if line.startswith("  position ")]
    # Honolulu's eighth picture was moved by 0.01 in x.
    assert len(set_aside) == 1
    assert set_aside[0].startswith("  position Honolulu 02:10:00 (%s line 9: honolulu-08.jpg): 0.0100 solar radii "
                                   "off its track" % os.path.join(folder.parent, "positions", "honolulu.csv"))
    summary = json.loads((folder / "summary.json").read_text())
    assert (summary["sites"], summary["pairs"]) == (6, 15)
    assert summary["set_aside"][0]["what"] == "Honolulu 02:10:00"
    assert summary["parallax_arcsec"] == pytest.approx(8.794, abs=0.05)
    assert summary["parallax_arcsec_standard_error"] == pytest.approx(
        summary["parallax_arcsec"] * summary["au_re_standard_error"] / summary["au_re"])
    # June: the Earth 1.5 % beyond 1 AU, and the parallax on the day that much below the mean distance's.
    assert 1.0140 < summary["sun_distance_au"] < 1.0155
    assert summary["parallax_on_the_day_arcsec"] == pytest.approx(summary["parallax_arcsec"] / summary["sun_distance_au"],
                                                                  rel=1e-9)
    assert 'solar parallax on the day: %.4f"' % summary["parallax_on_the_day_arcsec"] in out
    with open(folder / "results.csv") as handle:
        rows = list(csv.DictReader(handle))
    assert list(rows[0]) == ["pair", "time", "delta_sin_w_re", "beta_arcsec", "parallax_arcsec", "au_re",
                             "method_error_re"]
    assert len(rows) == summary["moments"]
    # Tromso 00:05-04:20 and Hobart 00:55-03:40 share 01:00, 01:10, ..., 03:40.
    assert [r["time"] for r in rows if r["pair"] == "Tromso+Hobart"][::8] == ["01:00:00", "02:20:00", "03:40:00"]
    assert len(list((folder / "pairs").glob("*.txt"))) == len(list((folder / "pairs").glob("*.out"))) == 15
    assert "astronomical unit, as the program measures it: %.1f RE, standard error %.1f RE" % (
        summary["au_re"], summary["au_re_standard_error"]) \
        in out


def test_the_report_page_stands_alone(six_sites):
    page = (six_sites[0] / "report.html").read_text()
    # The four figures inside the page, and nothing that would be fetched.
    assert page.count('<img alt="" src="data:image/png;base64,') == 5
    assert "http://" not in page and "https://" not in page and "<script" not in page
    for heading in ("The sites", "The tracks on the disc", "residuals", "The AU of each pair", "The method's own error",
                    "The distribution of the results", "The pairs combined", "Set aside"):
        assert heading in page


@pytest.mark.skipif(shutil.which("chromium") is None, reason="Debian's chromium is not installed")
def test_the_report_page_in_a_browser_without_network(six_sites, tmp_path):
    image = page_screenshot(six_sites[0] / "report.html", tmp_path, 1200, 4400)
    assert image.shape[:2] == (4400, 1200)

    def rows_with(colour):
        return np.nonzero(np.all(np.abs(image.astype(int) - colour) <= 3, axis=-1).any(axis=1))[0]
    disc, bars, band = rows_with((255, 243, 196)), rows_with((127, 156, 201)), rows_with((243, 222, 221))
    # The disc of the tracks on top, then the pairs' error bars and the
    # histogram's bars, the combined value's band across both of those.
    assert len(disc) > 300 and len(bars) > 300 and len(band) > 100
    assert disc.max() < min(bars.min(), band.min()) and band.max() - band.min() > 600


@pytest.mark.parametrize("name, body, day, instants, site1, site2", make_examples.TRANSITS,
                         ids=[t[0] for t in make_examples.TRANSITS])
def test_rows_of_the_examples_give_their_results(kit, program, tmp_path, name, body, day, instants, site1, site2):
    # The rows from the second measurement on: the first common moment is the
    # example's own middle instant, so its one-time answers are the example's.
    lines = open(os.path.join(EXAMPLES, name + ".txt")).read().splitlines()
    expected = [line.split()[1] for line in open(os.path.join(EXAMPLES, name + ".expected"))]
    source = frames.disc_frame(ephemeris.instant(day, instants[1]), float(lines[2]))
    sites = [Site(*site1, 0.0), Site(*site2, 0.0)]
    rows = HEADER
    for number, clock in enumerate(instants[1:], 1):
        block = lines[12 + 5 * number:17 + 5 * number]
        for index, site in enumerate(sites):
            picture = frames.site_frame(site, ephemeris.instant(day, clock))
            x, y = frames.convert([float(block[1 + 2 * index]), float(block[2 + 2 * index])], source, picture)[0]
            rows += "%s,%r,%r,0,%s,%r,%r\n" % (site.name, site.latitude, site.longitude, clock, x, y)
    (tmp_path / "rows.csv").write_text(rows)
    code, _, _ = kit("campaign", tmp_path / "rows.csv", "--body", body, "--date", day, "--every", 5,
                     "--program", program, "-o", tmp_path / "out")
    with open(tmp_path / "out" / "results.csv") as handle:
        results = {row["time"]: row["au_re"] for row in csv.DictReader(handle)}
    assert code == 0
    assert [results[clock] for clock in instants[1:]] == expected[1:]
    minutes = [int(c[:2]) * 60 + int(c[3:5]) for c in instants[1:]]
    assert len(results) == (minutes[1] - minutes[0]) // 5 + 1


FAULTY_PROGRAM = """#!/bin/sh
# transit, but with equal positions in the first measurement of a pair with Tokyo.
input=$(cat)
if printf '%%s\\n' "$input" | grep -q '^139.692000$'; then
  input=$(printf '%%s\\n' "$input" | awk 'NR == 16 { $0 = x } NR == 17 { $0 = y } NR == 14 { x = $0 } NR == 15 { y = $0 } { print }')
fi
printf '%%s\\n' "$input" | exec %s
"""


def test_a_short_baseline_is_left_out_and_a_fault_listed(kit, program, schools, tmp_path):
    plan, truth = schools
    chosen = [0, 3, 4]   # Tromso, Tokyo, Perth
    near = [(Site("Perth Hills", -31.95, 116.25, 300), plan[4][1])]
    paths = make_campaign.write(str(tmp_path), [plan[i] for i in chosen] + near,
                                [truth[i] for i in chosen] + make_campaign.true_positions(near), 0.0002, 0, 3)
    faulty = tmp_path / "transit"
    faulty.write_text(FAULTY_PROGRAM % program)
    faulty.chmod(0o755)
    code, out, err = kit("campaign", *paths, "--body", "venus", "--program", faulty, "-o", tmp_path / "out")
    assert (code, err) == (1, "")
    assert "  pair Perth+Perth Hills: projected baseline at most 0.01 RE, below 0.2 RE" in out
    faulted = [line for line in out.splitlines() if line.startswith("  pair ") and "program stopped" in line]
    assert [line.split(":")[0] for line in faulted] == ["  pair Tromso+Tokyo", "  pair Tokyo+Perth",
                                                        "  pair Tokyo+Perth Hills"]
    assert "floating-point division by zero" in faulted[0]
    summary = json.loads((tmp_path / "out" / "summary.json").read_text())
    assert summary["pairs"] == 2 and summary["faulted"] == ["Tromso+Tokyo", "Tokyo+Perth", "Tokyo+Perth Hills"]


# Hand-typed rows near the prediction for the two sites (within 0.001 solar
# radii): farther, a site would be set aside as not following it.
TROMSO = "Tromso,69.649,18.956,20"
PERTH = "Perth,-31.952,115.861,30"
HARBOUR = "Tromso Harbour,69.65,18.97,0"


def rows(*lines):
    return HEADER + "".join(line + "\n" for line in lines)


GOOD = rows(TROMSO + ",01:00:00,-0.018,0.578", TROMSO + ",02:00:00,-0.263,0.514",
            PERTH + ",01:00:00,-0.008,0.616", PERTH + ",02:00:00,-0.258,0.554")


def test_rows_dated_the_next_day_count_on_past_midnight(tmp_path):
    from transit_kit.campaign import positions
    path = tmp_path / "positions.csv"
    path.write_text("site,latitude,longitude,height,date,time,x,y\n" + "".join(
        "%s,%s,0.5,0.6\n" % (site, moment) for site in (TROMSO, PERTH)
        for moment in ("2012-06-05,23:50:00.5", "2012-06-06,00:10:00")))
    campaign = positions.read([str(path)], "venus")
    assert campaign.date == "2012-06-05"
    assert [p.seconds for p in campaign.positions] == [85800.5, 87000, 85800.5, 87000]


@pytest.mark.parametrize("content, arguments, message", [
    (b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\xff\xfe", [], "is not positions: it is not a text file"),
    ("", [], "is not positions: it is empty"),
    ("site,latitude,longitude,height,time,x\nTromso,69.6,18.9,0,01:00:00,0.1\n", [], "it has no column y"),
    (rows(TROMSO + ",01:00:00,-0.018,0.578", TROMSO + ",02:00:00,-0.263,0.514"), [],
     "fewer than two sites with positions"),
    (rows(TROMSO + ",01:00:00,-0.018,0.578", TROMSO + ",01:05:00,-0.039,0.572",
          PERTH + ",01:12:00,-0.058,0.604", PERTH + ",02:00:00,-0.258,0.554"), [], "no common moment"),
    (GOOD + "Hobart,,147.3,0,01:00:00,0.1,0.6\n", [], "line 6: site Hobart has no coordinates (no latitude)"),
    (GOOD + "Tromso,69.649,18.956,25,03:00:00,-0.5,0.4\n", [],
     "site Tromso has other coordinates in POSITIONS line 6 (69.649, 18.956, 25) than in POSITIONS line 2"),
    (GOOD.replace("x,y\n", "x,y,date\n", 1).replace("0.514\n", "0.514,2012-06-06\n").replace("0.554\n", "0.554,2012-06-08\n"),
     [], "the rows are of two dates, 2012-06-06 (--date) and 2012-06-08 (POSITIONS line 5)"),
    (GOOD.replace("x,y\n", "x,y,body\n", 1).replace("0.514\n", "0.514,Mercury\n"), [], "line 3 is of Mercury, not of venus"),
    (GOOD + PERTH + ",02:00:00,-0.258,0.554\n", [],
     "site Perth has two positions at 02:00:00 (POSITIONS line 5 and POSITIONS line 6): give each picture once"),
    (GOOD.replace("02:00:00", "2 pm", 1), [], "line 3: bad time '2 pm'"),
    (GOOD.replace("-0.263,0.514", "-0.263,north", 1), [], "line 3: bad y 'north'"),
    (GOOD.replace(PERTH + ",01:00:00,-0.008,0.616", HARBOUR + ",01:00:00,-0.019,0.579").replace(
        PERTH + ",02:00:00,-0.258,0.554", HARBOUR + ",02:00:00,-0.264,0.515"), [],
     "no pair to combine: every pair was left out"),
    (GOOD, ["--every", "0"], "bad --every '0'"),
] + [(GOOD.replace("x,y\n", "x,y,position_error\n", 1).replace("0.514\n", "0.514,%s\n" % value), [],
      "line 3: bad position_error %r" % value) for value in ("big", "0", "-0.001", "2")])
def test_bad_input(kit, program, tmp_path, content, arguments, message):
    path = tmp_path / "positions.csv"
    if isinstance(content, bytes):
        path.write_bytes(content)
    else:
        path.write_text(content)
    code, out, err = kit("campaign", path, "--body", "venus", "--date", "2012-06-06", "--program", program,
                         "-o", tmp_path / "out", *arguments)
    assert code == 2 and (out == "" or "no pair to combine" in message)
    assert err.count("\n") == 1 and message.replace("POSITIONS", str(path)) in err, err


def test_the_worked_campaign_and_its_errors(kit, program, schools, tmp_path):
    # doc/KIT.md's worked campaign: tools/make_campaign.py with its defaults.
    paths = make_campaign.write(str(tmp_path / "positions"), *schools, noise=0.0002, outlier=0.01, seed=1)
    code, out, _ = kit("campaign", *paths, "--body", "venus", "--date", "2012-06-06", "--program", program,
                       "-o", tmp_path / "out")
    summary = json.loads((tmp_path / "out" / "summary.json").read_text())
    assert code == 0
    assert summary["au_re"] == pytest.approx(23450.1, abs=0.1)
    # Its files give no position_error: the default's common share per site.
    assert summary["au_re_standard_error_propagated"] == pytest.approx(76.6, abs=0.1)
    # Positions made without a bias common to a site agree better than
    # the default allows: not scaled.
    assert summary["birge_ratio"] == pytest.approx(0.43, abs=0.01)
    assert summary["au_re_standard_error"] == summary["au_re_standard_error_propagated"]
    assert summary["au_re_method_corrected"] == pytest.approx(23454.1, abs=0.1)
    assert summary["set_aside"][0]["what"] == "Honolulu 02:10:00" and summary["sites_set_aside"] == []
    assert "Birge ratio 0.43: at most 1, so the errors stand" in out
    assert "astronomical unit, corrected for the program's method: 23454.1 RE, standard error 76.7 RE" in out
    assert ("the positions' standard uncertainty (solar radii, x and y each): Tromso, Anchorage, Honolulu, Tokyo, "
            "Perth, Hobart 0.0002 by default" in out)


def noise_free(tmp_path, plan):
    """Writes the noise-free positions of the plan; returns their paths."""
    return make_campaign.write(str(tmp_path / "positions"), plan, make_campaign.true_positions(plan), 0, 0, 1)


def test_the_method_error_of_a_pair_is_the_program_on_its_predicted_positions(kit, program, tmp_path):
    from transit_kit.campaign import campaign
    from transit_kit import runner
    seconds = list(range(3600, 7201, 600))
    sites = [Site("Tromso", 69.649, 18.956, 20), Site("Perth", -31.952, 115.861, 30)]
    paths = noise_free(tmp_path, [(site, seconds) for site in sites])
    code, _, _ = kit("campaign", *paths, "--body", "venus", "--program", program, "-o", tmp_path / "out")
    with open(tmp_path / "out" / "results.csv") as handle:
        rows = list(csv.DictReader(handle))
    # By hand: the program on answers --predict for the same moments.
    clocks = [day_text(s / 3600) for s in seconds]
    code_answers, _, _ = kit(*answers_arguments(clocks), "-o", tmp_path / "predicted.txt")
    run = runner.run_file(program, str(tmp_path / "predicted.txt"))
    by_hand = [float(m.results["au"]) - campaign.EPHEMERIS_AU_RE for m in run.measurements]
    assert (code, code_answers) == (0, 0) and [r["time"] for r in rows] == clocks
    assert [float(r["method_error_re"]) for r in rows] == pytest.approx(by_hand, abs=0.5)
    # Error-free positions: the measured AU is the predicted one, and
    # corrected for the method it is the ephemeris's.
    summary = json.loads((tmp_path / "out" / "summary.json").read_text())
    assert summary["pair_results"][0]["method_error_re"] == pytest.approx(np.mean(by_hand), abs=0.5)
    assert summary["au_re"] == pytest.approx(campaign.EPHEMERIS_AU_RE + np.mean(by_hand), abs=1)
    assert summary["au_re_method_corrected"] == pytest.approx(campaign.EPHEMERIS_AU_RE, abs=1)


def answers_arguments(clocks):
    arguments = ["answers", "--body", "venus", "--date", "2012-06-06", "--site", TROMSO, "--site", PERTH, "--predict"]
    for clock in clocks:
        arguments += ["--time", clock]
    return arguments


@pytest.mark.parametrize("site", [Site("Tromso", 69.649, 18.956, 20), Site("Perth", -31.952, 115.861, 30)])
def test_east_and_west_of_the_predicted_positions(site):
    # astropy's position angle of the planet from the Sun's centre (north
    # through east) against the kit's x east and y north: a mirrored frame
    # would turn the angle the other way.
    from astropy import units as u
    seconds = [1800.0, 7200.0, 12600.0]
    (xy, _), = tracks.predict("venus", "2012-06-06", [(site, seconds)])
    times = ephemeris.instant("2012-06-06", "00:00:00") + np.array(seconds) * u.s
    sun, planet = ephemeris.apparent("sun", times, site), ephemeris.apparent("venus", times, site)
    angle = sun.position_angle(planet).deg
    assert np.degrees(np.arctan2(xy[:, 0], xy[:, 1])) % 360 == pytest.approx(angle, abs=0.01)
    # Venus crossed from east to west: x falls, first east (positive) then west.
    assert xy[0, 0] > 0 > xy[-1, 0]


def test_a_site_2_just_off_the_equator_stays_site_2(kit, program, tmp_path):
    seconds = list(range(3600, 10801, 900))
    plan = [(Site("Tromso", 69.649, 18.956, 20), seconds), (Site("Pontianak", 0.0001, 109.34, 0), seconds)]
    code, out, _ = kit("campaign", *noise_free(tmp_path, plan), "--body", "venus", "--program", program,
                       "-o", tmp_path / "out")
    summary = json.loads((tmp_path / "out" / "summary.json").read_text())
    assert code == 0 and [p["pair"] for p in summary["pair_results"]] == ["Tromso+Pontianak"]
    assert summary["au_re"] == pytest.approx(23455, rel=0.01)
    assert "0.000099" in (tmp_path / "out" / "pairs" / "Tromso+Pontianak.txt").read_text().split("\n")[10]


def test_either_utc_date_of_the_transit(kit, program, tmp_path):
    seconds = list(range(3600, 7201, 600))
    paths = noise_free(tmp_path, [(Site("Tromso", 69.649, 18.956, 20), seconds),
                                  (Site("Perth", -31.952, 115.861, 30), seconds)])
    results = {}
    for date in ("2012-06-06", "2012-06-05"):
        code, out, _ = kit("campaign", *paths, "--body", "venus", "--date", date, "--program", program,
                           "-o", tmp_path / date)
        assert code == 0
        results[date] = json.loads((tmp_path / date / "summary.json").read_text())["au_re"]
    assert results["2012-06-05"] == pytest.approx(results["2012-06-06"], abs=0.01)


def test_the_output_folder_is_written_whole(kit, program, tmp_path):
    from transit_kit import written_whole
    paths = [str(tmp_path / "positions.csv")]
    (tmp_path / "positions.csv").write_text(GOOD)
    out = tmp_path / "out"
    (out / "pairs").mkdir(parents=True)
    (out / "pairs" / "Old+Pair.txt").write_text("an earlier campaign's pair\n")
    for name in ("report.html", "results.csv", "summary.json", "summary.txt"):
        (out / name).write_text("an earlier campaign's\n")
    code, _, _ = kit("campaign", *paths, "--body", "venus", "--date", "2012-06-06", "--program", program, "-o", out)
    assert code == 0
    assert sorted(os.listdir(out / "pairs")) == ["Tromso+Perth.out", "Tromso+Perth.txt"]
    assert sorted(os.listdir(tmp_path)) == ["out", "positions.csv"]
    # A campaign running into the folder holds its lock: a second is refused.
    with written_whole.folder(str(out), "campaign", ()):
        code, _, err = kit("campaign", *paths, "--body", "venus", "--date", "2012-06-06", "--program", program,
                           "-o", out)
    assert code == 2 and err.count("\n") == 1 and "another run is writing" in err
    code, _, err = kit("campaign", *paths, "--body", "venus", "--date", "2012-06-06", "--program", program,
                       "-o", tmp_path / "positions.csv" / "out")
    assert code == 2 and err.count("\n") == 1 and "cannot" in err


SLOW_PROGRAM = """#!/bin/sh
# transit, but a pair with Perth never ends.
input=$(cat)
if printf '%%s\\n' "$input" | grep -q '^115.861000$'; then exec sleep 30; fi
printf '%%s\\n' "$input" | exec %s
"""


def test_a_run_out_of_time_fails_its_pair_only(kit, program, tmp_path, monkeypatch):
    from transit_kit import runner
    monkeypatch.setattr(runner, "TIMEOUT_SECONDS", 1)
    slow = tmp_path / "transit"
    slow.write_text(SLOW_PROGRAM % program)
    slow.chmod(0o755)
    (tmp_path / "positions.csv").write_text(GOOD + "Hobart,-42.882,147.327,50,01:00:00,-0.018,0.621\n"
                                                   "Hobart,-42.882,147.327,50,02:00:00,-0.268,0.557\n")
    code, out, err = kit("campaign", tmp_path / "positions.csv", "--body", "venus", "--date", "2012-06-06",
                         "--program", slow, "-o", tmp_path / "out")
    assert (code, err) == (1, "")
    assert "  pair Tromso+Perth: the program did not end within 1 seconds" in out
    assert json.loads((tmp_path / "out" / "summary.json").read_text())["faulted"] == ["Tromso+Perth", "Perth+Hobart"]


def test_a_good_position_is_kept_when_the_others_scatter_little():
    # Fifteen positions 1e-6 off the track and one 2e-4 off, at the
    # measurement's own precision: kept.
    site = Site("Tromso", 69.649, 18.956, 20)
    seconds = np.arange(3600.0, 3600.0 + 16 * 600, 600)
    observed = np.zeros((16, 2)) + np.random.default_rng(3).normal(0, 1e-6, (16, 2))
    observed[7, 0] += 2e-4
    from transit_kit.campaign.positions import Position
    track, aside = tracks.fit(site, [Position(site, s, "", x, y, "") for s, (x, y) in zip(seconds, observed)],
                              np.zeros((16, 2)))
    assert aside == [] and len(track.kept) == 16


@pytest.mark.parametrize("count, off, aside", [
    # Above the floor of 1e-4 solar radii the residuals' own scatter (1e-7)
    # does not count: 3.9 and 4.1 floors off lie either side of 4 sigmas.
    (16, 3.9e-4, []),
    (16, 4.1e-4, [8]),
    # Four positions are too few to judge, however far one lies off; six are enough.
    (4, 0.01, []),
    (6, 0.01, [3]),
])
def test_an_outlier_lies_beyond_four_sigmas_of_at_least_the_floor(count, off, aside):
    site = Site("Tromso", 69.649, 18.956, 20)
    seconds = np.arange(3600.0, 3600.0 + count * 600, 600)
    hours = (seconds - seconds.mean()) / 3600
    # A track with an offset and a drift off the prediction, the outlier in y only.
    observed = (np.stack([0.003 + 0.001 * hours, -0.002 + 0.0005 * hours], -1)
                + np.random.default_rng(5).normal(0, 1e-7, (count, 2)))
    observed[count // 2, 1] += off
    from transit_kit.campaign.positions import Position
    positions = [Position(site, s, str(i), x, y, "") for i, (s, (x, y)) in enumerate(zip(seconds, observed))]
    track, set_aside = tracks.fit(site, positions, np.zeros((count, 2)))
    assert [int(entry.position.time) for entry in set_aside] == aside
    assert len(track.kept) == count - len(aside)
    # x untouched by the outlier in y; y fitted through the others once it is set aside.
    assert track.coefficients[:, 0] == pytest.approx([0.003, 0.001], abs=1e-6)
    if aside:
        assert track.coefficients[:, 1] == pytest.approx([-0.002, 0.0005], abs=1e-6)


def test_a_site_2_at_a_sidereal_angle_of_exactly_zero_is_made_site_1():
    # At 0h the sidereal time of 1 h and a longitude of -15 degrees make an
    # angle of exactly 0, where the program would put site 2 at the Earth's centre.
    from types import SimpleNamespace
    from transit_kit.campaign import site_pairs
    there = SimpleNamespace(site=Site("There", 40.0, -15.0, 0))
    also = SimpleNamespace(site=Site("Also", -30.0, -15.0, 0))
    here = SimpleNamespace(site=Site("Here", 50.0, 20.0, 0))
    geocentric = {t.site.name: ephemeris.geocentric(t.site) for t in (there, also, here)}
    assert site_pairs.order(here, there, [0, 600], 1.0, geocentric) == ((there, here), None)
    assert site_pairs.order(there, here, [0, 600], 1.0, geocentric) == ((there, here), None)
    # Off that moment the given order stands; with both sites on it neither order will do.
    assert site_pairs.order(here, there, [600], 1.0, geocentric) == ((here, there), None)
    assert site_pairs.order(there, also, [0], 1.0, geocentric) == (
        (there, also), "the program would put either site at the Earth's centre (its latitude times its sidereal "
        "angle is zero)")


def both_readers(kit, program, path, *extra):
    """Runs answers --positions and campaign on the file; returns their
    (exit code, stdout, stderr)."""
    return [kit("answers", "--body", "venus", "--date", "2012-06-06", "--positions", path, "-o",
                path.parent / "answers.txt", *extra),
            kit("campaign", path, "--body", "venus", "--date", "2012-06-06", "--program", program,
                "-o", path.parent / "out", *extra)]


@pytest.mark.parametrize("content, message", [
    (GOOD.replace("-0.263,0.514", "1e308,0.514", 1),
     "POSITIONS line 3: the position x 1e308, y 0.514 lies off the Sun's disc"),
    (GOOD.replace("-0.008,0.616", "-0.008,-2.5", 1), "POSITIONS line 4: the position x -0.008, y -2.5 lies off the Sun's disc"),
    (GOOD.replace("-0.263,0.514", "-0.263,", 1), "POSITIONS line 3: bad y ''"),
    (GOOD.replace(PERTH, "Perth,-95,115.861,30", 1), "POSITIONS line 4: "),
    (GOOD.replace("02:00:00", "48:00:00", 1), "POSITIONS line 3: bad time '48:00:00'"),
])
def test_one_reader_refuses_alike_for_answers_and_campaign(kit, program, tmp_path, content, message):
    path = tmp_path / "positions.csv"
    path.write_text(content)
    for code, out, err in both_readers(kit, program, path):
        assert (code, out) == (2, "") and err.count("\n") == 1 and message.replace("POSITIONS", str(path)) in err
    assert not (tmp_path / "answers.txt").exists()


def test_positions_without_heights_are_at_0_m_and_named_once(kit, program, tmp_path):
    rows = [(TROMSO, "01:00:00", -0.018, 0.578), (TROMSO, "02:00:00", -0.263, 0.514),
            (PERTH, "01:00:00", -0.008, 0.616), (PERTH, "02:00:00", -0.258, 0.554)]
    bare = tmp_path / "bare.csv"
    bare.write_text("site,latitude,longitude,time,x,y\n" + "".join(
        "%s,%s,%s,%s\n" % (site.rsplit(",", 1)[0], clock, x, y) for site, clock, x, y in rows))
    zero = tmp_path / "zero.csv"
    zero.write_text(HEADER + "".join("%s,%s,%s,%s\n" % (site.rsplit(",", 1)[0] + ",0", clock, x, y)
                                     for site, clock, x, y in rows))
    results = {}
    for path in (bare, zero):
        code, out, err = kit("campaign", path, "--body", "venus", "--date", "2012-06-06", "--program", program, "-o",
                             tmp_path / path.stem)
        assert code == 0, err
        results[path.stem] = (json.loads((tmp_path / path.stem / "summary.json").read_text())["au_re"], out)
    assert results["bare"][0] == results["zero"][0]
    assert results["bare"][1].count("no height given for Tromso, Perth: taken as 0 m\n") == 1
    assert "no height given" not in results["zero"][1]


def test_one_reader_takes_any_header_case_and_columns_it_does_not_need(kit, program, tmp_path):
    header = ("FILE,Site,Latitude,Longitude,Height,Date,Time,X,Y,sun_x_px,sun_y_px,sun_radius_px,planet_x_px,"
              "planet_y_px,planet_radius_px,limb_rms_px,rotation_deg,mirror,tone,exif_orientation,limb_axis_ratio,"
              "limb_axis_deg,prediction_offset,note\n")
    extra = ",1,2,3,4,5,6,7,0,no,srgb,1,0.999,12,0.0001,\n"
    text = "".join("p%d.png,%s,2012-06-06,%s,%s,%s%s" % (n, site, clock, x, y, extra) for n, (site, clock, x, y) in
                   enumerate([(TROMSO, "01:00:00", -0.018, 0.578), (TROMSO, "02:00:00", -0.263, 0.514),
                              (PERTH, "01:00:00", -0.008, 0.616), (PERTH, "02:00:00", -0.258, 0.554)]))
    path = tmp_path / "positions.csv"
    path.write_text(header + text)
    (answers_run, campaign_run) = both_readers(kit, program, path)
    assert answers_run[0] == 0 and campaign_run[0] == 0
    lines = (tmp_path / "answers.txt").read_text().split("\n")
    pair = (tmp_path / "out" / "pairs" / "Tromso+Perth.txt").read_text().split("\n")
    # The same sites and moments in both answer files.
    assert lines[:12] == pair[:12] and lines[12] == pair[12] == "01:00:00"


def test_each_site_keeps_its_best_partners(kit, program, schools, tmp_path):
    paths = make_campaign.write(str(tmp_path / "positions"), *schools, noise=0.0002, outlier=0, seed=1)
    code, out, _ = kit("campaign", *paths, "--body", "venus", "--pairs", 1, "--program", program,
                       "-o", tmp_path / "out")
    summary = json.loads((tmp_path / "out" / "summary.json").read_text())
    pairs = {p["pair"] for p in summary["pair_results"]}
    assert code == 0 and summary["pairs_chosen"].startswith("each site with its best 1 partners by projected baseline")
    # Each school's partner across the Sun's direction: the Arctic with the
    # south, never two neighbours such as Perth and Hobart.
    assert 3 <= len(pairs) <= 6 and all(any(site.name in p.split("+") for p in pairs) for site, _ in schools[0])
    assert "Perth+Hobart" not in pairs and "Hobart+Perth" not in pairs
    assert summary["pairs_chosen"] in out


def test_one_reader_sets_aside_a_row_without_a_position_for_both(kit, program, tmp_path):
    path = tmp_path / "positions.csv"
    path.write_text(GOOD + PERTH + ",03:00:00,,\n")
    (answers_run, campaign_run) = both_readers(kit, program, path)
    assert answers_run[0] == campaign_run[0] == 0
    assert "transit-kit: note: %s line 6 holds no position: left out" % path in answers_run[2]
    assert "  position Perth 03:00:00 (%s line 6): the row holds no position" % path in campaign_run[1]


def test_many_pairs_of_correct_errors_agree_as_their_covariance_says(kit, program, tmp_path):
    # Sixteen sites over the Pacific, ten common moments, 120 pairs and 64
    # track coefficients: the pairs' chi-square is what their errors allow.
    # Without each pair's second-order term of 1 / beta, the room off the
    # sites' coefficients would hold the rounding alone: Birge ratio 7.
    plan = make_campaign.schedule(16)
    paths = make_campaign.write(str(tmp_path / "positions"), plan, make_campaign.true_positions(plan), 0.0002, 0.01, 1)
    # The positions share no bias: a stated error of 1e-6 leaves its common
    # share out.
    code, _, _ = kit("campaign", *paths, "--body", "venus", "--program", program, "-o", tmp_path / "out",
                     "--position-error", "1e-6")
    summary = json.loads((tmp_path / "out" / "summary.json").read_text())
    assert code == 0 and summary["pairs"] > 100
    assert 0.8 < summary["birge_ratio"] < 1.2


@pytest.mark.parametrize("arguments, perth", [
    ([], dict(solar_radii=0.0002, source="the default")),
    (["--position-error", "0.0003"], dict(solar_radii=0.0003, source="--position-error")),
])
def test_each_site_takes_its_files_position_error_else_the_option_else_the_default(kit, program, tmp_path, arguments,
                                                                                   perth):
    seconds = list(range(3600, 7201, 600))
    sites = [Site("Tromso", 69.649, 18.956, 20), Site("Perth", -31.952, 115.861, 30)]
    plan = [(site, seconds) for site in sites]
    truth = make_campaign.true_positions(plan)
    tromso, = make_campaign.write(str(tmp_path / "a"), plan[:1], truth[:1], 0, 0, 1, position_error=0.0004)
    perth_file, = make_campaign.write(str(tmp_path / "b"), plan[1:], truth[1:], 0, 0, 1)
    code, out, _ = kit("campaign", tromso, perth_file, "--body", "venus", "--program", program, "-o", tmp_path / "out",
                       *arguments)
    summary = json.loads((tmp_path / "out" / "summary.json").read_text())
    assert code == 0
    by_site = {entry.pop("site"): entry for entry in summary["position_errors"]}
    assert by_site["Tromso"] == pytest.approx(dict(solar_radii=0.0004, common_solar_radii=0.0004 * math.sqrt(0.5),
                                                   source="the position_error column"))
    assert {k: by_site["Perth"][k] for k in perth} == pytest.approx(perth)
    assert "Tromso from the position_error column; Perth " in out


def test_a_bias_common_to_a_sites_positions_reaches_both_errors(kit, program, tmp_path):
    # Perth's positions all shifted north by 0.0002 solar radii: its track
    # takes the shift into its offset and passes through every position,
    # so no residual shows it; the AU moves and the errors must cover that.
    seconds = list(range(3600, 7201, 600))
    sites = [Site("Tromso", 69.649, 18.956, 20), Site("Perth", -31.952, 115.861, 30)]
    plan = [(site, seconds) for site in sites]
    truth = make_campaign.true_positions(plan)
    shifted = [truth[0], truth[1] + [0, 0.0002]]
    results = {}
    for name, positions in (("exact", truth), ("shifted", shifted)):
        paths = make_campaign.write(str(tmp_path / name), plan, positions, 0, 0, 1, position_error=0.0002)
        code, _, _ = kit("campaign", *paths, "--body", "venus", "--program", program, "-o", tmp_path / name / "out")
        assert code == 0
        results[name] = json.loads((tmp_path / name / "out" / "summary.json").read_text())
    exact, biased = results["exact"], results["shifted"]
    assert max(track["rms_solar_radii"] for track in biased["tracks"]) < 1e-6
    moved = biased["au_re"] - exact["au_re"]
    # 1.4 times the common part's standard uncertainty in y, which moves
    # this pair's AU most; with both sites' common parts in x and in y the
    # error comes to about the move (115 RE against 117).
    assert 0.7 < abs(moved) / biased["au_re_standard_error"] < 1.4
    assert biased["au_re_method_corrected_standard_error"] == pytest.approx(biased["au_re_standard_error"], rel=0.02)
    assert biased["au_re_method_corrected"] - exact["au_re_method_corrected"] == pytest.approx(moved, rel=0.02)


def test_tracks_without_residuals_take_the_stated_position_error(kit, program, tmp_path):
    # Two positions a site: each track passes through both, and only the
    # stated position error says how far the AU may be off.
    path = tmp_path / "positions.csv"
    path.write_text(GOOD)
    errors = []
    for value in ("0.0002", "0.0004"):
        code, _, _ = kit("campaign", path, "--body", "venus", "--date", "2012-06-06", "--program", program,
                         "-o", tmp_path / "out", "--position-error", value)
        summary = json.loads((tmp_path / "out" / "summary.json").read_text())
        assert code == 0 and summary["tracks"][0]["rms_solar_radii"] is None
        errors.append(summary["au_re_standard_error"])
    # The error grows with the stated one, all of it from the positions.
    assert errors[0] > 10 and errors[1] == pytest.approx(2 * errors[0], rel=0.02)


def test_the_pairs_plot_marks_the_iau_value_and_names_the_pairs_farthest_off():
    from types import SimpleNamespace
    from transit_kit.campaign import report_page
    from transit_kit.constants import AU_KM, EARTH_RADIUS_KM
    # Thirty pairs, the farthest off in standard errors is "P07" (its
    # value is not the farthest in Earth radii: its error is small).
    count = report_page.NAMED_PAIRS + 10
    values = np.full(count, 23450.0) + np.arange(count)
    errors = np.full(count, 100.0)
    values[7], errors[7] = 23480.0, 1.0
    result = SimpleNamespace(values=values, errors=errors, au=23450.0, error=50.0)
    rows = [dict(pair="P%02d" % i, delta_sin_w_re=0.1 * i) for i in range(count)]
    named = report_page.named_pairs(result)
    assert len(named) == report_page.NAMED_PAIRS and 7 in named and count - 1 in named and 1 not in named
    ax = report_page.pairs_figure(result, rows).axes[0]
    labels = {text.get_text(): text.xy for text in ax.texts}
    assert set(labels) == {"P%02d" % i for i in named}
    assert labels["P07"] == (pytest.approx(0.7), 23480.0)
    assert any(line.get_ydata()[0] == pytest.approx(AU_KM / EARTH_RADIUS_KM) and "IAU" in line.get_label()
               for line in ax.lines)
