"""`timings` on observations as they were written down: local mean and
apparent time, the day counted from noon, durations for Halley's method,
one shift that explains every far timing named, and the parallax on the
day. The historical example of doc/KIT.md runs as written and agrees with
the same table made UTC by hand."""

import csv
import datetime
import json
import math
import os
import re
import shlex
import sys

import numpy as np
import pytest
from astropy import units as u

from conftest import ROOT

sys.path.insert(0, os.path.join(ROOT, "tools"))
import make_timings  # noqa: E402

from transit_kit import cli, clock, ephemeris, solar_clock  # noqa: E402
from transit_kit.errors import UserError  # noqa: E402
from transit_kit.timings import contacts, timings  # noqa: E402

EXAMPLE = os.path.join(ROOT, "examples", "transit-1769.csv")
KIT_MD = os.path.join(ROOT, "doc", "KIT.md")
DATE_2012 = "2012-06-05"
ARGS_2012 = ["--body", "venus", "--date", DATE_2012]
ARGS_1769 = ["--body", "venus", "--date", "1769-06-03"]


def summary(folder):
    return json.load(open(os.path.join(folder, "summary.json")))


def documented_command():
    """The arguments of the example's command as doc/KIT.md prints it."""
    text = open(KIT_MD, encoding="utf-8").read()
    line = re.search(r"^ *\$ transit-kit (timings examples/transit-1769\.csv[^\n]*)$", text, re.M).group(1)
    return shlex.split(line)


def by_hand(tmp_path, one_equation=True):
    """The example's table made UTC by hand: 12 h added to the day from
    noon, the longitude in time taken off, and one equation of time, the
    mid-transit's, for every row, as the tables' own reductions did (or,
    not one_equation, each instant's own)."""
    transit = contacts.prepare("venus", "1769-06-03")
    middle = ephemeris.midnight("1769-06-03") + (transit.first + transit.last) / 2 * u.s
    equation = float(solar_clock.equation_of_time(middle))
    rows = []
    for row in csv.DictReader(open(EXAMPLE, encoding="utf-8")):
        hours, minutes, seconds, side = re.fullmatch(r"(\d+)h (\d+)m ([\d.]+)s ([EW])", row["longitude"]).groups()
        longitude = (int(hours) + int(minutes) / 60 + float(seconds) / 3600) * 15 * (1 if side == "E" else -1)
        if "-" not in row["contact"]:
            day = (datetime.date.fromisoformat(row["date"]) - datetime.date(1769, 6, 3)).days
            mean = day * 86400 + clock.seconds(row["time"]) + 43200 - longitude * 240
            utc = mean - equation
            for _ in range(0 if one_equation else 3):
                utc = mean - float(solar_clock.equation_of_time(ephemeris.midnight("1769-06-03") + utc * u.s))
            row = dict(row, date="", time=clock.text(utc, 3))
        rows.append(dict(row, longitude="%.9f" % longitude))
    path = tmp_path / ("utc-one.csv" if one_equation else "utc-own.csv")
    with open(path, "w", newline="", encoding="utf-8") as handle:
        writer = csv.DictWriter(handle, list(rows[0]), lineterminator="\n")
        writer.writeheader()
        writer.writerows(rows)
    return str(path)


@pytest.fixture(scope="module")
def example(tmp_path_factory):
    """The example run as doc/KIT.md writes it, and the hand-made UTC table
    run plainly: (summary as written, summary by hand, stdout)."""
    folder = tmp_path_factory.mktemp("example")
    arguments = documented_command()
    arguments[arguments.index("examples/transit-1769.csv")] = EXAMPLE
    arguments[arguments.index("-o") + 1] = str(folder / "written")
    from io import StringIO
    out, saved = StringIO(), sys.stdout
    sys.stdout = out
    try:
        assert cli.main(arguments) == 0
        for one in (True, False):
            assert cli.main(["timings", by_hand(folder, one), "--body", "venus", "--date", "1769-06-03", "-o",
                             str(folder / ("hand-%s" % one))]) == 0
    finally:
        sys.stdout = saved
    report = (folder / "written" / "report.html").read_text(encoding="utf-8")
    return (summary(folder / "written"), summary(folder / "hand-True"), summary(folder / "hand-False"),
            out.getvalue() + report)


