"""`campaign` over many seeds: the stated standard error is honest, and the
outlier is set aside every time. A file of its own so that CTest runs its
seed loop beside the other tests."""

import os
import sys

import numpy as np

from conftest import ROOT

sys.path.insert(0, os.path.join(ROOT, "tools"))
import make_campaign  # noqa: E402

from transit_kit.campaign import campaign  # noqa: E402

SEEDS = 36
PART = 0.0002 * np.sqrt(0.5)


def pair_values(result):
    return {pair.name: np.mean([float(row["au"]) for row in pair.rows]) for pair in result.combined}


def test_the_truth_lies_within_one_standard_error_in_two_thirds_of_the_campaigns(program, tmp_path):
    plan = make_campaign.schedule(None)
    truth = make_campaign.true_positions(plan)
    # The truth: what the program gives on the noise-free positions, pair by pair.
    exact = campaign.run_campaign(make_campaign.write(str(tmp_path / "exact"), plan, truth, 0, 0, 0), "venus",
                                  program=program, folder=str(tmp_path / "exact"))
    true_values = pair_values(exact)
    assert len(true_values) == 15 and not exact.set_aside
    within, others = 0, 0
    for seed in range(SEEDS):
        folder = str(tmp_path / "noisy")
        # Each position's error of 0.0002 solar radii half a shift common
        # to its site, as the campaign's model has it.
        files = make_campaign.write(folder, plan, truth, PART, 0.01, seed, bias=PART, position_error=0.0002)
        result = campaign.run_campaign(files, "venus", program=program, folder=folder)
        positions = [entry["what"] for entry in result.set_aside if entry["kind"] == "position"]
        assert "Honolulu 02:10:00" in positions, seed
        others += len(positions) - 1
        # The same weights on the true values: the truth of this weighted mean.
        target = np.average([true_values[pair.name] for pair in result.combined], weights=result.weights)
        within += abs(result.au - target) <= result.error
        assert abs(result.au - target) < 4 * result.error, seed
    assert 0.45 <= within / SEEDS <= 0.85
    # 36 campaigns of 87 good positions each: a few of them lie 4 standard
    # deviations off by chance and the estimate of the scatter, hardly more.
    assert others <= 10
