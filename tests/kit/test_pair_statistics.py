"""The pairs' statistics: weights, the covariance of pairs that share sites
(against a Monte Carlo of a made-up campaign run through the campaign's own
evaluation), the chi-square and the Birge ratio."""

from types import SimpleNamespace

import numpy as np
import pytest

from transit_kit.campaign import campaign, pair_statistics, site_pairs, tracks
from transit_kit.inputs import Site
from transit_kit.campaign.positions import Position


def test_variances_1_and_4_combine_4_to_1():
    covariance = pair_statistics.Covariance([1.0, 4.0], np.zeros((2, 0)))
    combined = pair_statistics.Combined([10.0, 20.0], covariance)
    assert combined.weights[0] / combined.weights[1] == pytest.approx(4)
    assert combined.mean == pytest.approx(12.0)
    assert combined.propagated == pytest.approx(np.sqrt(0.8))
    # (10 - 12)^2 / 1 + (20 - 12)^2 / 4 = 20 for one degree of freedom.
    assert combined.chi_square == pytest.approx(20.0)
    assert combined.birge == pytest.approx(np.sqrt(20.0))
    assert combined.error == pytest.approx(np.sqrt(0.8) * np.sqrt(20.0))


@pytest.mark.parametrize("values, birge", [
    ([0.0, 2.0, 4.0], 2.0),       # chi2 = 4 + 0 + 4 for two degrees of freedom
    ([0.0, 0.5, 1.0], 0.5),       # agreeing better than their errors: not scaled
    ([3.0], None),
])
def test_the_birge_ratio_of_a_known_spread(values, birge):
    combined = pair_statistics.Combined(values, pair_statistics.Covariance(np.ones(len(values)),
                                                                             np.zeros((len(values), 0))))
    if birge is None:
        assert combined.birge is None and combined.error == combined.propagated
        return
    assert combined.birge == pytest.approx(birge)
    assert combined.error == pytest.approx(combined.propagated * max(1.0, birge))


def test_low_rank_covariance_equals_the_dense_matrix():
    rng = np.random.default_rng(5)
    diagonal = rng.uniform(0.5, 2, 40)
    factor = rng.normal(0, 1, (40, 12)) * (rng.uniform(size=(40, 12)) < 0.3)
    dense = np.diag(diagonal) + factor @ factor.T
    covariance = pair_statistics.Covariance(diagonal, factor)
    weights, residuals = rng.uniform(0.1, 1, 40), rng.normal(0, 1, 40)
    assert covariance.variances() == pytest.approx(np.diag(dense))
    assert covariance.quadratic(weights) == pytest.approx(weights @ dense @ weights)
    assert covariance.inverse_quadratic(residuals) == pytest.approx(residuals @ np.linalg.solve(dense, residuals))
    factors = rng.uniform(0.9, 1.1, 40)
    assert covariance.scaled(factors).quadratic(weights) == pytest.approx(
        weights @ (np.outer(factors, factors) * dense) @ weights)


# Four sites on a flat disc: each sees the planet on the same straight track,
# shifted by its own parallax, with its own scatter and span. A moment's
# value is K / beta, the AU at its true displacement.
SITES = [Site("A", 10, 0, 0), Site("B", 20, 0, 0), Site("C", 30, 0, 0), Site("D", 40, 0, 0)]
SHIFTS = np.array([[0.0, 0.0], [0.012, 0.020], [-0.015, 0.010], [0.020, -0.018]])
NOISE = [1e-4, 6e-4, 2e-4, 4e-4]
SPANS = [(3600, 14400), (5400, 12600), (3000, 13200), (4200, 15000)]
TRUE_AU = 23455.0


def on_track(seconds, shift):
    hours = np.asarray(seconds, dtype=float) / 3600
    return np.stack([0.5 - 0.25 * hours, 0.55 - 0.06 * hours], axis=-1) + shift


def one_campaign(rng):
    """Returns the campaign's Result evaluated as the campaign evaluates it."""
    result = campaign.Result("venus", "2012-06-06", [], 10)
    for site, shift, noise, (start, end) in zip(SITES, SHIFTS, NOISE, SPANS):
        seconds = np.arange(start, end + 1, 600.0)
        truth = on_track(seconds, shift)
        observed = truth + rng.normal(0, noise, truth.shape)
        kept = [Position(site, s, "", x, y, "") for s, (x, y) in zip(seconds, observed)]
        result.tracks[site.name], _ = tracks.fit(site, kept, on_track(seconds, 0 * shift))
    names = [s.name for s in SITES]
    for i, a in enumerate(names):
        for b in names[i + 1:]:
            first, second = result.tracks[a], result.tracks[b]
            moments = site_pairs.common_moments(first, second, 600)
            pair = site_pairs.Pair(first, second, moments)
            predicted = on_track(moments, 0)
            pair.positions = np.stack([first.at(moments, predicted), second.at(moments, predicted)], axis=1)
            true_beta = np.hypot(*(SHIFTS[names.index(a)] - SHIFTS[names.index(b)]))
            beta = np.hypot(*(pair.positions[:, 0] - pair.positions[:, 1]).T)
            pair.rows = [dict(au="%.6f" % (TRUE_AU * true_beta / value), projected="1.5") for value in beta]
            pair.predicted_rows = [dict(au="%.1f" % campaign.EPHEMERIS_AU_RE)] * len(moments)
            pair.run = SimpleNamespace(fault=None, refused=[])
            result.pairs.append(pair)
    campaign.evaluate(result, 0.2)
    return result


def test_the_standard_error_of_pairs_sharing_sites_against_a_monte_carlo():
    rng = np.random.default_rng(11)
    trials = [one_campaign(rng) for _ in range(600)]
    means = np.array([t.au for t in trials])
    propagated = np.array([t.propagated for t in trials])
    # The spread of the combined value over the trials is what the error
    # propagated through the shared tracks says it is (7 % apart here, the
    # Monte Carlo's own spread good to 3 %): without the pairs' covariance,
    # with a site's sign turned, or with the pooled scatter in place of
    # each site's, they would be 25 % to 55 % apart.
    assert np.std(means, ddof=1) == pytest.approx(np.median(propagated), rel=0.12)
    assert np.mean(means) == pytest.approx(TRUE_AU, abs=3 * np.std(means) / np.sqrt(len(means)) + 0.5)
    # The chi-square of six pairs about their mean: five degrees of freedom
    # on average, less what the weighted mean's own choice takes.
    assert np.mean([t.statistics.chi_square for t in trials]) == pytest.approx(5, rel=0.15)
