#!/usr/bin/python3
"""Writes the sample photographs of the README's tour, examples/pictures/:
the Venus transit of 2012 from a school in Tromso and one in Perth, four
JPEGs each, made from the kit's own prediction.

Each picture shows the Sun seen from its site at its instant, as a camera
would have taken it: the planet where `transit-kit predict` puts it (x east,
y north at the site's Sun), limb darkening, the seeing's blur, shot noise,
the orange of a filtered Sun and the sRGB tone curve of a camera's JPEG,
and refraction at the Sun's real altitude (5.5 to 9 degrees in Tromso, 18
to 27 in Perth), by Saemundsson's formula (the kit takes it out by
Bennett's and ERFA's): the place seen at altitude h shows the sky at the
true altitude t with t + R(t) = h, its offset across the vertical widened
by cos t / cos h, which flattens the disc by 2.2 to 1.0 % in Tromso. One
Tromso picture has a sunspot.

- Tromso: a telescope on a mount turned by an angle nobody wrote down
  (`measure --orient track` finds it), the camera's clock on summer time
  with its offset in EXIF (DateTimeOriginal and OffsetTimeOriginal).
- Perth: a levelled camera behind a star diagonal (`--orient zenith
  --mirror`: image up is the zenith, east on the right), its clock on local
  time without an offset (`--utc-offset 8`), each picture a second after
  Tromso's.

    tools/make_pictures.py                # writes examples/pictures/
    tools/make_pictures.py -o /tmp/pics   # elsewhere
    tools/make_pictures.py -o /tmp/plain --airless --linear   # round discs, linear pixels
"""

import argparse
import datetime
import math
import os
import sys

import numpy as np
from scipy import ndimage

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "kit"))
sys.path.insert(0, os.path.join(ROOT, "tests", "kit"))

import synthetic  # noqa: E402
from transit_kit import ephemeris, frames  # noqa: E402
from transit_kit import orientation
from transit_kit.inputs import Site  # noqa: E402

BODY = "venus"
UTC = datetime.timezone.utc
TIMES = [datetime.datetime(2012, 6, 6, hour, minute, tzinfo=UTC) for hour, minute in
         ((1, 0), (1, 20), (1, 40), (2, 0))]
WIDTH, HEIGHT, RADIUS = 800, 680, 300.0   # a Sun 600 px wide
LIMB_DARKENING = (0.55, 0.2)              # u1, u2 in the visible
BLUR, NOISE, QUALITY = 1.2, 0.008, 90

# site, file stem, image up (a position angle in degrees, or "zenith"),
# mirrored, seconds after the common times, camera clock's hours from UTC,
# whether EXIF carries that offset, the picture with a sunspot.
SCHOOLS = [
    (Site("Tromso", 69.649, 18.956, 20), "tromso", 35.0, False, 0.0, 2, True, 2),
    (Site("Perth", -31.952, 115.861, 30), "perth", "zenith", True, 1.0, 8, False, None),
]
SPOT = (-0.32, -0.38, 5.0, 11.0)   # sky x, y (solar radii) and umbra, penumbra (pixels)


def refraction(altitude):
    """Returns the refraction in degrees at the true (airless) altitude in
    degrees: Saemundsson's formula, R = 1.02' cot(h + 10.3 / (h + 5.11)),
    for 1010 hPa and 10 degrees C."""
    return 1.02 / np.tan(np.radians(altitude + 10.3 / (altitude + 5.11))) / 60


def flattening(altitude, semidiameter):
    """Returns the factor by which refraction shrinks the vertical diameter
    of a disc of the semidiameter (degrees) at the true altitude: the lower
    limb is lifted more than the upper one."""
    return 1 + float(refraction(altitude + semidiameter) - refraction(altitude - semidiameter)) / (2 * semidiameter)


def seen_from(xs, ys, centre, up, per_degree, altitude):
    """Returns the places (x, y arrays) of the airless scene that the air
    shows at the pixels: the Sun's centre, at the true altitude (degrees),
    seen at `centre`, up the unit vector towards the zenith in the picture,
    per_degree the pixels per degree."""
    seen = altitude + refraction(altitude)
    dx, dy = xs - centre[0], ys - centre[1]
    height, side = dx * up[0] + dy * up[1], dx * up[1] - dy * up[0]
    here = seen + height / per_degree
    sky = here
    for _ in range(12):   # R changes by a few hundredths of t at 5 degrees
        sky = here - refraction(sky)
    height = (sky - altitude) * per_degree
    side = side * np.cos(np.radians(sky)) / np.cos(np.radians(here))
    return centre[0] + height * up[0] + side * up[1], centre[1] + height * up[1] - side * up[0]


