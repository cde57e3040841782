"""Synthetic transit photographs in pixel terms, with an exactly known truth.

`photograph` paints a limb-darkened Sun, the planet as a black disc, sunspots
with umbra and penumbra, a cloud over part of the limb, a sky background with
a gradient, blur, vignetting and noise, and quantizes to 8 or 16 bits. Every
pixel near an edge is integrated over its area (8 by 8 sub-squares, each
covered by the disc as a half-plane would cover it), so a disc's edge lies
where its centre and radius say to about 0.001 px; the truth a test compares
with is the (x, y, r) it passed in. The light is linear unless a tone curve
encodes it (sRGB or a power law), as a camera's JPEG does. Pixel coordinates have their origin at
the centre of the top-left pixel, x to the right, y down.

`save` writes the array as PNG, JPEG, TIFF or FITS, with the instant in the
file's own form (EXIF DateTimeOriginal and OffsetTimeOriginal, FITS DATE-OBS),
and, for a photograph, an EXIF Orientation (the pixels stored turned so that
a viewer applying it shows the array given) and an ICC profile.
"""

import datetime as dt

import numpy as np
from astropy.io import fits
from PIL import Image
from scipy import ndimage

SUB = 8                     # sub-squares a side for a pixel on an edge
PENUMBRA, UMBRA = 0.75, 0.2  # a sunspot's brightness against the disc around it
EXIF_IFD = 0x8769
DATE_TIME_ORIGINAL, OFFSET_TIME_ORIGINAL, SUB_SEC_TIME_ORIGINAL = 36867, 36881, 37521
ORIENTATION = 0x0112
COLOR_SPACE, INTEROP_IFD = 0xA001, 0xA005
TINT = np.array([1.0, 0.82, 0.55])  # a colour picture of the Sun is orange


def coverage(d, nx, ny, h):
    """Returns the fraction of squares of side h covered by a half-plane whose
    boundary lies at signed distance d (positive: the centre inside) with the
    unit normal (nx, ny): the distribution of the square's points along the
    normal is the sum of two uniform ones, whose distribution function is a
    sum of four clipped parabolas."""
    a = np.abs(nx) * h
    b = np.abs(ny) * h
    a, b = np.maximum(a, b), np.maximum(np.minimum(a, b), 1e-4 * h)

    def g(s):
        return np.where(s > 0, s * s, 0.0)
    return (g(d + (a + b) / 2) - g(d + (a - b) / 2) - g(d - (a - b) / 2) + g(d - (a + b) / 2)) / (2 * a * b)


def disc(xs, ys, h, centre, radius):
    """Returns the fraction of each square of side h at (xs, ys) inside the
    disc (a half-plane at the scale of a square)."""
    dx, dy = xs - centre[0], ys - centre[1]
    r = np.hypot(dx, dy)
    d = radius - r
    out = (d > 0).astype(float)
    near = np.abs(d) < 0.75 * h
    if near.any():
        rn = np.maximum(r[near], 1e-12)
        out[near] = coverage(d[near], dx[near] / rn, dy[near] / rn, h)
    return out


def cloud_factor(xs, ys, sun, cloud):
    """Returns the light let through a cloud over the limb: a sector from
    angle_from to angle_to (degrees from the image's right towards its
    bottom, seen from the Sun's centre) beyond 0.8 of the radius, dimmed by
    the opacity, its borders soft over a few pixels."""
    start, stop, opacity = cloud
    angle = np.degrees(np.arctan2(ys - sun[1], xs - sun[0]))
    middle = (start + stop) / 2.0
    half = ((stop - start) % 360.0) / 2.0
    off = np.abs((angle - middle + 180.0) % 360.0 - 180.0)
    edge = np.degrees(4.0 / sun[2])
    inside = np.clip((half - off) / edge + 0.5, 0.0, 1.0)
    radial = np.clip((np.hypot(xs - sun[0], ys - sun[1]) - 0.8 * sun[2]) / 4.0 + 0.5, 0.0, 1.0)
    return 1.0 - opacity * inside * radial


