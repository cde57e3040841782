"""`timings`: the AU from contact times made from the kit's own prediction
with known noise, the blunders set aside, the teaching methods, the files
written whole and the refusals of bad input."""

import csv
import json
import os
import shutil
import sys

import numpy as np
import pytest

from conftest import ROOT, page_screenshot

sys.path.insert(0, os.path.join(ROOT, "tools"))
import make_timings  # noqa: E402

from transit_kit import clock, ephemeris  # noqa: E402
from transit_kit.inputs import Site  # noqa: E402
from transit_kit.timings import contacts, timings  # noqa: E402

TRUE_AU = timings.au_of(1.0, None)[0]
ARGS = ["--body", "venus", "--date", "2012-06-05"]


@pytest.fixture(scope="module")
def transit():
    return contacts.prepare("venus", "2012-06-05")


def campaign(tmp_path, transit, sites=40, seed=5, name="timings.csv", **options):
    """Writes a made-up campaign; returns (path, rows, planted)."""
    rows, planted = make_timings.make(sites, seed, transit=transit, **options)
    path = str(tmp_path / name)
    make_timings.write(path, rows)
    return path, rows, planted


@pytest.fixture(scope="module")
def forty(transit, tmp_path_factory):
    """Forty sites with 2-5 s of noise, a black drop of 3 s and one blunder
    of each kind, through the command: (folder, rows, planted, stdout)."""
    from transit_kit import cli
    folder = tmp_path_factory.mktemp("forty")
    path, rows, planted = campaign(folder, transit, blunders=True)
    code = cli.main(["timings", path, *ARGS, "-o", str(folder / "out")])
    assert code == 0
    return folder / "out", rows, planted


def test_the_fit_recovers_the_parallax_within_its_error(forty):
    summary = json.load(open(forty[0] / "summary.json"))
    assert abs(summary["au_re"] - TRUE_AU) < summary["au_re_standard_error"]
    assert 20 < summary["au_re_standard_error"] < 60
    assert summary["parallax_arcsec"] == pytest.approx(8.794143 * summary["scale"])
    assert summary["au_km"] == pytest.approx(summary["au_re"] * 6378.137)
    # The black drop is found: T2 late, T3 early, by about the 3 s put in.
    assert summary["nuisance"]["bias T2"]["value"] == pytest.approx(3, abs=2.5)
    assert summary["nuisance"]["bias T3"]["value"] == pytest.approx(-3, abs=2.5)
    assert summary["timings"] == len(forty[1]) and summary["sites"] == 40


def test_every_planted_blunder_is_set_aside_with_its_reason_and_nothing_else(forty):
    folder, rows, planted = forty
    results = list(csv.DictReader(open(folder / "results.csv")))
    assert list(results[0]) == timings.RESULT_COLUMNS and len(results) == len(rows)
    aside = {i: r["set_aside"] for i, r in enumerate(results) if r["set_aside"]}
    assert sorted(aside) == sorted(i for i, _ in planted)
    summary = json.load(open(folder / "summary.json"))
    kinds = {e["source"]: e["kind"] for e in summary["set_aside"]}
    for index, kind in planted:
        # The file's line is the row's index plus the header's.
        assert kinds["%s line %d" % (folder.parent / "timings.csv", index + 2)] == kind
        assert float(results[index]["weight"]) == 0
    wrong = next(r for r in results if "posted as" in r["set_aside"])
    posted = wrong["contact"]
    assert wrong["set_aside"].startswith("posted as %s, fits T" % posted) and \
        "fits %s" % posted not in wrong["set_aside"]


@pytest.mark.parametrize("seconds, text", [(-0.4, "0 s"), (0.3, "0 s"), (-0.6, "-1 s"), (12.4, "+12 s"),
                                           (-22361.2, "-22361 s")])
def test_a_wrong_contacts_distances_never_read_minus_zero(seconds, text):
    assert timings.signed_seconds(seconds) == text


