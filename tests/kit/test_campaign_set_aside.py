"""A wrong site (mirrored, its clock off, its name swapped with another's,
another date) is set aside before pairing, by name and with its cause, and
the campaign's AU stays with the honest sites; an honest campaign, however
its noise falls, sets no site aside."""

import json
import os
import sys

import numpy as np
import pytest

from conftest import ROOT

sys.path.insert(0, os.path.join(ROOT, "tools"))
import make_campaign  # noqa: E402

from transit_kit.campaign import campaign, site_check, tracks  # noqa: E402
from transit_kit.campaign import positions

# Tromso, Anchorage, Tokyo, Perth, Hobart of the worked campaign: ten pairs.
CHOSEN = [0, 1, 3, 4, 5]
NOISE = 0.0002


@pytest.fixture(scope="module")
def six():
    """The worked campaign's six schools and their noise-free positions."""
    plan = make_campaign.schedule(None)
    return plan, make_campaign.true_positions(plan)


@pytest.fixture(scope="module")
def schools():
    """The five schools' plan and their noise-free positions."""
    plan = [make_campaign.schedule(None)[i] for i in CHOSEN]
    return plan, make_campaign.true_positions(plan)


def wrong(plan, truth, kind):
    """Returns (plan, positions) with one wrong site of the kind."""
    plan, truth = list(plan), [t.copy() for t in truth]
    if kind == "mirror":
        truth[0][:, 0] *= -1          # Tromso measured without --mirror, image up north
    elif kind == "clock":
        site, seconds = plan[1]       # Anchorage's clock read an hour late
        plan[1] = (site, [s + 3600 for s in seconds])
    elif kind in ("swapped", "neighbours"):
        # Tromso's and Hobart's rows carry each other's name and coordinates
        # (or Perth's and Hobart's, whose predictions lie within 0.02 solar
        # radii of each other).
        a, b = (0, 4) if kind == "swapped" else (3, 4)
        (first, early), (second, late) = plan[a], plan[b]
        plan[a], plan[b] = (first, late), (second, early)
        truth[a], truth[b] = truth[b], truth[a]
    elif kind == "date":
        # Tokyo's pictures of 22:15-23:45 UTC on the 5th, read as of the 6th.
        site, _ = plan[2]
        evening = [float(s) for s in range(-6300, -899, 900)]
        (xy, _), = tracks.predict("venus", "2012-06-06", [(site, evening)])
        plan[2], truth[2] = (site, [s + 86400 for s in evening]), xy
    return plan, truth


def run(kit, program, folder, plan, truth, *extra, seed=1):
    """Runs the campaign of the positions with noise; returns (exit code,
    standard output, summary.json)."""
    paths = make_campaign.write(str(folder / "positions"), plan, truth, NOISE, 0, seed)
    code, out, err = kit("campaign", *paths, "--body", "venus", "--date", "2012-06-06", "--every", 20,
                         "--program", program, "-o", folder / "out", *extra)
    assert err == ""
    return code, out, json.loads((folder / "out" / "summary.json").read_text())