def scene(xs, ys, h, sun, planet, spots, u, cloud):
    """Returns the mean light over squares of side h at (xs, ys): the
    limb-darkened disc I = 1 - u (1 - mu), or 1 - u1 (1 - mu) - u2 (1 - mu)²
    for u = (u1, u2), the planet black, the spots and the cloud dimming it."""
    u1, u2 = (u, 0.0) if np.isscalar(u) else u
    rel = np.hypot(xs - sun[0], ys - sun[1]) / sun[2]
    mu = np.sqrt(np.clip(1.0 - rel * rel, 0.0, None))
    # The step at the limb, and the rise inside it that starts from nothing.
    light = (1.0 - u1 - u2) * disc(xs, ys, h, sun[:2], sun[2]) + (u1 + 2 * u2) * mu - u2 * mu * mu
    if planet is not None:
        light *= 1.0 - disc(xs, ys, h, planet[:2], planet[2])
    for sx, sy, umbra, penumbra in spots:
        light *= (1.0 - (1.0 - PENUMBRA) * disc(xs, ys, h, (sx, sy), penumbra)
                  - (PENUMBRA - UMBRA) * disc(xs, ys, h, (sx, sy), umbra))
    if cloud is not None:
        light *= cloud_factor(xs, ys, sun, cloud)
    return light


def edge_mask(width, height, sun, planet, spots):
    """Returns the pixels whose light must be integrated: near the limb (and
    a little inside it, where mu is steep), the planet's and the spots' edges."""
    mask = np.zeros((height, width), dtype=bool)
    rings = [(sun[0], sun[1], sun[2], 1.0, 4.0)]
    if planet is not None:
        rings.append((planet[0], planet[1], planet[2], 1.0, 1.0))
    for sx, sy, umbra, penumbra in spots:
        rings += [(sx, sy, umbra, 1.0, 1.0), (sx, sy, penumbra, 1.0, 1.0)]
    for cx, cy, r, outside, inside in rings:
        x0, x1 = max(int(cx - r - 3), 0), min(int(cx + r + 4), width)
        y0, y1 = max(int(cy - r - 3), 0), min(int(cy + r + 4), height)
        if x0 >= x1 or y0 >= y1:
            continue
        rr = np.hypot(np.arange(x0, x1)[None, :] - cx, np.arange(y0, y1)[:, None] - cy)
        mask[y0:y1, x0:x1] |= (rr < r + outside) & (rr > r - inside)
    return mask


def screen(centre, ratio, axis_deg):
    """Returns the warp of a disc seen as an ellipse (a projection screen seen
    off its axis): squeezed by the ratio along the axis at axis_deg degrees
    from the image's right towards its bottom, about the centre. The warp
    gives, for a place in the picture, the place in the scene seen there."""
    c, s = np.cos(np.radians(axis_deg)), np.sin(np.radians(axis_deg))

    def warp(x, y):
        dx, dy = x - centre[0], y - centre[1]
        along = (dx * c + dy * s) * (1 / ratio - 1)
        return x + along * c, y + along * s
    return warp


def bennett(seen, pressure, temperature):
    """Returns Bennett's refraction in degrees at the altitude seen (degrees),
    scaled from 1010 hPa and 10 degrees C to the pressure and temperature."""
    return (pressure / 1010.0) * (283.0 / (273.0 + temperature)) / np.tan(
        np.radians(seen + 7.31 / (seen + 4.4))) / 60.0


def atmosphere(centre, up, pixels_per_degree, altitude, pressure, temperature=10.0):
    """Returns the warp of a Sun seen through the air: the scene is the sky
    without it, the Sun's centre at `centre` and at the true altitude
    `altitude` (degrees); up is the unit vector towards the zenith in the
    picture (x right, y down). The place seen at altitude h shows the sky at
    h - R(h), R by Bennett's formula."""
    # The altitude at which the centre is seen: h - R(h) = altitude.
    seen = altitude
    for _ in range(20):
        seen = altitude + bennett(seen, pressure, temperature)
    return air_warp(centre, up, pixels_per_degree, altitude, seen, lambda h: h - bennett(h, pressure, temperature))


