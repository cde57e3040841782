"""The Sun's centre and radius from the limb of synthetic photographs: a
Sun 1000 pixels wide, measured to a few hundredths of a pixel whatever the
blur, limb darkening, sky, vignetting, noise, cloud, frame or file."""

import numpy as np
import pytest

import synthetic
from transit_kit.errors import ImageError
from transit_kit.measure.limb import EllipseModel, circle_robust, fit_limb, fit_robust
from transit_kit.measure.pictures import load_picture

WIDTH, HEIGHT, RADIUS = 1200, 1100, 500.0


def sun_at(seed, x=600.0, y=550.0):
    """Returns a Sun of radius about 500 px at a sub-pixel place near (x, y)."""
    rng = np.random.default_rng(seed)
    return x + rng.uniform(-5, 5), y + rng.uniform(-5, 5), RADIUS + rng.uniform(-2, 2)


# Tolerances in pixels: centre and radius. The half-intensity point of such
# an edge lies 0.3 to 1 px inside the limb at these blurs.
@pytest.mark.parametrize("options, format, centre, radius", [
    (dict(), "png", 0.02, 0.03),
    (dict(blur=1.0, noise=0.01), "png", 0.02, 0.05),
    (dict(blur=2.0, noise=0.01), "png", 0.02, 0.05),
    (dict(blur=3.0, noise=0.01), "png", 0.02, 0.05),
    (dict(blur=2.0, limb_darkening=0.85, noise=0.005, bits=16), "png", 0.02, 0.05),
    (dict(blur=1.5, limb_darkening=0.3, noise=0.01), "png", 0.02, 0.05),
    (dict(blur=2.0, limb_darkening=(0.93, -0.23), noise=0.01), "png", 0.02, 0.05),
    (dict(blur=2.0, limb_darkening=(0.4, 0.35), noise=0.01, vignetting=0.3), "png", 0.02, 0.05),
    (dict(blur=2.0, background=0.1, gradient=(0.15, -0.08), vignetting=0.35, noise=0.01), "png", 0.02, 0.05),
    (dict(blur=1.5, noise=0.01, colour=True), "jpeg", 0.03, 0.05),
    (dict(blur=2.0, noise=0.01, level=1.2), "png", 0.02, 0.05),          # the middle of the disc burnt out
    (dict(blur=2.5, noise=0.005, bits=16), "fits", 0.02, 0.05),
    (dict(blur=2.0, noise=0.01, cloud=(200, 260, 0.9)), "png", 0.02, 0.05),
    (dict(blur=2.0, noise=0.01, cloud=(20, 60, 0.5), spots=[(700, 550, 8, 20), (1010, 600, 6, 14)]), "tiff",
     0.02, 0.05),
])
def test_centre_and_radius(tmp_path, options, format, centre, radius):
    sun = sun_at(len(str(options)))
    planet = (sun[0] - 300, sun[1] + 250, 15.0)
    array = synthetic.photograph(WIDTH, HEIGHT, sun, planet, seed=7,
                                 tone=synthetic.camera_tone(format, options.get("bits", 8)), **options)
    picture = load_picture(synthetic.save(array, tmp_path / ("sun." + format), format, quality=90))
    limb = fit_limb(picture.pixels)
    assert abs(limb.x - sun[0]) < centre and abs(limb.y - sun[1]) < centre
    assert abs(limb.radius - sun[2]) < radius
    assert limb.shown == 1.0 and limb.rms < 0.3
    assert abs(limb.blur - options.get("blur", 0.4)) < 0.4


@pytest.mark.parametrize("place", [
    (250.0, 550.0),     # the frame cuts the left of the disc
    (600.0, 150.0),     # and the top
    (800.0, 750.0),     # the bottom right corner
    (40.0, 550.0),      # little more than half the limb inside
])
def test_a_frame_that_cuts_the_disc(place):
    sun = sun_at(3, *place)
    array = synthetic.photograph(WIDTH, HEIGHT, sun, None, blur=2.0, noise=0.01)
    limb = fit_limb(array.astype(float))
    assert abs(limb.x - sun[0]) < 0.03 and abs(limb.y - sun[1]) < 0.03 and abs(limb.radius - sun[2]) < 0.05
    angle = np.radians(np.arange(0, 360, 0.1))
    x, y = sun[0] + sun[2] * np.cos(angle), sun[1] + sun[2] * np.sin(angle)
    inside = np.mean((x >= 0) & (x <= WIDTH - 1) & (y >= 0) & (y <= HEIGHT - 1))
    assert 0.5 < inside < 0.9 and abs(limb.shown - inside) < 0.01


