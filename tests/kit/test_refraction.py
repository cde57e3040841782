"""The refraction the kit takes out of a low Sun, against the published
values, and its map of a picture's points towards the zenith."""

import math

import numpy as np
import pytest

from transit_kit.measure import refraction

STANDARD = refraction.Air(1010.0, 10.0)


# The almanac's mean refraction (1010 hPa, 10 degrees C): 34' at the
# horizon, 9.9' at 5 degrees, 5.3' at 10, 3.6' at 15, 1.0' at 45, 0.3' at 70.
@pytest.mark.parametrize("seen, arcminutes, tolerance", [
    (0.0, 34.0, 0.6),
    (5.0, 9.9, 0.2),
    (10.0, 5.3, 0.1),
    (15.0, 3.6, 0.1),
    (45.0, 0.97, 0.02),
    (70.0, 0.35, 0.01),
])
def test_the_refraction_at_an_altitude(seen, arcminutes, tolerance):
    lift = float(refraction.lift(seen, STANDARD)) * 60
    assert lift == pytest.approx(arcminutes, abs=tolerance)


def test_the_air_scales_it_and_none_takes_nothing():
    low = float(refraction.lift(5.0, STANDARD))
    assert float(refraction.lift(5.0, refraction.Air(505.0, 10.0))) == pytest.approx(low / 2)
    assert float(refraction.lift(5.0, refraction.Air(1010.0, -10.0))) == pytest.approx(low * 283 / 263)
    assert float(refraction.lift(5.0, refraction.Air(0.0))) == 0.0
    # The standard atmosphere: 1013.25 hPa at sea level, 898.7 at 1000 m, 540.2 at 5000 m.
    assert [round(refraction.standard_pressure(h), 1) for h in (0, 1000, 5000)] == [1013.2, 898.7, 540.2]


@pytest.mark.parametrize("air", [STANDARD, refraction.Air(540.0, -20.0), refraction.Air(1013.25, 35.0)])
def test_one_curve_without_a_step_from_bennett_low_to_refco_high(air):
    # Bennett's formula below the blend, refco above it, and between them a
    # curve with neither a step nor a kink: on a 0.001-degree grid around the
    # blend no step exceeds what the slope there gives (the old switch of
    # formula at 15 degrees was a step of 5"), and the slope (the flattening
    # of a disc) moves smoothly across both ends of the blend.
    seen = np.linspace(-1.0, 90.0, 91001)
    arcsec = refraction.lift(seen, air) * 3600
    low, high = seen < refraction.BLEND_LOW, seen >= refraction.BLEND_HIGH
    assert np.abs(arcsec[low] - refraction.bennett(seen[low], air) * 3600).max() < 0.01
    assert np.abs(arcsec[high] - refraction.refco(seen[high], air) * 3600).max() < 0.01
    band = (seen[1:] > 8) & (seen[1:] < 22)
    assert np.abs(np.diff(arcsec))[band].max() < 0.06
    slope = np.diff(arcsec) / np.diff(seen)
    assert np.abs(np.diff(slope[band])).max() < 0.01
    # The old switch at 15 degrees: the blend lies between the two formulas.
    at = float(refraction.lift(15.0, air))
    assert min(refraction.refco(15.0, air), refraction.bennett(15.0, air)) < at < max(
        refraction.refco(15.0, air), refraction.bennett(15.0, air))


@pytest.mark.parametrize("true", [-0.5, 3.4, 7.0, 30.0])
def test_the_altitude_seen_is_lifted_by_its_own_refraction(true):
    seen = refraction.seen_altitude(true, STANDARD)
    assert seen - float(refraction.lift(seen, STANDARD)) == pytest.approx(true, abs=1e-9)
    assert seen > true


@pytest.mark.parametrize("zenith", [(0.0, -1.0), (1.0, 0.0), (-0.6, 0.8)])
def test_points_move_along_the_vertical_only(zenith):
    # A Sun seen at 7 degrees, 1000 px a degree: the point a quarter degree
    # towards the zenith is refracted less than the centre, so without the
    # air it lies farther up; the one a quarter degree below, farther down
    # by more; the one beside the centre moves out by cos(true)/cos(seen).
    centre, scale, seen = (500.0, 400.0), 1000.0, 7.0
    up, side = np.array(zenith), np.array([-zenith[1], zenith[0]])
    points = np.array([centre + 250 * up, centre - 250 * up, centre + 250 * side, centre])
    x, y = refraction.unrefract(points[:, 0], points[:, 1], centre, zenith, scale, seen, STANDARD)
    moved = np.column_stack([x, y]) - centre

    def lift(h):
        return float(refraction.bennett(h, STANDARD))
    above = 250 + (lift(seen) - lift(seen + 0.25)) * scale
    below = 250 + (lift(seen - 0.25) - lift(seen)) * scale
    assert moved[0] @ up == pytest.approx(above, abs=1e-6) and abs(moved[0] @ side) < 1e-9
    assert moved[1] @ up == pytest.approx(-below, abs=1e-6) and below > above > 250
    beside = 250 * math.cos(math.radians(seen - lift(seen))) / math.cos(math.radians(seen))
    assert moved[2] @ side == pytest.approx(beside, abs=1e-6) and abs(moved[2] @ up) < 1e-9
    assert np.allclose(moved[3], 0.0)
