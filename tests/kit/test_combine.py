"""The shared statistics: the robust sigma about the median or about zero,
the Birge ratio and the two ways a scatter beyond the stated is met."""

import numpy as np
import pytest

from transit_kit import combine


def test_the_robust_sigma_is_about_the_median_unless_told_otherwise():
    # Residuals 10 +- 1: about their median the deviation is 1 (times
    # 1.4826); about zero it is 10, as a fit's residuals would say.
    values = np.array([[9.0, 10.0, 11.0], [9.0, 10.0, 11.0]])
    assert combine.robust_sigma(values) == pytest.approx(1.4826, rel=1e-5)
    assert combine.robust_sigma(values, about=0.0) == pytest.approx(14.826, rel=1e-5)
    # A few blunders do not move it.
    assert combine.robust_sigma([-1.0, 0.0, 1.0, -1.0, 1.0, 500.0, -800.0]) == pytest.approx(1.4826, rel=1e-5)


@pytest.mark.parametrize("chi_square, dof, ratio, stated, unstated", [
    (8.0, 2, 2.0, 2.0, 2.0),       # beyond the stated: the error grows
    (0.5, 2, 0.5, 1.0, 0.5),       # below it: a stated error does not shrink; an rms is what it is
    (3.0, 0, None, 1.0, None),     # no degree of freedom: no ratio, no scatter of its own
])
def test_the_birge_ratio_and_what_it_scales_an_error_by(chi_square, dof, ratio, stated, unstated):
    assert combine.birge_ratio(chi_square, dof) == (None if ratio is None else pytest.approx(ratio))
    found = combine.birge_ratio(chi_square, dof)
    assert combine.error_scale(found, stated=True) == pytest.approx(stated)
    assert combine.error_scale(found, stated=False) == (None if unstated is None else pytest.approx(unstated))
    assert combine.scaled_error(3.0, found) == pytest.approx(3.0 * stated)


def test_the_excess_scatter_makes_chi_square_its_degrees_of_freedom():
    rng = np.random.default_rng(5)
    stated = rng.uniform(1.0, 3.0, 200)
    residuals = rng.normal(0.0, np.hypot(stated, 4.0))
    excess = combine.excess_scatter(residuals, stated, 198)
    assert np.sum(residuals ** 2 / (stated ** 2 + excess ** 2)) == pytest.approx(198)
    assert excess == pytest.approx(4.0, rel=0.2)
    # Residuals within their stated uncertainties, or no degree of freedom, add nothing.
    assert combine.excess_scatter(residuals / 10, stated, 198) == 0.0
    assert combine.excess_scatter(residuals, stated, 0) == 0.0