def sky_to_pixel(position, centre, angle, mirror):
    """Returns the pixel (x right, y down) of a sky position (x east, y north,
    solar radii) on an airless disc centred at `centre`."""
    return np.array(orientation.to_pixel(position, centre, RADIUS, angle, mirror))


def srgb(linear):
    """Returns the sRGB-encoded values (0 to 1) of linear light (0 to 1):
    the camera's tone curve, a straight foot and a 1/2.4 power."""
    linear = np.clip(linear, 0.0, 1.0)
    return np.where(linear <= 0.0031308, 12.92 * linear, 1.055 * linear ** (1 / 2.4) - 0.055)


def picture(site, instant, angle, mirror, spot, seed, refracted=True, tone=True):
    """Returns the RGB uint8 array of one photograph, the Sun's true
    altitude and the squeeze: the airless scene drawn through the
    refraction's squeeze towards the Sun's centre along the image's
    vertical (none when not refracted), sRGB-encoded (linear when not tone)."""
    time = ephemeris.utc_time(instant)
    position = frames.disc_positions(BODY, time.reshape((1,)), site, frames.site_frame(site, time))[0]
    altitude = float(frames.sun_altitudes(site, time.reshape((1,)))[0])
    if angle == "zenith":
        angle = frames.zenith_angle(site, time)
    # The vertical in the picture: the zenith's direction on the sky, drawn.
    zenith = math.radians(frames.zenith_angle(site, time))
    up = sky_to_pixel((math.sin(zenith), math.cos(zenith)), (0.0, 0.0), angle, mirror) / RADIUS
    rng = np.random.default_rng(seed)
    centre = np.array([WIDTH / 2 + rng.uniform(-25, 25), HEIGHT / 2 + rng.uniform(-15, 15)])
    planet = sky_to_pixel(position, centre, angle, mirror)
    spots = [tuple(sky_to_pixel(spot[:2], centre, angle, mirror)) + spot[2:]] if spot else []
    # Each pixel shows the airless scene at the place the air brought there.
    semidiameter = math.degrees(ephemeris.solar_radius(ephemeris.apparent("sun", time, site)))
    squeeze = flattening(altitude, semidiameter) if refracted else 1.0
    ys, xs = np.mgrid[0:HEIGHT, 0:WIDTH].astype(float)
    if refracted:
        xs, ys = seen_from(xs, ys, centre, up / np.hypot(*up), RADIUS / semidiameter, altitude)
    light = synthetic.scene(xs, ys, 1.0, (*centre, RADIUS),
                            (*planet, float(frames.site_views(BODY, site, time.reshape((1,))).planet_to_sun[0]) * RADIUS), spots, LIMB_DARKENING, None)
    light = ndimage.gaussian_filter(0.85 * light + 0.01, BLUR, mode="nearest")
    light = light + rng.standard_normal(light.shape) * NOISE * np.sqrt(np.clip(light, 0, None))
    rgb = light[:, :, None] * synthetic.TINT
    rgb = srgb(rgb) if tone else np.clip(rgb, 0.0, 1.0)
    return np.rint(rgb * 255).astype(np.uint8), altitude, squeeze


def main():
    """Writes the pictures; returns 0."""
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-o", "--output", default=os.path.join(ROOT, "examples", "pictures"),
                        help="the folder to write (default: examples/pictures)")
    parser.add_argument("--airless", action="store_true",
                        help="no refraction: round discs, to measure with --pressure 0")
    parser.add_argument("--linear", action="store_true", help="no tone curve: the pixels proportional to the light")
    args = parser.parse_args()
    os.makedirs(args.output, exist_ok=True)
    for site, stem, angle, mirror, later, hours, with_offset, spotted in SCHOOLS:
        for number, common in enumerate(TIMES, 1):
            instant = common + datetime.timedelta(seconds=later)
            array, altitude, squeeze = picture(site, instant, angle, mirror, SPOT if number == spotted else None,
                                               number * 7 + len(stem), not args.airless, not args.linear)
            clock = (instant + datetime.timedelta(hours=hours)).replace(tzinfo=None)
            path = os.path.join(args.output, "%s-%d.jpg" % (stem, number))
            synthetic.save(array, path, format="jpeg", quality=QUALITY, exif_time=clock,
                           utc_offset=hours if with_offset else None)
            print("%s  %s UTC  Sun at %.1f degrees, flattened by %.2f %%  %d bytes"
                  % (path, instant.strftime("%H:%M:%S"), altitude, (1 - squeeze) * 100, os.path.getsize(path)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