@pytest.mark.parametrize("kind, aside, reason", [
    ("mirror", {"Tromso": None},
     "its positions fit the prediction mirrored, east for west: measure the pictures with --mirror"),
    ("clock", {"Anchorage": None},
     "its positions fit 1 h earlier than read, a clock 1 h fast: try --time-correction -3600"),
    ("swapped", {"Tromso": "Hobart", "Hobart": "Tromso"},
     "its positions fit the prediction for {fits}, not its own: are the names or the coordinates of {site} and "
     "{fits} swapped?"),
    ("neighbours", {"Perth": "Hobart", "Hobart": "Perth"},
     "its positions fit the prediction for {fits}, not its own: are the names or the coordinates of {site} and "
     "{fits} swapped?"),
    ("date", {"Tokyo": None}, "its positions fit 2012-06-05 at the same clock time: check the date of the pictures"),
])
def test_a_wrong_site_is_set_aside_by_name_with_its_cause(kit, program, schools, tmp_path, kind, aside, reason):
    code, out, summary = run(kit, program, tmp_path, *wrong(*schools, kind))
    assert code == 0
    entries = summary["sites_set_aside"]
    assert [e["site"] for e in entries] == list(aside)
    assert all(e in summary["set_aside"] for e in entries)
    for entry, (site, fits) in zip(entries, aside.items()):
        cause = "swapped" if kind == "neighbours" else kind
        assert (entry["kind"], entry["what"], entry["cause"], entry["fits_site"]) == ("site", site, cause, fits)
        assert entry["reason"] == reason.format(site=site, fits=fits)
        if kind == "neighbours":
            # Within the prediction's limit, but shifted from it twice as far as the others allow.
            assert entry["refused"] <= 1 and entry["shift_solar_radii"] > 2 * entry["shift_limit_solar_radii"]
        else:
            # Every one of its positions lies beyond the limit of 0.02 solar radii.
            assert entry["refused"] == entry["positions"] and entry["median_offset_solar_radii"] > 0.02
        assert "  site %s: %s (%d of %d positions beyond the prediction's limit" % (
            site, entry["reason"], entry["refused"], entry["positions"]) in out
    if kind == "clock":
        # summary.json's entry whole: the fields every entry has, then the figures that decided.
        assert entries == [dict(kind="site", what="Anchorage", source="", reason=entries[0]["reason"],
                                site="Anchorage", cause="clock", positions=17, refused=17,
                                median_offset_solar_radii=pytest.approx(0.2556, abs=0.0001),
                                rms_solar_radii=pytest.approx(0.000166, abs=0.000001),
                                rms_limit_solar_radii=pytest.approx(0.000677, abs=0.000001), fits_site=None,
                                shift_solar_radii=pytest.approx(0.2556, abs=0.001),
                                shift_limit_solar_radii=pytest.approx(0.0051, abs=0.0002))]
        assert list(entries[0])[:4] == ["kind", "what", "source", "reason"]
    # The site's entry stands for all its positions: none is listed besides.
    assert not any(e["kind"] == "position" and e["what"].startswith(site + " ") for e in summary["set_aside"]
                   for site in aside)
    assert summary["sites"] == 5 - len(aside)
    assert all(site not in p["pair"] for p in summary["pair_results"] for site in aside)
    truth = campaign.EPHEMERIS_AU_RE
    assert abs(summary["au_re_method_corrected"] - truth) < 2 * summary["au_re_method_corrected_standard_error"]
    assert abs(summary["au_re"] - truth) < 2 * summary["au_re_standard_error"]
    page = (tmp_path / "out" / "report.html").read_text()
    assert "sites set aside before pairing: %s; see Set aside below" % ", ".join(
        "%s (%s)" % (site, cause) for site in aside) in page
    assert all(site in page.split("<h2>Set aside</h2>")[1].split("<h2>")[0] for site in aside)


def test_keep_keeps_a_wrong_site_with_a_note_and_its_error_shows(kit, program, schools, tmp_path):
    code, out, summary = run(kit, program, tmp_path, *wrong(*schools, "mirror"), "--keep", "Tromso")
    assert code == 0 and summary["sites_set_aside"] == [] and summary["sites"] == 5
    assert [(k["site"], k["cause"], k["refused"]) for k in summary["sites_kept"]] == [("Tromso", "mirror", 18)]
    assert "kept with --keep: site Tromso, though its positions fit the prediction mirrored" in out
    # Its pairs take the result far off the truth.
    assert abs(summary["au_re"] - campaign.EPHEMERIS_AU_RE) > 10 * summary["au_re_standard_error"]


def test_keep_of_a_site_the_files_do_not_hold_and_too_few_sites_left(kit, program, schools, tmp_path):
    plan, truth = schools
    paths = make_campaign.write(str(tmp_path / "positions"), plan, truth, NOISE, 0, 1)
    code, out, err = kit("campaign", *paths, "--body", "venus", "--keep", "Paris", "--program", program,
                         "-o", tmp_path / "out")
    assert (code, out) == (2, "") and err.count("\n") == 1
    assert "--keep Paris: no site of that name has positions (the sites: Tromso, Anchorage, Tokyo" in err
    # Two sites, one mirrored: one is left, and the campaign says so in one line.
    two = make_campaign.write(str(tmp_path / "two"), plan[:2], [truth[0] * [-1, 1], truth[1]], NOISE, 0, 1)
    code, out, err = kit("campaign", *two, "--body", "venus", "--program", program, "-o", tmp_path / "out")
    assert (code, out) == (2, "") and err.count("\n") == 1
    assert "fewer than two sites with positions left (Anchorage); Tromso set aside: its positions fit the " \
           "prediction mirrored" in err and err.endswith("(--keep SITE keeps one)\n")
    assert not (tmp_path / "out").exists()


def judged(paths):
    """Returns the Verdicts of the sites of the files as the campaign
    judges them, without running the program."""
    found = positions.read(paths, "venus", "2012-06-06")
    fitted, _ = tracks.fit_all("venus", found.date, found.sites, found.positions)
    entries = site_check.campaign_entries(found.date, found.positions)
    return site_check.against_prediction("venus", found.date, entries,
                                         {name: t.sigma for name, t in fitted.items()})


@pytest.mark.parametrize("seed", range(1, 13))
def test_honest_sites_are_never_set_aside(six, tmp_path, seed):
    # The worked campaign's six schools, each site's noise its own between
    # 0.0001 and 0.0004 solar radii, and one stray position 0.05 off (beyond
    # the prediction's limit: the outlier rule's, not a wrong site): no site
    # is set aside.
    plan, truth = six
    rng = np.random.default_rng(seed)
    noisy = [t + rng.normal(0, rng.uniform(0.0001, 0.0004), t.shape) for t in truth]
    paths = make_campaign.write(str(tmp_path), plan, noisy, 0, 0.05, seed)
    kept, aside, _ = judged(paths)
    assert aside == [] and kept == [site.name for site, _ in plan]


