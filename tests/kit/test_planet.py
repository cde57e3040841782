"""The planet's centre on synthetic photographs of a Sun 1000 pixels wide:
within 0.0002 solar radii for Venus and 0.0003 for Mercury, relative to the
fitted limb, whatever the blur, noise, sunspots, sky or file; and the
pictures on which it cannot be told are refused."""

import numpy as np
import pytest

import synthetic
from transit_kit.errors import ImageError
from transit_kit.measure.limb import fit_limb
from transit_kit.measure.pictures import load_picture
from transit_kit.measure.planet import PredictedPlace, find_planet

WIDTH, HEIGHT = 1200, 1100
VENUS, MERCURY = 15.3, 2.8      # radii in pixels on a Sun of radius 500


def scene(seed, distance, radius):
    """Returns (sun, planet): a Sun of radius about 500 px and the planet at
    the distance (solar radii) from its centre, both at sub-pixel places."""
    rng = np.random.default_rng(seed)
    sun = (600 + rng.uniform(-5, 5), 550 + rng.uniform(-5, 5), 500 + rng.uniform(-2, 2))
    angle = rng.uniform(0, 2 * np.pi)
    return sun, (sun[0] + distance * sun[2] * np.cos(angle), sun[1] + distance * sun[2] * np.sin(angle), radius)


def measure(tmp_path, array, format, radius):
    """Returns (limb, planet) measured from the array saved in the format."""
    picture = load_picture(synthetic.save(array, tmp_path / ("transit." + format), format, quality=90))
    limb = fit_limb(picture.pixels)
    return limb, find_planet(picture.pixels, limb, radius)


SPOTS = [(450, 420, 6, 14), (760, 700, 3, 7), (520, 760, 12, 26)]


@pytest.mark.parametrize("radius, distance, options, format", [
    (VENUS, 0.3, dict(blur=1.0, noise=0.01), "png"),
    (VENUS, 0.6, dict(blur=2.0, noise=0.01), "png"),
    (VENUS, 0.85, dict(blur=3.0, noise=0.01), "png"),
    (VENUS, 0.5, dict(blur=2.0, noise=0.01, spots=SPOTS, limb_darkening=(0.9, -0.2)), "png"),
    (VENUS, 0.7, dict(blur=1.5, noise=0.01, background=0.1, gradient=(0.1, 0.05), vignetting=0.3), "tiff"),
    (VENUS, 0.4, dict(blur=1.5, noise=0.01, colour=True), "jpeg"),
    (VENUS, 0.2, dict(blur=2.0, noise=0.01, level=1.2), "png"),        # on a burnt-out middle
    (VENUS, 0.9, dict(blur=2.0, noise=0.005, bits=16, cloud=(120, 180, 0.6)), "fits"),   # the planet under the cloud
    (MERCURY, 0.2, dict(blur=1.0, noise=0.01), "png"),
    (MERCURY, 0.6, dict(blur=2.0, noise=0.01, spots=SPOTS), "png"),
    (MERCURY, 0.8, dict(blur=3.0, noise=0.005, bits=16), "tiff"),
    (MERCURY, 0.5, dict(blur=1.5, noise=0.01), "jpeg"),
])
def test_position_on_the_disc(tmp_path, radius, distance, options, format):
    sun, planet = scene(int(distance * 100), distance, radius)
    array = synthetic.photograph(WIDTH, HEIGHT, sun, planet, seed=3,
                                 tone=synthetic.camera_tone(format, options.get("bits", 8)), **options)
    limb, found = measure(tmp_path, array, format, radius)
    error = np.hypot((found.x - limb.x) / limb.radius - (planet[0] - sun[0]) / sun[2],
                     (found.y - limb.y) / limb.radius - (planet[1] - sun[1]) / sun[2])
    assert error < (0.0002 if radius == VENUS else 0.0003)
    assert abs(found.radius - radius) < 0.1 * radius


def two_planets(sun, first, second):
    """Returns a picture with two black discs of the planet's size."""
    return np.minimum(synthetic.photograph(WIDTH, HEIGHT, sun, first, blur=2.0),
                      synthetic.photograph(WIDTH, HEIGHT, sun, second, blur=2.0))


SUN = (600.2, 550.4, 500.3)