def test_the_methods_agree_with_the_fit_within_their_errors(forty):
    methods = json.load(open(forty[0] / "summary.json"))["methods"]
    fit = methods["fit"]
    assert set(methods["delisle"]["contacts"]) == {"T1", "T2", "T3", "T4"}
    assert set(methods["halley"]["durations"]) == {"T2-T3", "T1-T4"}
    entries = list(methods["delisle"]["contacts"].values()) + list(methods["halley"]["durations"].values()) + \
        [methods["delisle"], methods["halley"]]
    for entry in entries:
        assert 0 < entry["au_re_standard_error"] < 10 * fit["au_re_standard_error"]
        assert abs(entry["au_re"] - fit["au_re"]) < 2 * entry["au_re_standard_error"], entry["what"]
        assert abs(entry["au_re"] - TRUE_AU) < 2 * entry["au_re_standard_error"], entry["what"]


def test_an_ephemeris_offset_of_five_arcseconds_is_absorbed(transit, tmp_path):
    plain = timings.run([campaign(tmp_path, transit, name="plain.csv")[0]], "venus", "2012-06-05")
    moved = timings.run([campaign(tmp_path, transit, name="moved.csv", along=5.0, across=-5.0)[0]], "venus",
                        "2012-06-05")
    au = [timings.summary_record(f)["au_re"] for f in (plain, moved)]
    assert abs(au[1] / au[0] - 1) < 0.0005
    along, across = (timings.parameter(moved, name)[0] for name in ("along", "across"))
    # Across the track is told from a larger Sun only by how the sites' chords differ.
    assert along == pytest.approx(5.0, abs=0.3) and across == pytest.approx(-5.0, abs=1.0)


def test_the_standard_error_is_honest_over_noise_draws(transit, tmp_path):
    inside = 0
    for seed in range(20):
        fit = timings.run([campaign(tmp_path, transit, seed=300 + seed, noise=(1.0, 5.0))[0]], "venus", "2012-06-05")
        record = timings.summary_record(fit)
        inside += abs(record["au_re"] - TRUE_AU) < record["au_re_standard_error"]
    # Two thirds of 20 is 13.7; the binomial spread is 2.1.
    assert 9 <= inside <= 18


def test_without_uncertainties_the_scatter_gives_the_error(transit, tmp_path):
    path, rows, _ = campaign(tmp_path, transit, noise=(3.0, 3.0))
    lines = open(path).read().splitlines()
    open(path, "w").write("\n".join(line.rsplit(",", 1)[0] for line in lines) + "\n")
    fit = timings.run([path], "venus", "2012-06-05")
    assert not fit.weighted and fit.birge is None and fit.rms == pytest.approx(3.0, rel=0.2)
    record = timings.summary_record(fit)
    assert record["birge_ratio"] is None and record["residual_rms_s"] == fit.rms
    assert abs(record["au_re"] - TRUE_AU) < 2.5 * record["au_re_standard_error"]


def test_a_date_column_and_contact_numbers(transit, tmp_path):
    # The end of the 2012 transit on its own date, 6 June, at 4h instead of 28h.
    path, rows, _ = campaign(tmp_path, transit)
    fit = timings.run([path], "venus", "2012-06-05")
    other = tmp_path / "dated.csv"
    with open(other, "w", newline="") as handle:
        writer = csv.writer(handle)
        writer.writerow(["site", "latitude", "longitude", "height", "contact", "time", "uncertainty_s", "date"])
        for r in rows:
            late = r["seconds"] >= 86400
            writer.writerow([r["site"], r["latitude"], r["longitude"], r["height"], r["contact"][1],
                             clock.text(r["seconds"] - 86400 * late, 2), r["uncertainty_s"],
                             "2012-06-06" if late else "2012-06-05"])
    dated = timings.run([str(other)], "venus", "2012-06-05")
    assert timings.parameter(dated, "scale")[0] == pytest.approx(timings.parameter(fit, "scale")[0], abs=1e-9)


HEADER = "site,latitude,longitude,height,contact,time\n"
GOOD = "Tromso,69.649,18.956,20,T1,22:05:30.5\n"