@pytest.mark.parametrize("make, message", [
    (lambda rng: rng.normal(6.0, 2.0, (800, 1000)), "no Sun in the frame"),
    (lambda rng: np.zeros((800, 1000)), "no Sun in the frame"),
    (lambda rng: np.full((800, 1000), 255.0), "the whole frame is at one level"),
    (lambda rng: synthetic.photograph(1000, 800, (500, 400, 350), None, background=1.3).astype(float), "burnt out"),
    (lambda rng: synthetic.photograph(1000, 800, (-120, 400, 350), None, blur=2).astype(float),
     "less than half of the Sun's limb is inside the frame"),
    (lambda rng: synthetic.photograph(1000, 800, (1000, 800, 700), None, blur=2).astype(float),
     "less than half of the Sun's limb is inside the frame"),
])
def test_frames_without_a_sun_to_measure(make, message):
    with pytest.raises(ImageError, match=message):
        fit_limb(make(np.random.default_rng(5)))


# A screen seen off its axis: squeezed by the ratio along the axis at the
# angle from the image's right towards its bottom. The short axis is found
# at that angle in the picture (0 along x, 90 along y), the long semi-axis
# keeps the radius.
@pytest.mark.parametrize("ratio, axis", [(0.99, 0.0), (0.97, 90.0), (0.95, 35.0), (0.92, 150.0)])
def test_an_elliptical_limb(ratio, axis):
    sun = sun_at(11)
    array = synthetic.photograph(WIDTH, HEIGHT, sun, (sun[0] - 300, sun[1] + 250, 15.0), blur=2.0, noise=0.01,
                                 warp=synthetic.screen(sun[:2], ratio, axis))
    limb = fit_limb(array.astype(float))
    found, direction, long = EllipseModel(limb.ellipse).axes()
    assert found == pytest.approx(ratio, abs=0.0002)
    assert abs((np.degrees(direction) - axis + 90) % 180 - 90) < 0.5
    assert long == pytest.approx(sun[2], abs=0.1)
    assert limb.ellipse[:2] == pytest.approx(sun[:2], abs=0.05)
    # The edge points kept lie on the ellipse, the planet's dropped.
    x, y = limb.edge
    assert len(x) > 400 and np.abs(EllipseModel(limb.ellipse).residuals(x, y)).max() < 0.5


def arc_points(rng, sun, shift, arc=(30.0, 75.0), count=720, noise=0.05):
    """Returns (x, y) of edge points on the circle (x, y, r) with Gaussian
    noise of the sigma (pixels), those in the arc (degrees from the image's
    right towards its bottom) moved inwards by shift pixels, as a cloud or a
    wrong tone moves the edge found there."""
    angle = np.linspace(0, 2 * np.pi, count, endpoint=False)
    degrees = np.degrees(angle)
    radius = sun[2] + rng.normal(0, noise, count) - shift * ((degrees >= arc[0]) & (degrees < arc[1]))
    return sun[0] + radius * np.cos(angle), sun[1] + radius * np.sin(angle)


# An arc of an eighth of the limb whose edge lies 1 px inside it, twenty
# times the points' scatter, from a start as near as the stage before gives
# it: the clip drops the arc and the centre comes within 0.01 px (kept, the
# arc pulls the centre 0.24 px away from its side). The circle of the coarse
# stage and the ellipse of the edge points alike.
@pytest.mark.parametrize("fit", ["circle", "ellipse"])
def test_a_biased_arc_of_the_limb_is_clipped(fit):
    sun = (600.3, 549.6, 500.0)
    x, y = arc_points(np.random.default_rng(3), sun, 1.0)
    start = [600.34, 549.57, 499.95]
    if fit == "circle":
        cx, cy, r, kept, rms = circle_robust(x, y, np.array(start))
    else:
        model = EllipseModel()
        kept, rms = fit_robust(model, x, y, start + [0.0, 0.0])
        cx, cy, r = model.params[:3]
        assert np.hypot(*model.params[3:]) < 2e-5
    assert abs(cx - sun[0]) < 0.01 and abs(cy - sun[1]) < 0.01 and abs(r - sun[2]) < 0.01
    # What is dropped is the arc, and few others.
    degrees = np.degrees(np.arctan2(y - sun[1], x - sun[0])) % 360
    assert not kept[(degrees > 31) & (degrees < 74)].any() and kept[(degrees < 29) | (degrees > 76)].mean() > 0.99
    assert rms < 0.06