def test_the_example_as_written_agrees_with_the_table_made_utc_by_hand(example):
    written, hand, own, _ = example
    assert abs(written["parallax_arcsec"] - hand["parallax_arcsec"]) < 0.005
    # One equation of time for all is up to 1.4 s off the instant's (it runs 2.7 s over the transit): the
    # methods, each on a few contacts, move by a quarter of their standard error; with each instant's own
    # equation, by nothing.
    for method in ("delisle", "halley"):
        entry = written["methods"][method]
        assert abs(entry["parallax_arcsec"] - hand["methods"][method]["parallax_arcsec"]) < \
            0.25 * entry["parallax_arcsec_standard_error"]
        assert entry["parallax_arcsec"] == pytest.approx(own["methods"][method]["parallax_arcsec"], abs=1e-4)
    assert written["parallax_arcsec"] == pytest.approx(own["parallax_arcsec"], abs=1e-4)
    # The table was made at the IAU parallax: the result is within its error of it.
    assert abs(written["parallax_arcsec"] - written["iau_parallax_arcsec"]) < written["parallax_arcsec_standard_error"]
    assert written["clocks"]["local-apparent"] == written["clocks"]["astronomical_day"] == 20
    assert written["clocks"]["equation_of_time_s"] == [pytest.approx(133.2, abs=0.1), pytest.approx(135.9, abs=0.1)]
    assert hand["clocks"]["utc"] == 20 and hand["clocks"]["equation_of_time_s"] is None


def test_the_parallax_on_the_day_is_at_the_transits_distance(example):
    written, _, _, out = example
    # Early June: the Earth is near aphelion, 1.5 % beyond 1 AU, and the parallax that much smaller.
    assert 1.0145 < written["sun_distance_au"] < 1.0160
    assert written["parallax_on_the_day_arcsec"] == pytest.approx(written["parallax_arcsec"] / written["sun_distance_au"],
                                                                  rel=1e-9)
    # In the summary and in the report's result box, above its first heading.
    assert 'solar parallax on the day: %.4f"' % written["parallax_on_the_day_arcsec"] in out
    report = out[out.index("<!DOCTYPE"):]
    assert "solar parallax on the day: %.4f&quot;" % written["parallax_on_the_day_arcsec"] in report.split("<h2>")[0]
    assert "no height given for Vardo, Point Venus, Prince of Wales Fort" in out
    assert "durations read: 1 (Halley's method alone; the fit leaves them out)" in out


def test_a_duration_is_halleys_alone(example, tmp_path):
    written, _, _, _ = example
    halley = written["methods"]["halley"]["durations"]["T2-T3"]
    # Kola gave its duration only: one observer more than the sites that timed both inner contacts.
    assert halley["what"] == "the duration T2-T3 of 5 observers at 5 sites"
    assert written["timings"] == written["timings_fitted"] == 20 and written["durations"] == 1
    without = tmp_path / "without.csv"
    without.write_text("".join(line for line in open(EXAMPLE, encoding="utf-8") if "T2-T3" not in line))
    assert cli.main(["timings", str(without), "--body", "venus", "--date", "1769-06-03", "--clock", "local-apparent",
                     "--astronomical-day", "-o", str(tmp_path / "out")]) == 0
    alone = summary(tmp_path / "out")
    assert alone["au_re"] == written["au_re"]
    assert alone["methods"]["halley"]["durations"]["T2-T3"]["count"] == halley["count"] - 1


def write_rows(path, header, rows):
    path.write_text(",".join(header) + "\n" + "".join(",".join(row) + "\n" for row in rows), encoding="utf-8")
    return str(path)


def test_each_clock_becomes_utc_through_the_file(tmp_path):
    # One site far east, one far west: a sign slip of the longitude moves a time by hours.
    header = ["site", "latitude", "longitude", "contact", "date", "time", "clock", "astronomical_day"]
    rows = [
        ["East", "10", "150", "T2", "", "08:00:00", "", ""],                        # the command's clock
        ["East", "10", "150", "T3", "", "08:00:00", "local-mean", ""],
        ["West", "10", "-90", "T2", "", "08:00:00", "local-apparent", ""],
        ["West", "10", "-90", "T3", "2012-06-04", "\"20:00:00,5\"", "local-apparent", "yes"],
        ["West", "10", "-90", "T4", "", "08:00:00", "UTC", "no"],
    ]
    read = timings.read_all([write_rows(tmp_path / "t.csv", header, rows)], DATE_2012, "local-mean", False)
    midnight = ephemeris.midnight(DATE_2012)

    def apparent(local_mean):
        # A time of the equation of time is an instant: found by iterating, as the kit does.
        seconds = local_mean
        for _ in range(3):
            seconds = local_mean - float(solar_clock.equation_of_time(midnight + seconds * u.s))
        return seconds
    expected = [8 * 3600 - 150 * 240, 8 * 3600 - 150 * 240, apparent(8 * 3600 + 90 * 240),
                apparent(-86400 + 20 * 3600 + 0.5 + 43200 + 90 * 240), 8 * 3600]
    assert [t.seconds for t in read] == pytest.approx(expected, abs=1e-3)
    assert [t.clock for t in read] == ["local-mean", "local-mean", "local-apparent", "local-apparent", "utc"]
    assert [t.equation is None for t in read] == [True, True, False, False, True]