@pytest.mark.parametrize("text, message", [
    ("", "line 1: the file is empty"),
    (HEADER, "line 2: no timing after the header"),
    ("site,latitude,longitude,height,time\n" + GOOD, "line 1: no column contact"),
    (HEADER + GOOD + "Tromso,69.649,18.956,20,5,22:05:30\n", "line 3: contact '5' is not 1 to 4"),
    (HEADER + GOOD + "Tromso,69.649,18.956,20,T2,22:65:30\n", "line 3: time '22:65:30' does not parse"),
    (HEADER + GOOD + "Tromso,69.649,18.956,20,T2,48:00:00\n", "line 3: time '48:00:00' does not parse"),
    (HEADER + "Moon,95,18.956,20,T1,22:05:30\n", "line 2: site Moon at latitude 95"),
    (HEADER + "Orbit,60,18.956,400000,T1,22:05:30\n", "is off the Earth"),
    (HEADER + "Tromso,69.649,east,20,T1,22:05:30\n", "line 2: bad longitude of Tromso 'east'"),
])
def test_bad_input_is_refused_in_one_line_naming_the_file_and_line(kit, tmp_path, text, message):
    path = tmp_path / "bad.csv"
    path.write_text(text)
    out = tmp_path / "out"
    code, stdout, err = kit("timings", path, *ARGS, "-o", out)
    assert code == 2 and stdout == "" and err.count("\n") == 1
    assert str(path) in err and message in err
    assert not out.exists()


def test_columns_by_name_in_any_case_with_the_observer_and_rows_split_only_where_csv_splits(tmp_path):
    path = tmp_path / "timings.csv"
    path.write_text("Contact,TIME,site,Latitude,longitude,height,Observer,notes\r\n"
                    'T1,22:05:30.5,Tromso,69.649,18.956,20,"Hansen, K.","clouds\r\nthen clear"\r\n'
                    "2,22:24:00,Tromso,69.649,18.956,20\r\n", newline="")
    found = timings.read(str(path), "2012-06-05")
    assert [(t.source, t.contact, t.seconds, t.observer) for t in found] == [
        ("%s line 2" % path, 0, 79530.5, "Hansen, K."), ("%s line 4" % path, 1, 80640.0, "")]
    assert found[0].site is found[1].site and found[0].site == Site("Tromso", 69.649, 18.956, 20.0)


def test_a_failed_run_leaves_the_earlier_folder_whole(kit, forty, tmp_path):
    folder = tmp_path / "out"
    shutil.copytree(forty[0], folder)
    before = sorted(os.listdir(folder))
    bad = tmp_path / "bad.csv"
    bad.write_text(HEADER + GOOD + "Tromso,69.649,18.956,20,T9,22:05:30\n")
    code, _, err = kit("timings", forty[0].parent / "timings.csv", bad, *ARGS, "-o", folder)
    assert code == 2 and "bad.csv line 3" in err
    assert sorted(os.listdir(folder)) == before


def test_too_few_timings_is_one_line(kit, tmp_path):
    path = tmp_path / "one.csv"
    path.write_text(HEADER + GOOD)
    code, _, err = kit("timings", path, *ARGS, "-o", tmp_path / "out")
    assert code == 2 and "too few timings to fit" in err and err.count("\n") == 1


@pytest.mark.skipif(shutil.which("chromium") is None, reason="Debian's chromium is not installed")
def test_the_report_page_in_a_browser_without_network(forty, tmp_path):
    page = open(forty[0] / "report.html").read()
    assert "<script" not in page and "http" not in page.replace("http-equiv", "")
    assert page.count("data:image/png;base64,") == 3
    image = page_screenshot(forty[0] / "report.html", tmp_path, 1200, 2600)
    assert image.shape[:2] == (2600, 1200)

    def rows_with(colour):
        return np.nonzero(np.all(np.abs(image.astype(int) - colour) <= 3, axis=-1).any(axis=1))[0]
    # The chart's sea, then the residuals' points, then the methods with the IAU line.
    chart, points, iau = rows_with((238, 243, 248)), rows_with((31, 78, 156)), rows_with((176, 40, 28))
    assert len(chart) > 300 and len(iau) > 200
    assert chart.max() < iau.min() and points.max() > chart.max()


def test_a_larger_sun_in_the_timings_is_absorbed_by_the_radius(transit, tmp_path, monkeypatch):
    # Another ephemeris may take the almanac's 959.63" for the Sun, 0.41"
    # more than the kit's nominal radius: the fitted radius takes it up.
    with monkeypatch.context() as patch:
        patch.setattr(ephemeris, "SUN_RADIUS_KM", 696000.0)
        path = campaign(tmp_path, transit, sites=200, seed=11, along=3.0, across=-2.0)[0]
    fit = timings.run([path], "venus", "2012-06-05")
    record = timings.summary_record(fit)
    assert abs(record["au_re"] - TRUE_AU) < 2 * record["au_re_standard_error"]
    assert record["au_re_standard_error"] < 20
    radius, error = timings.parameter(fit, "radius")
    assert radius == pytest.approx(300 / 1.0152 / 149597870.7 * 206264.8, abs=max(3 * error, 0.1))