@pytest.mark.parametrize("degrees", [-1.0, 1.0])
def test_a_site_with_image_up_off_is_kept(six, tmp_path, degrees):
    # Tokyo's image up a degree off: its positions turned about the Sun's
    # centre, shifted from its prediction by about 0.01 solar radii, more
    # than the others, yet no mistake explains it: an honest site, kept.
    plan, truth = six[0], [t.copy() for t in six[1]]
    c, s = np.cos(np.radians(degrees)), np.sin(np.radians(degrees))
    truth[3] = truth[3] @ np.array([[c, s], [-s, c]])
    kept, aside, _ = judged(make_campaign.write(str(tmp_path), plan, truth, NOISE, 0, 1))
    assert aside == [] and "Tokyo" in kept


def test_a_site_far_noisier_than_the_others_is_set_aside_for_its_scatter(six, tmp_path):
    plan, truth = six
    rng = np.random.default_rng(5)
    noisy = [t + rng.normal(0, 0.003 if i == 3 else NOISE, t.shape) for i, t in enumerate(truth)]
    kept, aside, _ = judged(make_campaign.write(str(tmp_path), plan, noisy, 0, 0, 1))
    assert [(v.site, v.cause) for v in aside] == [("Tokyo", "scatter")]
    assert aside[0].refused <= aside[0].positions / 2 and aside[0].rms > aside[0].rms_limit > 3 * NOISE
    assert "Tokyo" not in kept


def test_the_rows_own_mirror_and_rotation_are_the_frame_checked(six, tmp_path):
    # Rows as measure writes them, mirror yes and image up at 30 degrees:
    # positions whose mirror was not undone are named "not mirrored".
    from transit_kit import prediction_check
    plan, truth = six[0], [t.copy() for t in six[1]]
    angles = np.full(len(truth[0]), 30.0)
    truth[0] = prediction_check.mirrored(truth[0], angles)
    paths = make_campaign.write(str(tmp_path), plan, truth, NOISE, 0, 1)
    text = open(paths[0]).read().splitlines()
    rows = [text[0] + ",rotation_deg,mirror"] + [line + ",30.0000,yes" for line in text[1:]]
    open(paths[0], "w").write("\n".join(rows) + "\n")
    _, aside, _ = judged(paths)
    assert [(v.site, v.cause, v.reason) for v in aside] == [
        ("Tromso", "mirror", "its positions fit the prediction unmirrored: measure the pictures without --mirror")]


def pair_file(tmp_path, schools, mirror_first):
    """Writes Tromso's and Perth's rows, Tromso's mirrored or not; returns the path."""
    plan, truth = schools
    chosen = [plan[0], plan[3]]
    first = truth[0] * [-1, 1] if mirror_first else truth[0]
    folder = tmp_path / ("mirrored" if mirror_first else "good")
    paths = make_campaign.write(str(folder), chosen, [first, truth[3]], NOISE, 0, 1)
    path = folder / "both.csv"
    lines = open(paths[0]).read().splitlines() + open(paths[1]).read().splitlines()[1:]
    path.write_text("\n".join(lines) + "\n")
    return path


def test_answers_refuses_a_mirrored_sites_rows_with_the_cause(kit, schools, tmp_path):
    path = pair_file(tmp_path, schools, True)
    arguments = ["answers", "--body", "venus", "--date", "2012-06-06", "--positions", path, "--tolerance", 300]
    code, out, err = kit(*arguments, "-o", tmp_path / "answers.txt")
    assert (code, out) == (1, "") and err.count("\n") == 1
    assert err.startswith("transit-kit: error: site Tromso does not follow its prediction: its positions fit the "
                          "prediction mirrored, east for west: measure the pictures with --mirror (18 of 18 "
                          "positions beyond the prediction's limit")
    assert err.endswith("; --no-check takes it)\n") and not (tmp_path / "answers.txt").exists()
    code, out, err = kit(*arguments, "--no-check", "-o", tmp_path / "answers.txt")
    assert code == 0 and (tmp_path / "answers.txt").exists()
    assert "transit-kit: note: site Tromso does not follow its prediction, taken with --no-check: its positions " \
           "fit the prediction mirrored" in err and "Perth" not in err.split("note:")[1].split("(")[0]
    # The honest pair passes without a word about the prediction.
    code, _, err = kit(*arguments[:-3], pair_file(tmp_path, schools, False), "--tolerance", 300,
                       "-o", tmp_path / "good.txt")
    assert code == 0 and "prediction" not in err