@pytest.mark.parametrize("make, message", [
    (lambda: synthetic.photograph(WIDTH, HEIGHT, SUN, None, blur=2.0, noise=0.01, spots=SPOTS), "no planet on the Sun"),
    (lambda: synthetic.photograph(WIDTH, HEIGHT, SUN, (SUN[0] + 530, SUN[1], VENUS), blur=2.0), "no planet on the Sun"),
    (lambda: synthetic.photograph(WIDTH, HEIGHT, SUN, (SUN[0], SUN[1] - 495, VENUS), blur=2.0), "touches the limb"),
    (lambda: synthetic.photograph(WIDTH, HEIGHT, SUN, (SUN[0] - 300, SUN[1] + 391, VENUS), blur=2.0),
     "touches the limb"),
    (lambda: two_planets(SUN, (400, 500, VENUS), (800, 700, VENUS)), "two dark discs of the planet's size"),
    # A spot as large as the planet, but grey: it is no planet.
    (lambda: synthetic.photograph(WIDTH, HEIGHT, SUN, None, blur=2.0, noise=0.01, spots=[(500, 600, 9, 18)]),
     "no planet on the Sun"),
])
def test_pictures_without_one_planet_to_measure(make, message):
    pixels = make().astype(float)
    with pytest.raises(ImageError, match=message):
        find_planet(pixels, fit_limb(pixels), VENUS)


@pytest.mark.parametrize("radius, gap, angle", [
    (VENUS, 8, 0.3), (VENUS, 12, 2.0), (VENUS, 16, 4.0), (MERCURY, 16, 2.0),
])
def test_a_planet_just_inside_the_limb(radius, gap, angle):
    # The planet's edge gap pixels inside the limb: nearer than a few blurs
    # only is it touching it.
    distance = SUN[2] - gap - radius
    planet = (SUN[0] + distance * np.cos(angle), SUN[1] + distance * np.sin(angle), radius)
    pixels = synthetic.photograph(WIDTH, HEIGHT, SUN, planet, blur=2.0, noise=0.01, seed=1).astype(float)
    limb = fit_limb(pixels)
    found = find_planet(pixels, limb, radius)
    error = np.hypot((found.x - limb.x) / limb.radius - (planet[0] - SUN[0]) / SUN[2],
                     (found.y - limb.y) / limb.radius - (planet[1] - SUN[1]) / SUN[2])
    assert error < (0.0002 if radius == VENUS else 0.0003)


# Mercury at (800, 450) and a black spot of its size at (420, 650), 224 and
# 206 px from the Sun's centre: the prediction's place or distance chooses.
MERCURY_AT, SPOT_AT = (800.2, 450.4), (420.2, 650.4)


@pytest.mark.parametrize("place, expected", [
    # The prediction's pixel, orientation known: the disc there is taken.
    (PredictedPlace(MERCURY_AT, 223.6, 10.0), MERCURY_AT),
    (PredictedPlace((SPOT_AT[0] + 4, SPOT_AT[1] - 3), 205.9, 10.0), SPOT_AT),
    # Only the distance from the centre (the turn unknown), which one of them has.
    (PredictedPlace(None, 223.6, 10.0), MERCURY_AT),
    (PredictedPlace(None, 205.9, 10.0), SPOT_AT),
])
def test_the_prediction_tells_the_planet_from_a_spot_of_its_size(place, expected):
    pixels = np.minimum(synthetic.photograph(WIDTH, HEIGHT, SUN, (*MERCURY_AT, MERCURY), blur=1.5, noise=0.01),
                        synthetic.photograph(WIDTH, HEIGHT, SUN, (*SPOT_AT, MERCURY), blur=1.5, seed=2)).astype(float)
    limb = fit_limb(pixels)
    with pytest.raises(ImageError, match="two dark discs of the planet's size"):
        find_planet(pixels, limb, MERCURY)
    asked = []
    found = find_planet(pixels, limb, MERCURY, lambda fitted: asked.append(fitted) or place)
    assert (found.x, found.y) == pytest.approx(expected, abs=0.3) and len(asked) == 1


def test_two_discs_that_both_fit_the_prediction_are_refused():
    # Both 224 px from the centre: the distance alone cannot choose.
    first, second = (SUN[0] + 200, SUN[1] + 100), (SUN[0] - 100, SUN[1] - 200)
    pixels = np.minimum(synthetic.photograph(WIDTH, HEIGHT, SUN, (*first, MERCURY), blur=1.5, noise=0.01),
                        synthetic.photograph(WIDTH, HEIGHT, SUN, (*second, MERCURY), blur=1.5, seed=2)).astype(float)
    limb = fit_limb(pixels)
    with pytest.raises(ImageError, match="both where the prediction puts the planet"):
        find_planet(pixels, limb, MERCURY, lambda fitted: PredictedPlace(None, 223.6, 10.0))
    found = find_planet(pixels, limb, MERCURY, lambda fitted: PredictedPlace(second, 223.6, 10.0))
    assert (found.x, found.y) == pytest.approx(second, abs=0.3)