def test_a_progress_line_on_a_terminal_only(kit, forty, tmp_path, monkeypatch):
    path = forty[0].parent / "timings.csv"
    code, out, err = kit("timings", path, *ARGS, "-o", tmp_path / "quiet")
    assert code == 0 and err == ""
    monkeypatch.setattr(sys.stderr, "isatty", lambda: True)
    code, out, err = kit("timings", path, *ARGS, "-o", tmp_path / "shown")
    assert code == 0 and "\rtimings: fit, round 1" not in out
    steps = [part for part in err.split("\r\033[K") if part]
    assert steps[0].startswith("timings: 105 read") and any(s.startswith("timings: fit, round 2") for s in steps)
    assert err.endswith("\r\033[K")


def test_a_contact_that_does_not_happen_at_the_site_is_not_visible_there():
    # Mercury grazed the Sun in 1999: from 60 degrees south it never got
    # inside the disc, so a T2 timed there is no T2 at all; from 60 north,
    # the Sun up there as well, it was.
    transit = contacts.prepare("mercury", "1999-11-15")
    south, north = Site("south", -60.0, -145.0, 0.0), Site("north", 60.0, -145.0, 0.0)
    rows = [timings.Timing("f line %d" % n, site, kind, 0.0, 2.0)
            for n, (site, kind) in enumerate([(south, 0), (south, 1), (north, 1), (north, 2)], 2)]
    geometry = timings.Geometry(transit, timings.unique_sites(rows))
    predicted = geometry.solve()
    for timing in rows:
        timing.seconds = predicted[timing.site_index, timing.contact]
    rows[1].seconds = predicted[rows[1].site_index, 0] + 600     # ten minutes after its T1
    timings.set_aside_blunders(rows, predicted, geometry)
    assert [t.kind for t in rows] == ["", "not visible", "", ""]
    assert rows[1].reason == "south cannot see T2: the planet's disc does not reach that contact there"


def write_rows(path, rows, columns):
    """Writes timing rows (make_timings' dicts, with an optional observer) as a CSV of those columns."""
    with open(path, "w", newline="") as handle:
        writer = csv.writer(handle, lineterminator="\n")
        writer.writerow(columns)
        for r in rows:
            cells = dict(r, latitude="%.4f" % r["latitude"], longitude="%.4f" % r["longitude"],
                         height="%g" % r["height"], time=clock.text(r["seconds"], 2),
                         uncertainty_s="%g" % r["uncertainty_s"])
            writer.writerow([cells.get(c, "") for c in columns])


@pytest.fixture(scope="module")
def observed(transit):
    """Twelve sites; at Site 0002, which sees all four contacts, two more
    observers with their own ends, one of whom timed only T3 and T4, which
    must not be paired with another's T2 and T1."""
    rows, _ = make_timings.make(12, 21, transit=transit, least=2)
    for r in rows:
        r["observer"] = "A"
    rng = np.random.default_rng(4)
    first = [r for r in rows if r["site"] == "Site 0002"]
    assert len(first) == 4
    for name, kinds in (("B", {"T1", "T2", "T3", "T4"}), ("C", {"T3", "T4"})):
        rows += [dict(r, observer=name, seconds=r["seconds"] + rng.normal(0, 3)) for r in first if r["contact"] in kinds]
    for r in rows:
        # More scatter than stated, so that the fit adds its own to each; rounded as written.
        r["seconds"] = round(r["seconds"] + rng.normal(0, 4), 2)
    return rows