def air_warp(centre, up, pixels_per_degree, altitude, seen, sky_of):
    """Returns the warp of a Sun whose centre, at the true altitude
    `altitude`, is seen at `seen` (degrees), through air in which the place
    seen at altitude h shows the sky at sky_of(h): its offset along the
    vertical is the sky's, its offset across it widened by
    cos(sky) / cos(h). up is the unit vector towards the zenith in the
    picture (x right, y down)."""
    def warp(x, y):
        dx, dy = x - centre[0], y - centre[1]
        height = dx * up[0] + dy * up[1]
        side = dx * up[1] - dy * up[0]
        h = seen + height / pixels_per_degree
        sky = sky_of(h)
        height = (sky - altitude) * pixels_per_degree
        side = side * np.cos(np.radians(sky)) / np.cos(np.radians(h))
        return centre[0] + height * up[0] + side * up[1], centre[1] + height * up[1] - side * up[0]
    return warp


def warps(*steps):
    """Returns the warp of the steps in the order light takes them (the air,
    then a screen): the picture's place is taken back through the last first."""
    def warp(x, y):
        for step in reversed(steps):
            x, y = step(x, y)
        return x, y
    return warp


def edge_mask_warped(warped, sun, planet, spots):
    """Returns edge_mask's pixels for a picture whose places show the scene
    at the warped places (x, y arrays)."""
    wx, wy = warped
    rings = [(sun[0], sun[1], sun[2], 1.5, 4.5)]
    if planet is not None:
        rings.append((planet[0], planet[1], planet[2], 1.5, 1.5))
    for sx, sy, umbra, penumbra in spots:
        rings += [(sx, sy, umbra, 1.5, 1.5), (sx, sy, penumbra, 1.5, 1.5)]
    mask = np.zeros(wx.shape, dtype=bool)
    for cx, cy, r, outside, inside in rings:
        rr = np.hypot(wx - cx, wy - cy)
        mask |= (rr < r + outside) & (rr > r - inside)
    return mask


def photograph(width, height, sun, planet=None, *, limb_darkening=0.6, blur=0.0, noise=0.0,
               background=0.02, gradient=(0.0, 0.0), vignetting=0.0, spots=(), cloud=None,
               bits=8, colour=False, level=0.8, seed=0, warp=None, tone=None):
    """Returns a synthetic photograph: uint8 or uint16, (height, width) or
    (height, width, 3).

    sun and planet are (x, y, radius) in pixels; spots (x, y, umbra radius,
    penumbra radius); limb_darkening u or (u1, u2) (see scene); blur the seeing's Gaussian sigma in pixels; noise the
    sigma at the disc's centre as a fraction of its brightness, growing as
    the square root of the light (shot noise); background the sky's level
    and gradient its rise across the width and the height, both in units
    of the disc's centre; vignetting the fraction lost in the corners;
    cloud (angle_from, angle_to, opacity); level the disc's centre as a
    fraction of full scale; warp a function that gives for picture places
    (x, y arrays) the scene's places seen there (see screen), for a Sun seen
    as an ellipse or through the air: the scene's Sun, planet and spots are
    then where they would be seen without it; tone None (linear), "srgb" or a
    gamma: the curve that encodes the light, noise and all, before it is
    quantized."""
    sun = tuple(float(v) for v in sun)
    planet = None if planet is None else tuple(float(v) for v in planet)
    spots = [tuple(float(v) for v in s) for s in spots]
    xs = np.arange(width, dtype=float)[None, :]
    ys = np.arange(height, dtype=float)[:, None]
    light = np.empty((height, width))
    place = warp or (lambda x, y: (x, y))
    for y0 in range(0, height, 512):   # in bands, to keep the temporaries small
        band = ys[y0:y0 + 512]
        light[y0:y0 + 512] = scene(*place(np.broadcast_to(xs, (len(band), width)),
                                          np.broadcast_to(band, (len(band), width))),
                                   1.0, sun, planet, spots, limb_darkening, cloud)
    if warp is None:
        mask = edge_mask(width, height, sun, planet, spots)
    else:
        mask = edge_mask_warped(warp(*np.broadcast_arrays(xs, ys)), sun, planet, spots)
    rows, cols = np.nonzero(mask)
    offsets = (np.arange(SUB) + 0.5) / SUB - 0.5
    for start in range(0, len(rows), 20000):
        r = rows[start:start + 20000, None, None] + offsets[None, :, None]
        c = cols[start:start + 20000, None, None] + offsets[None, None, :]
        r, c = np.broadcast_arrays(r, c)
        light[rows[start:start + 20000], cols[start:start + 20000]] = scene(
            *place(c, r), 1.0 / SUB, sun, planet, spots, limb_darkening, cloud).mean(axis=(1, 2))
    light += background + gradient[0] * xs / width + gradient[1] * ys / height
    if blur > 0:
        light = ndimage.gaussian_filter(light, blur, mode="nearest")
    if vignetting > 0:
        corner = ((width - 1) / 2.0) ** 2 + ((height - 1) / 2.0) ** 2
        light *= 1.0 - vignetting * (((xs - (width - 1) / 2.0) ** 2 + (ys - (height - 1) / 2.0) ** 2) / corner)
    if colour:
        light = light[:, :, None] * TINT
    full = 255.0 if bits == 8 else 65535.0
    light *= level * full
    if noise > 0:
        rng = np.random.default_rng(seed)
        light += rng.standard_normal(light.shape) * noise * np.sqrt(np.clip(light, 0, None) * level * full)
    if tone is not None:
        light = encode(np.clip(light / full, 0, 1), tone) * full
    return np.clip(np.rint(light), 0, full).astype(np.uint8 if bits == 8 else np.uint16)


