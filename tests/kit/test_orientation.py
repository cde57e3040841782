"""Orientation: from a picture's pixels to east and north on the disc."""

import math

import numpy as np
import pytest
from astropy import units as u
from astropy.coordinates import TETE, AltAz, SkyCoord
from astropy.time import Time

from transit_kit import ephemeris, frames, inputs
from transit_kit import orientation
from transit_kit.errors import UserError

SUN, RADIUS = (600.0, 400.0), 500.0

# A planet 100 px left of the Sun's centre and 50 px above it (x right, y down):
# where it lies on the sky for each turn and mirror.
CASES = [
    # angle, mirror, (x east, y north)
    (0.0, False, (0.2, 0.1)),      # north up, east left, as on the sky
    (0.0, True, (-0.2, 0.1)),      # mirrored: east to the right
    (90.0, False, (0.1, -0.2)),    # image up is east
    (180.0, False, (-0.2, -0.1)),  # south up
    (-90.0, True, (-0.1, -0.2)),   # up is west, mirrored
]


@pytest.mark.parametrize("angle, mirror, sky", CASES)
def test_pixels_to_sky_and_back(angle, mirror, sky):
    pixel = (SUN[0] - 100, SUN[1] - 50)
    x, y = orientation.to_sky(pixel, SUN, RADIUS, angle, mirror)
    assert (x, y) == pytest.approx(sky, abs=1e-12)
    assert orientation.to_pixel((x, y), SUN, RADIUS, angle, mirror) == pytest.approx(pixel, abs=1e-9)
    # Any angle: the round trip holds and the distance from the centre stays.
    for turn in (angle + 33.7, angle - 151.2):
        x, y = orientation.to_sky(pixel, SUN, RADIUS, turn, mirror)
        assert math.hypot(x, y) == pytest.approx(math.hypot(*sky))
        assert orientation.to_pixel((x, y), SUN, RADIUS, turn, mirror) == pytest.approx(pixel, abs=1e-9)


SITES = [("Tromso,69.649,18.956,20", "2012-06-06 01:30:00"),
         ("Perth,-31.952,115.861,30", "2012-06-06 04:10:00"),
         ("Quito,-0.18,-78.47,2850", "2019-11-11 17:00:00")]


@pytest.mark.parametrize("site, when", SITES)
def test_zenith_angle_against_the_horizon_frame(site, when):
    # Independently: a point a little above the Sun in astropy's horizon frame,
    # carried to the sky, and its position angle from the Sun.
    site = inputs.parse_site(site)
    time = Time(when, scale="utc")
    location = ephemeris._location(site)
    horizon = AltAz(obstime=time, location=location)
    sun = SkyCoord(ephemeris.apparent("sun", time, site)).transform_to(horizon)
    above = SkyCoord(alt=sun.alt + 1 * u.arcmin, az=sun.az, distance=sun.distance, frame=horizon)
    sky = TETE(obstime=time, location=location)
    expected = sun.transform_to(sky).position_angle(above.transform_to(sky)).to_value(u.deg)
    got = frames.zenith_angle(site, time)
    assert ((got - expected + 180) % 360) - 180 == pytest.approx(0, abs=0.001)


def test_track_fit_finds_the_turn_and_refuses_too_little():
    site = inputs.parse_site("Tromso,69.649,18.956,20")
    times = ephemeris.instants("2012-06-06", ["00:00:00", "01:00:00", "02:00:00", "03:00:00"])
    predicted = np.array([frames.disc_positions("venus", times[i:i + 1], site, frames.site_frame(site, times[i]))[0]
                          for i in range(len(times))])
    # Pictures turned to image up at 37.25 degrees, shifted as by an ephemeris
    # error of a few arcseconds, and read with 0.1 px of noise on a 500 px Sun.
    noise = np.random.default_rng(1).normal(0, 0.1 / 500, predicted.shape)
    pixels = [orientation.to_pixel(p, SUN, RADIUS, 37.25, False) for p in predicted + 0.004 + noise]
    measured = [orientation.image_sky(p, SUN, RADIUS, False) for p in pixels]
    angle, uncertainty, scatter = orientation.fit_track(measured, predicted, 180)
    assert angle == pytest.approx(37.25, abs=max(3 * uncertainty, 0.001))
    assert 0.001 < uncertainty < 0.05 and scatter == pytest.approx(0.1 / 500, rel=0.5)
    with pytest.raises(UserError, match="at least 3 pictures spanning 30 minutes"):
        orientation.fit_track(measured[:2], predicted[:2], 60)
    with pytest.raises(UserError, match="spanning 20.0 minutes"):
        orientation.fit_track(measured, predicted, 20)
