"""Photographs are read as brightness in the orientation shown, with the
instant their file holds; a bad file is one line naming it."""

import datetime as dt
import struct
import warnings
import zlib

import numpy as np
import pytest
from PIL import Image

import synthetic
from transit_kit.errors import ImageError
from transit_kit.measure.pictures import load_picture

UTC = dt.timezone.utc


@pytest.fixture(scope="module")
def scene():
    """A small picture whose rows and columns can be told apart."""
    return synthetic.photograph(90, 70, (40.3, 30.2, 25.1), (45, 25, 3), noise=0.02, bits=16)


@pytest.mark.parametrize("format, bits, colour, roworder", [
    ("png", 8, False, None), ("png", 16, False, None), ("png", 8, True, None),
    ("tiff", 8, False, None), ("tiff", 16, False, None), ("tiff", 8, True, None),
    ("fits", 16, False, None), ("fits", 16, False, "TOP-DOWN"), ("fits", 16, False, "BOTTOM-UP"),
])
def test_lossless_formats_keep_every_pixel_in_place(tmp_path, scene, format, bits, colour, roworder):
    array = scene if bits == 16 else (scene >> 8).astype(np.uint8)
    if colour:
        array = np.stack([array, array // 2, array // 4], axis=-1)
    path = synthetic.save(array, tmp_path / ("picture." + format), format, roworder=roworder)
    picture = load_picture(path)
    # 8-bit files are sRGB, 16-bit ones and FITS linear: light before luminance.
    light = synthetic.srgb_light(array) if bits == 8 else array.astype(float)
    expected = light @ np.array([0.299, 0.587, 0.114]) if colour else light
    assert (picture.width, picture.height) == (90, 70)
    np.testing.assert_allclose(picture.pixels, expected, rtol=1e-5, atol=1e-3)
    assert picture.pixels.dtype == np.float32
    assert (picture.tone, picture.exif_orientation) == ("srgb" if bits == 8 else "linear", 1)


def test_jpeg_gives_the_luminance_of_a_colour_picture(tmp_path, scene):
    grey = (scene >> 8).astype(np.uint8)
    colour = np.stack([grey, grey, grey], axis=-1)
    picture = load_picture(synthetic.save(colour, tmp_path / "p.jpg", "jpeg", quality=95), tone_curve="linear")
    assert np.abs(picture.pixels - grey).mean() < 1.5


@pytest.mark.parametrize("colour_space, given, name, light", [
    (None, None, "srgb", lambda v: synthetic.srgb_light(v)),
    (1, None, "srgb", lambda v: synthetic.srgb_light(v)),
    ("adobe", None, "gamma 2.199 (Adobe RGB)", lambda v: 255 * (v / 255) ** (563 / 256)),
    # Uncalibrated without an index says nothing: the 8-bit default.
    (0xFFFF, None, "srgb", lambda v: synthetic.srgb_light(v)),
    ("adobe", "linear", "linear", lambda v: v),
    (None, "1.8", "gamma 1.8", lambda v: 255 * (v / 255) ** 1.8),
])
def test_the_tone_curve_comes_from_the_exif_colour_space_or_the_caller(tmp_path, colour_space, given, name, light):
    ramp = np.tile(np.arange(0, 256, 5, dtype=np.uint8), (8, 1))
    path = synthetic.save(ramp, tmp_path / "ramp.png", "png", colour_space=colour_space)
    picture = load_picture(path, tone_curve=given)
    assert picture.tone == name
    np.testing.assert_allclose(picture.pixels, light(ramp.astype(float)), rtol=1e-5, atol=1e-4)


@pytest.mark.parametrize("mode, gamma", [("L", 1.0), ("RGB", 1.8), ("RGBA", 2.6)])
def test_an_icc_profile_names_the_curve(tmp_path, mode, gamma):
    ramp = np.tile(np.arange(0, 256, 5, dtype=np.uint8), (8, 1))
    bands = {"L": ramp, "RGB": np.stack([ramp] * 3, -1), "RGBA": np.stack([ramp] * 3 + [ramp * 0 + 255], -1)}
    path = synthetic.save(bands[mode], tmp_path / "p.png", "png", icc_profile=synthetic.icc_profile(gamma, "test"))
    picture = load_picture(path)
    assert picture.tone == "icc test"
    # Through 8-bit sRGB: a step of it is up to 2.2 steps of linear light.
    np.testing.assert_allclose(picture.pixels, 255 * (ramp / 255) ** gamma, atol=1.3)


def test_the_profile_of_a_16_bit_picture_is_not_applied_and_said_so(tmp_path, scene):
    path = synthetic.save(scene, tmp_path / "p.png", "png", icc_profile=synthetic.icc_profile(1.8, "test"))
    picture = load_picture(path)
    assert picture.tone == "linear" and "its ICC profile not applied" in picture.note
    np.testing.assert_allclose(picture.pixels, scene, atol=1e-3)


@pytest.mark.parametrize("format, curve, expected", [
    ("png", "srgb", lambda v: synthetic.srgb_light(v, 65535)),
    ("fits", "2.2", lambda v: v.max() * (v / v.max()) ** 2.2),
])
def test_a_wide_file_is_decoded_when_told(tmp_path, scene, format, curve, expected):
    picture = load_picture(synthetic.save(scene, tmp_path / ("p." + format), format), tone_curve=curve)
    np.testing.assert_allclose(picture.pixels, expected(scene.astype(float)), rtol=1e-4, atol=1e-3)


@pytest.mark.parametrize("exif_time, offset, given, expected", [
    (dt.datetime(2012, 6, 6, 3, 30, 5), 2, None, dt.datetime(2012, 6, 6, 1, 30, 5, tzinfo=UTC)),
    (dt.datetime(2012, 6, 6, 0, 30, 5, 250000), "+05:30", None, dt.datetime(2012, 6, 5, 19, 0, 5, 250000, tzinfo=UTC)),
    (dt.datetime(2004, 6, 8, 5, 0, 0), -3, None, dt.datetime(2004, 6, 8, 8, 0, 0, tzinfo=UTC)),
    # A camera on local time without an offset: the caller's offset counts.
    (dt.datetime(2012, 6, 6, 10, 0, 0), None, 10, dt.datetime(2012, 6, 6, 0, 0, 0, tzinfo=UTC)),
    (dt.datetime(2012, 6, 6, 10, 0, 0), None, None, None),
    (None, None, 2, None),
])
def test_exif_instant(tmp_path, scene, exif_time, offset, given, expected):
    path = synthetic.save((scene >> 8).astype(np.uint8), tmp_path / "p.jpg", "jpeg", exif_time=exif_time,
                          utc_offset=offset)
    picture = load_picture(path, utc_offset_hours=given)
    assert picture.instant == expected
    assert picture.camera_time == exif_time
    # The note says which offset counted where --utc-offset was given.
    assert bool(picture.note) == (given is not None and exif_time is not None)


@pytest.mark.parametrize("date_obs, expected", [
    ("2012-06-06T01:30:05.125", dt.datetime(2012, 6, 6, 1, 30, 5, 125000, tzinfo=UTC)),
    ("2016-05-09T14:00:00Z", dt.datetime(2016, 5, 9, 14, 0, 0, tzinfo=UTC)),
    ("2016-12-31T23:59:60.5", dt.datetime(2017, 1, 1, 0, 0, 0, 500000, tzinfo=UTC)),
    ("2016-05-09", None),
    (None, None),
])
def test_fits_instant(tmp_path, scene, date_obs, expected):
    picture = load_picture(synthetic.save(scene, tmp_path / "p.fits", "fits", fits_date_obs=date_obs))
    assert picture.instant == expected


def png(width, height, rows):
    """Returns the bytes of a grey 8-bit PNG whose header claims the size, with the raw rows given."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def fits_header(width, height):
    """Returns a FITS file of one block of header claiming a 16-bit plane of the size, and one block of data."""
    cards = ["SIMPLE  =                    T", "BITPIX  =                   16", "NAXIS   =                    2",
             "NAXIS1  = %20d" % width, "NAXIS2  = %20d" % height, "END"]
    return b"".join(card.ljust(80).encode() for card in cards).ljust(2880) + bytes(2880)


@pytest.mark.parametrize("name, content, message", [
    ("notes.png", b"Venus on the Sun, 8 June 2004\n", "not an image"),
    ("bomb.png", png(100000, 100000, b"\x00" * 101), "claims more than the 160 million pixels"),
    ("bomb.fits", fits_header(100000, 100000), "claims 100000 x 100000 pixels"),
    ("cut.png", "PNG", "truncated"),
    ("cut.jpg", "JPEG", "truncated"),
    ("cut.fits", "FITS", "truncated"),
    ("cut.tif", "TIFF", "truncated"),
    ("empty.fits", b"SIMPLE  =                    T" + b" " * 50 + b"END" + b" " * 2797, "without an image"),
    ("missing.png", None, "cannot read it"),
])
def test_bad_files_are_refused_by_name(tmp_path, scene, name, content, message):
    path = tmp_path / name
    if isinstance(content, str):   # the first half of a good file
        whole = tmp_path / ("whole." + content.lower())
        synthetic.save((scene >> 8).astype(np.uint8), whole, content.lower())
        content = whole.read_bytes()[:whole.stat().st_size // 2]
    if content is not None:
        path.write_bytes(content)
    with pytest.raises(ImageError) as raised:
        load_picture(path)
    assert str(raised.value).startswith(str(path) + ": ")
    assert message in str(raised.value)
    assert "\n" not in str(raised.value)


@pytest.mark.parametrize("exif_time, offset, fault", [
    ("2012:06:06 25:00:00", "+02:00", "bad camera time"),
    ("2012:06:06 01:00:00", "two hours", "bad time offset"),
])
def test_a_malformed_exif_time_is_refused(tmp_path, scene, exif_time, offset, fault):
    path = synthetic.save((scene >> 8).astype(np.uint8), tmp_path / "p.jpg", "jpeg", exif_time=exif_time,
                          utc_offset=offset)
    with pytest.raises(ImageError, match=fault):
        load_picture(path)


def test_a_broken_maker_note_beside_a_good_date_is_passed_over_in_silence(tmp_path):
    # The first IFD holds the date and points to an Exif IFD whose maker
    # note claims 5000 bytes that the block does not have.
    first = (struct.pack(">H", 2) + struct.pack(">HHII", 0x8769, 4, 1, 58) + struct.pack(">HHII", 0x9003, 2, 20, 38)
             + bytes(4))
    sub = struct.pack(">H", 1) + struct.pack(">HHII", 0x927C, 7, 5000, 76) + bytes(4)
    exif = b"Exif\x00\x00MM\x00\x2a\x00\x00\x00\x08" + first + b"2012:06:06 03:00:00\x00" + sub + b"junk"
    path = tmp_path / "p.jpg"
    Image.fromarray(np.full((64, 64), 128, np.uint8)).save(path, "JPEG", exif=exif)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        picture = load_picture(path, utc_offset_hours=2)
    assert caught == [] and picture.instant == dt.datetime(2012, 6, 6, 1, tzinfo=UTC)
    assert picture.note == "clock offset +02:00 from --utc-offset (no zone in EXIF)"