def camera_tone(format, bits=8):
    """Returns the tone curve a camera's file of the format and depth carries:
    "srgb" for an 8-bit PNG, JPEG or TIFF, None (linear) for 16 bits and FITS."""
    return "srgb" if bits == 8 and format != "fits" else None


def encode(light, tone):
    """Returns linear light (0 to 1) encoded by the sRGB curve or by a power
    law of the gamma."""
    if tone == "srgb":
        return np.where(light <= 0.0031308, 12.92 * light, 1.055 * light ** (1 / 2.4) - 0.055)
    return light ** (1.0 / float(tone))


def srgb_light(values, full=255.0):
    """Returns the linear light (in units of full scale) of sRGB-encoded values."""
    v = np.asarray(values, dtype=float) / full
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4) * full


def stored(array, orientation):
    """Returns the array as a camera stores a picture whose EXIF Orientation
    tells a viewer to show it as `array`: 3 turned by 180 degrees, 6 stored
    a quarter turn anticlockwise (shown turned clockwise), 8 the other way,
    2 and 4 mirrored, 5 and 7 transposed."""
    return {1: lambda a: a, 2: lambda a: a[:, ::-1], 3: lambda a: a[::-1, ::-1], 4: lambda a: a[::-1],
            5: lambda a: np.swapaxes(a, 0, 1), 6: lambda a: np.rot90(a, 1),
            7: lambda a: np.rot90(a, 2).swapaxes(0, 1), 8: lambda a: np.rot90(a, -1)}[orientation](array)