@pytest.mark.parametrize("cells, words", [
    (["A", "10", "20", "T2", "08:00:00", "sundial"], "line 2: clock 'sundial' is not utc, local-mean or local-apparent"),
    (["A", "10", "20", "T2-T3", "abc", ""], "line 2: duration 'abc' of T2-T3 does not parse"),
    (["A", "10", "20", "T2-T4", "05:00:00", ""], "line 2: contact 'T2-T4' is not 1 to 4 (or T1 to T4), nor a duration"),
])
def test_bad_clocks_and_durations_name_the_line(tmp_path, cells, words):
    path = write_rows(tmp_path / "bad.csv", ["site", "latitude", "longitude", "contact", "time", "clock"], [cells])
    with pytest.raises(UserError) as caught:
        timings.read_all([path], DATE_2012)
    assert words in str(caught.value) and "\n" not in str(caught.value)


@pytest.fixture(scope="module")
def made(tmp_path_factory):
    """Eight sites timed in UTC (2012), as rows of make_timings."""
    transit = contacts.prepare("venus", DATE_2012)
    rows, _ = make_timings.make(8, 3, transit=transit)
    return rows


def write_made(path, rows):
    """Writes rows of make_timings with a date column, so that a time shifted by a day stays a clock time."""
    origin = datetime.date.fromisoformat(DATE_2012)
    lines = []
    for row in rows:
        day, seconds = divmod(row["seconds"], 86400)
        lines.append([row["site"], "%.4f" % row["latitude"], "%.4f" % row["longitude"], row["contact"],
                      (origin + datetime.timedelta(days=int(day))).isoformat(), clock.text(seconds, 2),
                      "%g" % row["uncertainty_s"]])
    return write_rows(path, ["site", "latitude", "longitude", "contact", "date", "time", "uncertainty_s"], lines)


def shifted(rows, change, sites=None):
    """The rows with change(row) seconds added to the times of the sites named (all when None)."""
    return [dict(row, seconds=row["seconds"] + change(row)) if sites is None or row["site"] in sites else row
            for row in rows]


@pytest.mark.parametrize("change, sites, words", [
    (lambda r: -43200, None, "timings sit 12 h 0 m from their contacts, early: a table that counts its day from "
                             "noon? try --astronomical-day"),
    (lambda r: 86400, None, "timings sit 1 day 0 h 0 m from their contacts, late: a date a day late? check the "
                            "date column or --date"),
    (lambda r: 3 * 3600, None, "timings sit 3 h 0 m from their contacts, late: a clock kept in a zone's time?"),
    (lambda r: r["longitude"] * 240 + 100, None, "timings sit their site's longitude in time from their contacts: "
                                                 "times kept at the place? try --clock local-apparent"),
])
def test_one_shift_of_the_whole_file_is_named(made, tmp_path, change, sites, words):
    path = write_made(tmp_path / "t.csv", shifted(made, change, sites))
    with pytest.raises(UserError) as caught:
        timings.run([path], "venus", DATE_2012)
    message = str(caught.value)
    assert message.startswith("too few timings to fit: 0 left of %d" % len(made))
    assert ("all %d " % len(made)) + words in message


def test_a_sites_shift_and_a_day_off_are_named_in_their_reasons(made, tmp_path, kit):
    first, second = made[0]["site"], made[-1]["site"]
    rows = shifted(made, lambda r: -43200, {first})
    lone = next(i for i, r in enumerate(rows) if r["site"] == second)
    rows[lone] = dict(rows[lone], seconds=rows[lone]["seconds"] - 86400)
    path = write_made(tmp_path / "t.csv", rows)
    code, out, err = kit("timings", path, *ARGS_2012, "-o", tmp_path / "out")
    assert code == 0, err
    aside = summary(tmp_path / "out")["set_aside"]
    own = [e["reason"] for e in aside if e["site"] == first]
    count = sum(1 for r in made if r["site"] == first)
    assert len(own) == count and all(
        reason.endswith("timings of %s sit 12 h 0 m from their contacts, early: a table that counts its day from "
                        "noon? try --astronomical-day" % first) for reason in own)
    day = [e["reason"] for e in aside if e["site"] == second]
    assert len(day) == 1 and day[0].startswith("more than 10 minutes from every contact of %s; it sits 1 day 0 h 0 m "
                                               "before its %s: a date a day off? check its date"
                                               % (second, rows[lone]["contact"]))


