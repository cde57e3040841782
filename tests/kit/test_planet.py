"""The planet's centre on synthetic photographs of a Sun 1000 pixels wide:
within 0.0002 solar radii for Venus and 0.0003 for Mercury, relative to the
fitted limb, whatever the blur, noise, sunspots, sky or file; and the
pictures on which it cannot be told are refused."""

import numpy as np
import pytest

import synthetic
from transit_kit.errors import ImageError
from transit_kit.limb import fit_limb
from transit_kit.pictures import load_picture
from transit_kit.planet import find_planet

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