def expected_duration(transit, rows, first, last, key, excess):
    """The test's own Halley line of first-last: the rows grouped by key,
    each group's ends averaged, the duration less its prediction at k = 1
    against its sensitivity, each timing's stated uncertainty and the fit's
    scatter beyond them in quadrature; returns (AU, how many durations)."""
    groups = {}
    for r in rows:
        groups.setdefault(key(r), {}).setdefault(r["contact"], []).append(r)
    pairs = [(g[first], g[last]) for g in groups.values() if first in g and last in g]
    sites = [Site(a[0]["site"], a[0]["latitude"], a[0]["longitude"], a[0]["height"]) for a, _ in pairs]
    xyz, latitude, longitude = contacts.site_vectors(sites)
    seconds = contacts.solve(transit, xyz, latitude, longitude)
    slopes = contacts.sensitivities(transit, xyz, latitude, longitude, seconds)[0]
    i, j = int(first[1]) - 1, int(last[1]) - 1
    mean = {id(g): np.mean([r["seconds"] for r in g]) for pair in pairs for g in pair}
    sigma = {id(g): np.sqrt(np.sum([r["uncertainty_s"] ** 2 + excess ** 2 for r in g])) / len(g)
             for pair in pairs for g in pair}
    y = np.array([mean[id(b)] - mean[id(a)] for a, b in pairs]) - (seconds[:, j] - seconds[:, i])
    weights = np.array([1 / np.hypot(sigma[id(a)], sigma[id(b)]) for a, b in pairs])
    change = np.polyfit(slopes[:, j] - slopes[:, i], y, 1, w=weights)[0]
    return timings.au_of(1 + change, None)[0], len(pairs)


@pytest.mark.parametrize("columns, key", [
    (make_timings.COLUMNS + ["observer"], lambda r: (r["site"], r["observer"])),
    (make_timings.COLUMNS, lambda r: r["site"]),     # without observers a site's ends are averaged
])
def test_halley_pairs_each_observers_own_ends_whatever_the_order_of_the_rows(transit, observed, tmp_path,
                                                                              columns, key):
    outputs = []
    for order in (observed, [observed[i] for i in np.random.default_rng(8).permutation(len(observed))]):
        path = tmp_path / "rows.csv"
        write_rows(path, order, columns)
        fit = timings.run([str(path)], "venus", "2012-06-05")
        assert not any(t.reason for t in fit.timings)
        folder = tmp_path / ("out%d" % len(outputs))
        timings.write(fit, str(folder))
        outputs.append([open(folder / name, "rb").read() for name in ("summary.txt", "summary.json")])
    assert outputs[0] == outputs[1]
    summary = json.loads(outputs[0][1])
    assert summary["excess_scatter_s"] > 1
    durations = summary["methods"]["halley"]["durations"]
    for name in ("T1-T4", "T2-T3"):
        au, count = expected_duration(transit, observed, name[:2], name[3:], key, summary["excess_scatter_s"])
        assert durations[name]["count"] == count
        assert durations[name]["au_re"] == pytest.approx(au, rel=1e-7)


def stations(transit, offsets, sigma, contacts_timed=("T2", "T3"), seed=1769):
    """Rows of five stations that see the whole transit, each timing its
    contacts at the prediction plus its offset (seconds, in the stations'
    order), all with the stated uncertainty sigma."""
    rng = np.random.default_rng(seed)
    sites, found = make_timings.spread_sites(5, rng, transit, least=4)
    rows = []
    for site, (seconds, _) in zip(sites, found):
        for name in contacts_timed:
            rows.append(make_timings.row(site, int(name[1]) - 1, seconds[int(name[1]) - 1], sigma))
    for r, offset in zip(rows, offsets):
        r["seconds"] = round(r["seconds"] + offset, 2)
    return rows


# Three stations whose longitudes were themselves found from the transit fit
# it to 0.2 s; the other two are off by what their clocks and eyes gave.
FITTED_LONGITUDES = [0.1, -0.2, 0.15, 0.0, -0.1, 0.2, -3.4, 2.8, -8.2, 1.0]


