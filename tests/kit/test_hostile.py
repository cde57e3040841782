"""Hostile files through the command line: each is refused with one line
naming it, under a 2 GB address-space cap and a timeout, never as a fault of
the kit (exit 3) nor a hang, and the good pictures of the same run keep
their rows in the -o file."""

import concurrent.futures
import csv
import os
import resource
import subprocess
import sys

import numpy as np
import pytest
from astropy.io import fits
from PIL import Image

import synthetic
from conftest import LAUNCHER
from test_measure import PERTH, SITE, small_pictures

CAP = 2 << 30          # bytes of address space
TIMEOUT = 120          # seconds for a whole run


def capped(limit):
    """Returns the preexec_fn that caps the child's address space."""
    def apply():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return apply


def run(program, *args, limit=CAP):
    """Runs transit-kit in a child process under the cap; returns (code, stdout, stderr)."""
    env = dict(os.environ, TRANSIT_PROGRAM=program, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    done = subprocess.run([sys.executable, LAUNCHER] + [os.fsdecode(a) for a in args], capture_output=True,
                          timeout=TIMEOUT, preexec_fn=capped(limit), env=env)
    return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")


def rows_of(path):
    """Returns the rows of a positions file, file names as the bytes they are."""
    with open(path, newline="", encoding="utf-8", errors="surrogateescape") as handle:
        return list(csv.DictReader(handle))


def tiff_exif(body):
    """Returns EXIF bytes: the APP1 prefix and a big-endian TIFF header whose first IFD is body."""
    return b"Exif\x00\x00MM\x00\x2a\x00\x00\x00\x08" + body


def jpeg_with_exif(path, exif):
    """Writes a small grey JPEG carrying the raw EXIF bytes."""
    Image.fromarray(np.full((64, 64), 128, np.uint8)).save(path, "JPEG", exif=exif)


def exif_date(path, text, offset=None):
    """Writes a picture of the Sun whose EXIF DateTimeOriginal is the text."""
    array = synthetic.photograph(300, 300, (150, 150, 100), (150, 120, 3))
    synthetic.save(array, path, "jpeg", exif_time=text, utc_offset=offset)


def fits_cards(path, cards, data=b""):
    """Writes a FITS file of the header cards (80 columns each) and the data bytes."""
    header = b"".join(card.ljust(80).encode("latin-1") for card in cards + ["END"])
    path.write_bytes(header.ljust(-(-len(header) // 2880) * 2880) + data.ljust(-(-len(data) // 2880) * 2880, b"\0"))


def fits_plane(path, plane):
    """Writes a float32 FITS plane with a DATE-OBS."""
    hdu = fits.PrimaryHDU(np.asarray(plane, dtype=np.float32))
    hdu.header["DATE-OBS"] = "2012-06-06T01:00:00"
    hdu.writeto(path)


def png(path, plane):
    """Writes the 8-bit plane as a PNG with an EXIF time (UTC) during the transit."""
    Image.fromarray(np.asarray(plane, dtype=np.uint8)).save(path, "PNG", compress_level=1,
                                                             exif=synthetic_exif("2012:06:06 01:00:00", "+00:00"))


def synthetic_exif(clock, offset):
    """Returns EXIF bytes with DateTimeOriginal and OffsetTimeOriginal."""
    exif = Image.Exif()
    exif[synthetic.EXIF_IFD] = {synthetic.DATE_TIME_ORIGINAL: clock, synthetic.OFFSET_TIME_ORIGINAL: offset}
    return exif.tobytes()


def disc_png(path, pixels, centre, radius):
    """Writes a grey PNG: a bright disc on a dark sky, drawn row by row."""
    plane = np.full((pixels[1], pixels[0]), 10, dtype=np.uint8)
    for row in range(max(int(centre[1] - radius), 0), min(int(centre[1] + radius) + 1, pixels[1])):
        half = np.sqrt(max(radius * radius - (row - centre[1]) ** 2, 0))
        plane[row, max(int(np.ceil(centre[0] - half)), 0):max(int(centre[0] + half) + 1, 0)] = 230
    png(path, plane)


PLANE_CARDS = ["SIMPLE  =                    T", "BITPIX  =                   16", "NAXIS   =                    2",
               "NAXIS1  =                   64", "NAXIS2  =                   64"]
GRID = np.indices((400, 400))


def make(kind, path):
    """Writes the hostile file of the kind at the path (or makes the FIFO or
    folder); returns the path to give the command."""
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "folder":
        os.mkdir(path)
    elif kind == "device":
        return "/dev/zero"
    elif kind == "exif-unicode-digits":
        exif_date(path, "\uff12\uff10\uff11\uff12:06:06 01:00:00", "+00:00")
    elif kind == "exif-year-9999":
        exif_date(path, "9999:12:31 23:00:00", "-14:00")
    elif kind == "exif-year-1":
        exif_date(path, "0001:01:01 00:10:00", "+14:00")
    elif kind == "exif-offset-out-of-range":
        exif_date(path, "2012:06:06 01:00:00", "+99:99")
    elif kind == "exif-truncated-ifd":
        jpeg_with_exif(path, tiff_exif(b"\xff\xff\x01\x32\x00\x02"))
    elif kind == "exif-pointer-beyond":
        # The Exif IFD pointer leads far beyond the block.
        jpeg_with_exif(path, tiff_exif(b"\x00\x01\x87\x69\x00\x04\x00\x00\x00\x01\x7f\xff\xff\xf0\x00\x00\x00\x00"))
    elif kind == "exif-tag-beyond":
        # A maker's tag whose 100 bytes lie beyond the block, before a good date.
        jpeg_with_exif(path, tiff_exif(b"\x00\x02\x01\x0f\x00\x02\x00\x00\x00\x64\x00\x00\x00\x3c"
                                       b"\x90\x03\x00\x02\x00\x00\x00\x14\x00\x00\x00\x26\x00\x00\x00\x00"
                                       b"2012:06:06 01:00:00\x00"))
    elif kind == "exif-date-as-number":
        # DateTimeOriginal (in the first IFD) as a LONG, not a text.
        jpeg_with_exif(path, tiff_exif(b"\x00\x01\x90\x03\x00\x04\x00\x00\x00\x01\x00\x00\x07\xdc\x00\x00\x00\x00"))
    elif kind == "exif-orientation-9":
        jpeg_with_exif(path, tiff_exif(b"\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00\x09\x00\x00\x00\x00\x00\x00"))
    elif kind == "icc-garbage":
        Image.fromarray(np.full((64, 64), 128, np.uint8)).save(path, "PNG", icc_profile=b"not a profile" * 20)
    elif kind == "fits-unparsable-card":
        fits_cards(path, PLANE_CARDS + ["DATE-OBS= '2012-06-06T01:00:00"], bytes(8192))
    elif kind == "fits-naxis-text":
        fits_cards(path, PLANE_CARDS[:3] + ["NAXIS1  = 'sixty-four'", PLANE_CARDS[4]], bytes(8192))
    elif kind == "fits-bitpix-7":
        fits_cards(path, [PLANE_CARDS[0], "BITPIX  =                    7"] + PLANE_CARDS[2:], bytes(8192))
    elif kind == "fits-negative-axis":
        fits_cards(path, PLANE_CARDS[:3] + ["NAXIS1  =                  -64", PLANE_CARDS[4]])
    elif kind == "fits-0x0":
        fits_cards(path, PLANE_CARDS[:3] + ["NAXIS1  =                    0", "NAXIS2  =                    0"])
    elif kind == "fits-all-nan":
        fits_plane(path, np.full((400, 400), np.nan))
    elif kind == "fits-inf":
        fits_plane(path, np.where(np.hypot(*(GRID - 200)) < 150, np.inf, 1.0))
    elif kind == "fits-negative":
        fits_plane(path, np.where(np.hypot(*(GRID - 200)) < 150, -100.0, -5000.0))
    elif kind == "fits-huge-values":
        fits_plane(path, np.where(np.hypot(*(GRID - 200)) < 150, 3e38, -3e38))
    elif kind == "gradient":
        png(path, GRID[1] * 255 // 400)
    elif kind == "checkerboard":
        png(path, GRID.sum(0) % 2 * 255)
    elif kind == "single-pixel":
        plane = np.zeros((400, 400), np.uint8)
        plane[200, 200] = 255
        png(path, plane)
    elif kind == "disc-at-corner":
        disc_png(path, (400, 400), (0, 0), 150)
    elif kind == "noise":
        png(path, np.random.default_rng(1).integers(0, 256, (400, 400)))
    elif kind == "strip":
        png(path, np.full((1, 4000), 200))
    elif kind == "ring":
        distance = np.hypot(*(GRID - 200))
        png(path, ((distance < 150) & (distance > 140)) * 250)
    else:
        raise AssertionError(kind)
    return path


# What the one line says for each kind (a part of it; "": any refusal of such pixels will do).
HOSTILE = {
    "fifo": "a FIFO", "folder": "a folder", "device": "a device",
    "exif-unicode-digits": "bad camera time", "exif-year-9999": "bad camera time",
    "exif-year-1": "bad camera time", "exif-offset-out-of-range": "bad time offset '+99:99'",
    "exif-truncated-ifd": "its EXIF is malformed", "exif-pointer-beyond": "its EXIF is malformed",
    "exif-tag-beyond": "its EXIF is malformed (Truncated File Read)",
    "exif-date-as-number": "bad camera time '2012'", "exif-orientation-9": "bad Orientation 9",
    "icc-garbage": "its ICC profile cannot be used", "fits-unparsable-card": "Unparsable card (DATE-OBS)",
    "fits-naxis-text": "not a readable FITS file", "fits-bitpix-7": "bad BITPIX 7",
    "fits-negative-axis": "not a readable FITS file", "fits-0x0": "the image is empty (0 x 0 pixels)",
    "fits-all-nan": "no Sun", "fits-inf": "", "fits-negative": "", "fits-huge-values": "",
    "gradient": "no Sun in the frame: the bright part is not a disc", "checkerboard": "burnt out",
    "single-pixel": "no Sun", "disc-at-corner": "less than half", "noise": "no Sun",
    "strip": "too small", "ring": "no limb found",
}


@pytest.fixture(scope="module")
def good(tmp_path_factory):
    """Two small pictures that are measured."""
    return small_pictures(tmp_path_factory.mktemp("good"), [0, 10])


def name_of(kind):
    """Returns the file name a hostile kind is written under."""
    return kind + (".fits" if kind.startswith("fits") else ".jpg" if "exif" in kind else ".png")


def problems(kind, hostile, good, output, run_result):
    """Returns what is wrong with one run of a good, the hostile and a good
    picture: the exit code, the lines on standard error, the rows kept."""
    code, out, err = run_result
    found = []
    if code != 1 or out != b"":
        found.append("exit code %d" % code)
    if len(err.splitlines()) != 1 or "Traceback" in err:
        found.append("%d lines" % len(err.splitlines()))
    if not err.startswith("transit-kit: error: %s: " % hostile) or HOSTILE[kind] not in err:
        found.append("the line does not name the file or say %r" % HOSTILE[kind])
    if not os.path.exists(output) or [r["file"] for r in rows_of(output)] != good:
        found.append("the good rows are lost")
    return ["%s: %s: %s" % (kind, ", ".join(found), err.strip())] if found else []


def test_each_hostile_file_is_one_line_and_the_good_pictures_keep_their_rows(program, tmp_path, good):
    # Each kind in a run of its own, the runs side by side.
    cases = []
    for kind in sorted(HOSTILE):
        folder = tmp_path / kind
        folder.mkdir()
        cases.append((kind, make(kind, folder / name_of(kind)), folder / "rows.csv"))
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
        results = list(pool.map(lambda case: run(program, "measure", good[0], case[1], good[1], *SITE,
                                                 "-o", case[2]), cases))
    wrong = sum((problems(kind, hostile, good, output, result)
                 for (kind, hostile, output), result in zip(cases, results)), [])
    assert wrong == [], "\n".join(wrong)


def test_many_hostile_files_in_one_run(program, tmp_path, good):
    hostile = [make(kind, tmp_path / name_of(kind)) for kind in sorted(HOSTILE)]
    output = tmp_path / "rows.csv"
    code, out, err = run(program, "measure", good[0], *hostile, good[1], *SITE, "-o", output)
    assert code == 1 and out == b""
    assert [line.split(": ")[2] for line in err.splitlines()] == [str(h) for h in hostile]
    assert [r["file"] for r in rows_of(output)] == good


def test_a_file_name_that_is_not_utf8_is_kept_as_its_bytes(program, tmp_path, good):
    # A Latin-1 name, as an old camera card or a copy from Windows leaves it.
    folder = os.fsencode(str(tmp_path))
    name = folder + b"/soleil-\xe9t\xe9.fits"
    with open(good[0], "rb") as source, open(name, "wb") as target:
        target.write(source.read())
    output = tmp_path / "rows.csv"
    code, _, err = run(program, "measure", name, good[1], *SITE, "-o", output)
    assert code == 0, err
    files = [os.fsencode(r["file"]) for r in rows_of(output)]
    assert files == [name, os.fsencode(good[1])]
    # And on standard output the same bytes.
    code, out, err = run(program, "measure", name, *SITE)
    assert code == 0 and name in out, err


def test_a_run_that_measures_nothing_leaves_the_old_file(program, tmp_path, good):
    output = tmp_path / "rows.csv"
    output.write_text("the rows of an earlier run\n")
    dark = tmp_path / "dark.png"
    png(dark, np.zeros((100, 100)))
    code, _, err = run(program, "measure", dark, *SITE, "-o", output)
    assert code == 1 and "black" in err
    assert output.read_text() == "the rows of an earlier run\n"
    assert sorted(os.listdir(tmp_path)) == ["dark.png", "rows.csv"]
    code, _, err = run(program, "measure", dark, good[0], *SITE, "-o", output)
    assert code == 1 and [r["file"] for r in rows_of(output)] == [good[0]]


def test_a_picture_too_large_for_the_memory_is_its_own_failure(program, tmp_path, good):
    # 120 megapixels under a 600 MB cap: its decoding and fits run out of
    # memory, the small pictures beside it are measured.
    big = tmp_path / "big.png"
    disc_png(big, (12000, 10000), (6000, 5000), 3000)
    output = tmp_path / "rows.csv"
    code, _, err = run(program, "measure", good[0], big, good[1], *SITE, "-o", output, limit=600 << 20)
    assert code == 1 and err.splitlines() == ["transit-kit: error: %s: too little memory to measure it" % big], err
    assert [r["file"] for r in rows_of(output)] == good


@pytest.mark.parametrize("edge, ellipse", [
    (([150.0, 100, 50, 100, 135], [100.0, 150, 100, 50, 135]), (100.0, 100.0, 50.0, 0.0, 0.0)),   # a handful
    (([150.0, 100, 50, 100, 135, 65, 70, 130], [100.0, 150, 100, 50, 135, 65, 60, 70]), (float("nan"),) * 5),
    (([float("nan")] * 40, [float("nan")] * 40), (100.0, 100.0, 50.0, 0.0, 0.0)),
    ((list(range(40)), list(range(40))), (100.0, 100.0, 50.0, 0.0, 0.0)),       # a line, no ellipse
    (([150.0, 100, 50, 100] * 3, [100.0, 150, 100, 50] * 3), (float("inf"), 1.0, 50.0, 0.0, 0.0)),
])
@pytest.mark.parametrize("altitude", [None, -5.0, -0.5, 0.3, 1.0, 30.0])
def test_the_shape_of_an_odd_limb_is_refused_in_a_line(edge, ellipse, altitude):
    # The shape step on limbs that no picture should give: an ImageError, never another exception.
    import datetime as dt
    from transit_kit import ephemeris
    from transit_kit.measure import measure, refraction
    from transit_kit.errors import ImageError
    from transit_kit.measure.limb import Limb
    from transit_kit.measure.planet import Planet
    instant = dt.datetime(2012, 6, 6, 1, 0, tzinfo=dt.timezone.utc)
    limb = Limb(100.0, 100.0, 50.0, 0.1, 1.0, ellipse=ellipse, edge=tuple(np.array(v, dtype=float) for v in edge))
    planet = Planet(110.0, 90.0, 3.0)
    picture = measure.Measured("odd.png", instant, ephemeris.utc_time(instant), limb, planet, None, 0.2628)
    with pytest.raises(ImageError, match="no limb found that an ellipse fits"):
        measure.take_out(picture, 10.0, False, PERTH, refraction.Air(1010.0), altitude)
