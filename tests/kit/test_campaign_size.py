"""A campaign of many sites: the pair choice, made a block of rows at a
time, picks exactly the pairs of the whole sites-by-sites computation; the
site check, trying a bounded number of other sites for a swap, sets aside
the same sites for the same causes; the report's figures summarise beyond
a named number of sites."""

import os
import sys
from types import SimpleNamespace

import numpy as np
import pytest

from conftest import ROOT

sys.path.insert(0, os.path.join(ROOT, "tools"))
import make_campaign  # noqa: E402

from transit_kit import clock, ephemeris  # noqa: E402
from transit_kit.campaign import site_pairs  # noqa: E402
from transit_kit.inputs import Site  # noqa: E402

DATE = "2012-06-06"
STEP = 300


def dense_choice(tracks_by_site, step_seconds, date, geocentric, keep):
    """The pair choice over the whole sites-by-sites arrays at once: the
    reference the blocked one must agree with, pair for pair."""
    names = list(tracks_by_site)
    first = np.array([tracks_by_site[n].first for n in names], dtype=float)
    last = np.array([tracks_by_site[n].last for n in names], dtype=float)
    start = np.ceil(np.maximum(first[:, None], first[None, :]) / step_seconds - 1e-9)
    end = np.floor(np.minimum(last[:, None], last[None, :]) / step_seconds + 1e-9)
    common = np.triu(end >= start, k=1)
    across = site_pairs.across_the_sun(tracks_by_site, date, geocentric, float(np.median((first + last) / 2)))
    whole = np.linalg.norm(across[:, None, :] - across[None, :, :], axis=-1)
    baselines = np.where(common | common.T, whole, -1.0)
    best = np.argsort(-baselines, axis=1, kind="stable")[:, :keep]
    chosen = np.zeros_like(common)
    chosen[np.repeat(np.arange(len(names)), best.shape[1]), best.ravel()] = True
    chosen = np.triu(chosen | chosen.T, k=1) & common
    return [(int(i), int(j)) for i, j in zip(*np.nonzero(chosen))], int(common.sum())


@pytest.fixture(scope="module")
def many_sites():
    """300 sites over the Pacific observing for 20 minutes to 3 hours from
    staggered starts (so that many pairs share no moment), every tenth one
    at the same place as the one before it (so that baselines tie)."""
    rng = np.random.default_rng(5)
    tracks_by_site, geocentric = {}, {}
    for i in range(300):
        if i % 10 == 9:
            latitude, longitude = previous
        else:
            latitude, longitude = round(float(rng.uniform(-45, 70)), 3), round(float(rng.uniform(110, 210)), 3)
        previous = latitude, longitude
        site = Site("Site %03d" % i, latitude, longitude, 0.0)
        start = clock.whole_seconds("00:10:00") + int(rng.integers(0, 36)) * 300
        tracks_by_site[site.name] = SimpleNamespace(site=site, first=float(start),
                                                    last=float(start + int(rng.integers(4, 37)) * 300))
        geocentric[site.name] = ephemeris.geocentric(site)
    return tracks_by_site, geocentric


@pytest.mark.parametrize("keep, block_cells", [(None, None), (None, 1), (5, 7 * 300 + 13), (60, 2 ** 12)])
def test_the_blocked_pair_choice_is_the_dense_one(many_sites, keep, block_cells):
    tracks_by_site, geocentric = many_sites
    chosen, words = site_pairs.chosen_pairs(tracks_by_site, STEP, DATE, geocentric, keep, block_cells)
    expected, common = dense_choice(tracks_by_site, STEP, DATE, geocentric, keep or site_pairs.BEST_PARTNERS)
    assert chosen == expected
    assert 0 < len(chosen) < common < 300 * 299 // 2
    assert words.endswith("%d of the %d pairs with a common moment" % (len(chosen), common))


def test_up_to_the_most_pairs_every_pair_is_run_in_order(many_sites):
    tracks_by_site, geocentric = many_sites
    few = dict(list(tracks_by_site.items())[:40])
    chosen, words = site_pairs.chosen_pairs(few, STEP, DATE, geocentric, None, 1)
    assert (chosen, words) == ([(i, j) for i in range(40) for j in range(i + 1, 40)], "every pair")


@pytest.fixture(scope="module")
def two_hundred():
    """tools/make_campaign.py's 200 sites over the Pacific and their
    noise-free positions."""
    plan = make_campaign.schedule(200)
    return plan, make_campaign.true_positions(plan)


def planted(plan, truth):
    """Returns (plan, positions) with mistakes planted: site 1 mirrored, the
    clock of site 2 an hour late, sites 4 and 5 (0.024 solar radii apart in
    prediction, beyond its limit) and sites 8 and 9 (0.0125 apart, within
    it) swapped."""
    plan, truth = list(plan), [t.copy() for t in truth]
    truth[0][:, 0] *= -1
    site, seconds = plan[1]
    plan[1] = (site, [s + 3600 for s in seconds])
    for a, b in ((3, 4), (7, 8)):
        truth[a], truth[b] = truth[b], truth[a]
    return plan, truth