@pytest.mark.parametrize("offsets, sigma, columns, aside", [
    (FITTED_LONGITUDES, 10.0, make_timings.COLUMNS, []),
    (FITTED_LONGITUDES, 10.0, make_timings.COLUMNS[:-1], []),     # nothing stated: the few residuals' scatter
    # A blunder of a minute among honest 3 s timings is set aside in a small table as well.
    ([2.1, -3.3, 1.2, 4.0, -2.5, 0.8, -1.9, 60.0, 3.1, -0.7], 3.0, make_timings.COLUMNS, [7]),
])
def test_a_small_table_keeps_what_its_uncertainties_explain(transit, tmp_path, offsets, sigma, columns, aside):
    path = tmp_path / "stations.csv"
    write_rows(path, stations(transit, offsets, sigma), columns)
    fit = timings.run([str(path)], "venus", "2012-06-05")
    assert [i for i, t in enumerate(fit.timings) if t.reason] == aside
    assert all(t.kind == "outlier" for t in fit.timings if t.reason)
    record = timings.summary_record(fit)
    if columns[-1] == "uncertainty_s" and not aside:
        # The error is the stated uncertainties' own: that of the same
        # stations timed without any offset, and no smaller.
        write_rows(path, stations(transit, [0.0] * 10, sigma), columns)
        exact = timings.summary_record(timings.run([str(path)], "venus", "2012-06-05"))
        assert record["birge_ratio"] < 1
        assert record["au_re_standard_error"] == pytest.approx(exact["au_re_standard_error"], rel=0.02)
        halley = record["methods"]["halley"]
        assert halley["count"] == 5 and halley["au_re_standard_error"] == pytest.approx(
            exact["methods"]["halley"]["au_re_standard_error"], rel=0.02)
    assert abs(record["au_re"] - TRUE_AU) < 3 * record["au_re_standard_error"]


@pytest.mark.parametrize("columns, errors", [(make_timings.COLUMNS, True), (make_timings.COLUMNS[:-1], False)])
def test_two_stations_give_the_classical_pair(kit, transit, tmp_path, columns, errors):
    # Two sites' T2 and T3: each method's line of two points gives its
    # value, and an error only from the stated uncertainties.
    path = tmp_path / "pair.csv"
    write_rows(path, stations(transit, [1.0, -2.0, -1.5, 0.5], 5.0)[:4], columns)
    code, out, err = kit("timings", path, *ARGS, "-o", tmp_path / "out")
    assert code == 0 and err == "" and "nan" not in out.lower()
    methods = json.load(open(tmp_path / "out" / "summary.json"))["methods"]
    lines = [methods["delisle"]["contacts"]["T2"], methods["delisle"]["contacts"]["T3"],
             methods["halley"]["durations"]["T2-T3"], methods["delisle"], methods["halley"]]
    for entry in lines:
        assert abs(entry["au_re"] / TRUE_AU - 1) < 0.05
        assert (entry["au_re_standard_error"] is not None) == errors
    assert methods["halley"]["count"] == 2
    assert ("no standard error (the duration T2-T3 of 2 observers at 2 sites)" in out) != errors


def test_the_report_names_the_set_aside_sites_and_plots_residuals_against_the_time():
    from types import SimpleNamespace
    from transit_kit.timings import timings_report
    # Forty sites; the set-aside one (Wrong, at 200 degrees east) has the
    # smallest residual of all, so only its being set aside can name it.
    sites = [Site("S%02d" % i, -60 + 3 * i, 4 * i, 0) for i in range(39)] + [Site("Wrong", 10.0, 200.0, 0)]
    kept = [SimpleNamespace(site_index=i, contact=i % 4, seconds=80000.0 + 60 * i, predicted=80000.0 + 59 * i, reason="")
            for i in range(39)]
    aside = SimpleNamespace(site_index=39, contact=0, seconds=80000.0, predicted=80000.0, reason="far")
    fit = SimpleNamespace(kept=kept, timings=kept + [aside], sites=sites, date="2012-06-05")
    indices, values = timings_report.site_means(kept)
    named = timings_report.named_sites(fit, indices, values)
    assert len(named) == timings_report.NAMED_SITES
    assert named[0] == ("Wrong", -160.0, 10.0)                       # longitude first, wrapped to the west
    assert [n for n, _, _ in named[1:4]] == ["S38", "S37", "S36"]   # then the farthest off
    figure = timings_report.residuals_figure(fit)
    first = figure.axes[0]
    # T1's timings at their minutes of the day, not spread at random.
    assert first.lines[-1].get_xdata().tolist() == [(80000.0 + 60 * i) / 60 for i in range(0, 39, 4)]
    figure.canvas.draw()
    assert all(":" in label.get_text() for label in first.get_xticklabels() if label.get_text())
    assert timings_report.hours_minutes(22 * 60 + 14.6) == "22:15" and timings_report.hours_minutes(1710) == "28:30"