def exif_offset(utc_offset):
    """Returns an EXIF offset "+HH:MM" from hours or a text as it stands."""
    if isinstance(utc_offset, str):
        return utc_offset
    minutes = int(round(utc_offset * 60))
    sign = "+" if minutes >= 0 else "-"
    return "%s%02d:%02d" % (sign, abs(minutes) // 60, abs(minutes) % 60)


def save(array, path, format="png", quality=92, exif_time=None, utc_offset=None, fits_date_obs=None, roworder=None,
         orientation=None, icc_profile=None, colour_space=None):
    """Writes the photograph; returns the path.

    exif_time is the camera's clock (a datetime, its microseconds going to
    SubSecTimeOriginal, or an EXIF text "YYYY:MM:DD HH:MM:SS"), utc_offset
    that clock's offset from UTC (hours or "+HH:MM") for OffsetTimeOriginal;
    fits_date_obs the DATE-OBS text; roworder "TOP-DOWN" or "BOTTOM-UP" to
    write that keyword (without it FITS's own order: the bottom row first);
    orientation the EXIF Orientation 1 to 8, the pixels stored so that it
    shows them as given; icc_profile the bytes of a profile to embed;
    colour_space the EXIF ColorSpace (1 sRGB, 0xFFFF uncalibrated) or
    "adobe" (uncalibrated with the interoperability index R03)."""
    path = str(path)
    if format == "fits":
        data = array if roworder == "TOP-DOWN" else array[::-1]
        hdu = fits.PrimaryHDU(np.ascontiguousarray(data))
        if fits_date_obs is not None:
            hdu.header["DATE-OBS"] = fits_date_obs
        if roworder is not None:
            hdu.header["ROWORDER"] = roworder
        hdu.writeto(path, overwrite=True)
        return path
    if array.dtype == np.uint16 and (array.ndim == 3 or format == "jpeg"):
        raise ValueError("Pillow writes 16 bits only for grey PNG and TIFF")
    options = {}
    if orientation is not None:
        array = np.ascontiguousarray(stored(array, orientation))
    image = Image.fromarray(array)
    if icc_profile is not None:
        options["icc_profile"] = icc_profile
    if exif_time is not None or utc_offset is not None or orientation is not None or colour_space is not None:
        ifd = {}
        if colour_space == "adobe":
            ifd.update({COLOR_SPACE: 0xFFFF, INTEROP_IFD: {1: "R03"}})
        elif colour_space is not None:
            ifd[COLOR_SPACE] = colour_space
        if isinstance(exif_time, dt.datetime):
            ifd[DATE_TIME_ORIGINAL] = exif_time.strftime("%Y:%m:%d %H:%M:%S")
            if exif_time.microsecond:
                ifd[SUB_SEC_TIME_ORIGINAL] = ("%06d" % exif_time.microsecond).rstrip("0")
        elif exif_time is not None:
            ifd[DATE_TIME_ORIGINAL] = exif_time
        if utc_offset is not None:
            ifd[OFFSET_TIME_ORIGINAL] = exif_offset(utc_offset)
        exif = Image.Exif()
        if ifd:
            exif[EXIF_IFD] = ifd  # this Pillow writes a sub-IFD given as a dict
        if orientation is not None:
            exif[ORIENTATION] = orientation
        options["exif"] = exif.tobytes()
    if format == "jpeg":
        options["quality"] = quality
    image.save(path, format=format.upper(), **options)
    return path


def icc_profile(gamma, name):
    """Returns the bytes of a small ICC (version 2) display profile of sRGB's
    primaries and white whose three tone curves are the power law of the
    gamma (1: linear): the header, a tag table and the tags."""
    import struct

    def fixed(*values):
        return b"".join(struct.pack(">i", int(round(v * 65536))) for v in values)

    ascii_name = name.encode("ascii") + b"\0"
    tags = [
        (b"desc", b"desc" + bytes(4) + struct.pack(">I", len(ascii_name)) + ascii_name + bytes(4 + 4 + 2 + 1 + 67)),
        (b"cprt", b"text" + bytes(4) + b"no copyright\0"),
        (b"wtpt", b"XYZ " + bytes(4) + fixed(0.9642, 1.0, 0.8249)),
        (b"rXYZ", b"XYZ " + bytes(4) + fixed(0.4360, 0.2225, 0.0139)),
        (b"gXYZ", b"XYZ " + bytes(4) + fixed(0.3851, 0.7169, 0.0971)),
        (b"bXYZ", b"XYZ " + bytes(4) + fixed(0.1431, 0.0606, 0.7141)),
    ]
    curve = b"curv" + bytes(4) + struct.pack(">IH", 1, int(round(gamma * 256))) + bytes(2)
    tags += [(b"rTRC", curve), (b"gTRC", curve), (b"bTRC", curve)]
    offset = 128 + 4 + 12 * len(tags)
    table, data = struct.pack(">I", len(tags)), b""
    for signature, body in tags:
        body += bytes(-len(body) % 4)
        table += signature + struct.pack(">II", offset + len(data), len(body))
        data += body
    size = offset + len(data)
    header = (struct.pack(">I", size) + bytes(4) + struct.pack(">I", 0x02100000) + b"mntrRGB XYZ " + bytes(12)
              + b"acsp" + bytes(24) + struct.pack(">I", 0) + fixed(0.9642, 1.0, 0.8249) + bytes(4))
    return header.ljust(128, b"\0") + table + data