def test_the_site_check_sets_aside_the_same_sites_trying_few_for_a_swap(two_hundred, tmp_path, monkeypatch):
    from transit_kit.campaign import positions, site_check, tracks
    plan, truth = planted(*two_hundred)
    assert 0.01 < np.median(np.hypot(*(truth[7] - truth[8]).T)) < 0.02 < np.median(np.hypot(*(truth[3] - truth[4]).T))
    paths = make_campaign.write(str(tmp_path), plan, truth, 0.0002, 0, 4)
    found = positions.read(paths, "venus", DATE)
    fitted, _ = tracks.fit_all("venus", found.date, found.sites, found.positions)
    sigmas = {name: t.sigma for name, t in fitted.items()}

    def verdicts():
        entries = site_check.campaign_entries(found.date, found.positions)
        kept, aside, _ = site_check.against_prediction("venus", found.date, entries, sigmas)
        return kept, [v.record() | dict(reason=v.reason) for v in aside]

    bounded = verdicts()
    monkeypatch.setattr(site_check, "SWAP_CANDIDATES", len(plan))
    assert verdicts() == bounded
    names = [site.name for site, _ in plan]
    assert [(v["site"], v["cause"], v["fits_site"]) for v in bounded[1]] == [
        (names[0], "mirror", None), (names[1], "clock", None), (names[3], "swapped", names[4]),
        (names[4], "swapped", names[3]), (names[7], "swapped", names[8]), (names[8], "swapped", names[7])]
    assert bounded[0] == [names[2]] + names[5:7] + names[9:]


def test_beyond_a_row_a_site_the_figures_summarise_the_sites(monkeypatch):
    from transit_kit.campaign import report_page
    rng = np.random.default_rng(3)
    seconds = np.arange(3300.0, 9301.0, 300.0)

    def track(number, sigma):
        residuals = rng.normal(0, sigma, (len(seconds), 2))
        residuals[4] = (0.004, 0)     # set aside
        return SimpleNamespace(site=Site("Site %d" % number, 0, 0, 0), all_seconds=seconds,
                               times=np.delete(seconds, 4), all_residuals=residuals,
                               residuals=np.delete(residuals, 4, axis=0), kept=list(range(len(seconds) - 1)),
                               sigma=sigma)
    result = SimpleNamespace(date=DATE, tracks={"Site %d" % n: track(n, 0.0001 * (1 + n % 3)) for n in range(30)})
    rows = report_page.residuals_figure(result)
    monkeypatch.setattr(report_page, "ROW_A_SITE", 29)
    summary = report_page.residuals_figure(result)
    # A row a site grows with the sites; the summary stays one panel high.
    assert rows.get_figheight() == pytest.approx(1.2 + 0.28 * 30)
    assert summary.get_figheight() == pytest.approx(4.2) and len(summary.axes) == 2
    spread, rms = summary.axes
    assert spread.get_title(loc="left") == "residuals from the 30 sites' tracks"
    assert [line.get_label() for line in spread.lines[1:]] == ["x: median, middle 95 %", "y: median, middle 95 %",
                                                              "set aside (30)"]
    assert sum(patch.get_height() for patch in rms.patches) == 30
    from transit_kit.drawing import plt
    plt.close("all")


def test_the_chi_square_of_many_sites_solved_iteratively_is_the_factorised_one(monkeypatch):
    # Pairs of 300 sites, each with 12 random partners, its sensitivities
    # four coefficients a site: the system the chi-square solves.
    from scipy import sparse
    from transit_kit.campaign import pair_statistics
    rng = np.random.default_rng(8)
    sites, pairs = 300, []
    for site in range(sites):
        pairs += [(site, int(other)) for other in rng.choice(sites, 12, replace=False) if other != site]
    rows = [{a: rng.normal(0, 30, 4), b: rng.normal(0, 30, 4)} for a, b in pairs]
    covariances = {site: np.diag(rng.uniform(0.5, 2, 4)) for site in range(sites)}
    matrix = pair_statistics.Covariance.of_sites(np.full(len(pairs), 1 / 120), [list(r.items()) for r in rows],
                                                 covariances)
    residuals = rng.normal(0, 50, len(pairs))
    factorised = matrix.inverse_quadratic(residuals)
    monkeypatch.setattr(pair_statistics, "DIRECT_UP_TO", 4 * sites - 1)
    monkeypatch.setattr(pair_statistics.sparse_linalg, "splu", None)     # no factorisation now
    assert matrix.inverse_quadratic(residuals) == pytest.approx(factorised, rel=1e-8)
    assert sparse.issparse(matrix.factor) and matrix.factor.shape == (len(pairs), 4 * sites)