# Three 1769 sites of the example; their contacts as the kit predicts them.
PAIR_SITES = [("Vardo", "70.3723", "31.1035"), ("Point Venus", "-17.4958", "-149.4953"),
              ("Prince of Wales Fort", "58.7833", "-94.2")]


@pytest.fixture(scope="module")
def predicted_1769():
    """The contacts (sites, 4) of PAIR_SITES at the IAU parallax, each with
    1 s of noise and to a hundredth of a second: stated as 4 s, so that the
    fit's scatter adds nothing and a duration's error is that of its ends."""
    transit = contacts.prepare("venus", "1769-06-03")
    xyz, latitude, longitude = contacts.site_vectors(
        [timings.inputs.Site(name, float(lat), float(lon), 0.0) for name, lat, lon in PAIR_SITES])
    seconds = contacts.solve(transit, xyz, latitude, longitude)
    return np.round(seconds + np.random.default_rng(1769).normal(0, 1, seconds.shape), 2)


@pytest.mark.parametrize("timed, reason", [
    ((), "the file holds durations only"),
    # The times alone are one site's: too few to fit, a pair for Halley with the others' durations.
    ((0,), "too few timings to fit: 2 left of 2 at 1 sites (set aside: none)"),
])
def test_durations_without_a_fit_give_halley_as_a_full_table_does(predicted_1769, tmp_path, kit, timed, reason):
    header = ["site", "latitude", "longitude", "contact", "time", "uncertainty_s"]
    full, mixed = [], []
    for number, (site, seconds) in enumerate(zip(PAIR_SITES, predicted_1769)):
        full += [[*site, "T%d" % (k + 1), clock.text(seconds[k], 2), "4"] for k in range(4)]
        if number in timed:
            mixed += [[*site, "T%d" % (k + 1), clock.text(seconds[k], 2), "4"] for k in (1, 2)]
        else:
            mixed += [[*site, "T2-T3", clock.text(seconds[2] - seconds[1], 2), "%.12g" % math.hypot(4, 4)]]
            if not timed:
                mixed += [[*site, "T1-T4", clock.text(seconds[3] - seconds[0], 2), "%.12g" % math.hypot(4, 4)]]
    assert kit("timings", write_rows(tmp_path / "full.csv", header, full), *ARGS_1769, "-o", tmp_path / "full")[0] == 0
    code, out, err = kit("timings", write_rows(tmp_path / "d.csv", header, mixed), *ARGS_1769, "-o", tmp_path / "d")
    assert (code, err) == (0, "")
    whole, alone = summary(tmp_path / "full"), summary(tmp_path / "d")
    assert alone["no_fit"] == reason and whole["no_fit"] is None
    for key in ("au_re", "au_re_standard_error", "parallax_arcsec", "parallax_on_the_day_arcsec", "scale",
                "birge_ratio", "excess_scatter_s"):
        assert alone[key] is None, key
    assert alone["methods"]["fit"]["au_re"] is None and alone["methods"]["fit"]["what"] == "no fit: " + reason
    spans = ("T2-T3",) if timed else ("T2-T3", "T1-T4")
    assert sorted(alone["methods"]["halley"]["durations"]) == sorted(spans)
    for span in spans:
        given, fitted = alone["methods"]["halley"]["durations"][span], whole["methods"]["halley"]["durations"][span]
        assert given["count"] == fitted["count"] == 3
        assert given["au_re"] == pytest.approx(fitted["au_re"], rel=1e-9)
        assert given["au_re_standard_error"] == pytest.approx(fitted["au_re_standard_error"], rel=1e-9)
        # Made at the IAU value with 1 s of noise: well within the error of it.
        assert abs(given["parallax_arcsec"] - timings.IAU_PARALLAX) < given["parallax_arcsec_standard_error"]
    line = "no fit: %s; Halley's and Delisle's methods alone" % reason
    assert line in out and line in (tmp_path / "d" / "summary.txt").read_text()
    report = (tmp_path / "d" / "report.html").read_text(encoding="utf-8").split("<h2>")[0]
    assert "without a fit" in report and "no fit: " + reason in report
    assert "astronomical unit:" not in out and "nan" not in out
