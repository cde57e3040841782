"""Hostile files through the command line: each is refused with one line
naming it, under a 2 GB address-space cap and a timeout, never as a fault of
the kit (exit 3) nor a hang; the good pictures of the same run keep their
rows in the -o file. The same for hostile tables (positions and timings
files) through answers --positions, campaign and timings."""

import concurrent.futures
import csv
import json
import os
import resource
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
from astropy.io import fits
from PIL import Image

import synthetic
from conftest import LAUNCHER, ROOT
from test_measure import PERTH, SITE, small_pictures

CAP = 2 << 30          # bytes of address space
TIMEOUT = 120          # seconds for a whole run


def capped(limit):
    """Returns the preexec_fn that caps the child's address space (none
    for a limit of None)."""
    def apply():
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return apply


def sanitized(program):
    """Returns whether the program is built with AddressSanitizer, whose
    shadow memory reserves far more address space than any cap: the kit's
    own memory is capped through the other builds."""
    with open(program, "rb") as handle:
        return b"__asan_init" in handle.read()


def run(program, *args, limit=None, stdin=None):
    """Runs transit-kit in a child process under the cap and TIMEOUT (a
    hang fails the test, never holds it); returns (code, stdout, stderr).
    The cap is CAP unless limit is given; a run that may start a sanitized
    program takes no default cap."""
    env = dict(os.environ, TRANSIT_PROGRAM=program, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    done = subprocess.run([sys.executable, LAUNCHER] + [os.fsdecode(a) for a in args], capture_output=True,
                          timeout=TIMEOUT, preexec_fn=capped(limit or (None if sanitized(program) else CAP)), env=env,
                          stdin=stdin)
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
    from transit_kit.measure import measure, refraction, shape
    from transit_kit.errors import ImageError
    from transit_kit.measure.limb import Limb
    from transit_kit.measure.planet import Planet
    instant = dt.datetime(2012, 6, 6, 1, 0, tzinfo=dt.timezone.utc)
    limb = Limb(100.0, 100.0, 50.0, 0.1, 1.0, ellipse=ellipse, edge=tuple(np.array(v, dtype=float) for v in edge))
    planet = Planet(110.0, 90.0, 3.0)
    picture = measure.Measured("odd.png", instant, ephemeris.utc_time(instant), limb, planet, None, 0.2628)
    with pytest.raises(ImageError, match="no limb found that an ellipse fits"):
        shape.take_out(picture, 10.0, False, PERTH, refraction.Air(1010.0), altitude)


# Hostile tables. The positions: two sites at two common moments; the
# timings: twelve made-up sites. Each kind changes its third line (the
# second row) or the header, or puts something else in the file's place.
POSITIONS = ("site,latitude,longitude,height,time,x,y\n"
             "Tromso,69.649,18.956,20,01:00:00,-0.018,0.578\nPerth,-31.952,115.861,30,01:00:00,-0.008,0.616\n"
             "Tromso,69.649,18.956,20,02:00:00,-0.263,0.514\nPerth,-31.952,115.861,30,02:00:00,-0.258,0.554\n")
DATES = {"positions": ["--date", "2012-06-06"], "timings": ["--date", "2012-06-05"]}


@pytest.fixture(scope="module")
def timings_text(tmp_path_factory):
    """A good timings file's text: twelve made-up sites, one to four contacts each."""
    sys.path.insert(0, os.path.join(ROOT, "tools"))
    import make_timings
    from transit_kit.timings import contacts
    rows, _ = make_timings.make(12, 3, transit=contacts.prepare("venus", "2012-06-05"))
    path = tmp_path_factory.mktemp("timings") / "timings.csv"
    make_timings.write(str(path), rows)
    return path.read_text()


def edited(text, kind):
    """Returns the table's text made hostile in the kind's way (bytes for
    a Latin-1 name)."""
    lines = text.splitlines(True)
    header, second = lines[0].rstrip("\n").split(","), lines[2].rstrip("\n").split(",")
    if kind == "long line":
        return "".join(lines[:2]) + "x," * 10_000_000 + "\n" + "".join(lines[2:])
    if kind == "duplicate column":
        # A second time column, 30 s later, that nothing may read silently.
        later = [row.rstrip("\n") + ",23:59:30\n" for row in lines[1:]]
        return lines[0].rstrip("\n") + ",Time\n" + "".join(later)
    if kind == "two places":
        moved = [second[0], "%.3f" % (float(second[1]) + 0.001)] + second[2:]
        return "".join(lines[:3]) + ",".join(moved) + "\n" + "".join(lines[3:])
    if kind == "nul":
        return "".join(lines[:2]) + lines[2].replace(",", ",\0", 1) + "".join(lines[3:])
    if kind == "latin-1":
        # The second row's site renamed wherever it is named.
        return text.replace(second[0] + ",", "Sa\u00f4ne-\u00e9t\u00e9,").encode("latin-1")
    name = {"big cell": "S" * 200_000, "form feed": "Le\x0cHavre", "line separator": "Le\u2028Havre"}[kind]
    return "".join(lines[:2] + [",".join([name] + second[1:]) + "\n"] + lines[3:])


def hostile_table(kind, text, path):
    """Writes (or links, or makes) the hostile table of the kind at path; returns it."""
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "folder":
        os.mkdir(path)
    elif kind == "link to /dev/zero":
        os.symlink("/dev/zero", path)
    elif kind == "300 MB":
        with open(path, "w") as handle:
            handle.write(text)
            handle.truncate(300 << 20)
    else:
        content = edited(text, kind)
        path.write_bytes(content if isinstance(content, bytes) else content.encode("utf-8"))
    return path


# What the one line says of each kind (FILE: the file's name), positions
# first, then timings where it differs.
TABLES = {
    "fifo": "FILE is not positions: it is a FIFO (named pipe); not opened",
    "folder": "FILE is not positions: it is a folder; not opened",
    "link to /dev/zero": "FILE is not positions: it is a device; not opened",
    "300 MB": "FILE is not positions: it is larger than 256 MB",
    "long line": "FILE is not positions: line 3: a line of 20000001 characters, longer than 1 MB",
    "big cell": "FILE is not positions: line 3: field larger than field limit (131072)",
    "nul": "FILE is not positions: it is not a text file",
    "form feed": "FILE line 3: site name 'Le\\x0cHavre' holds U+000C, which breaks a line",
    "line separator": "FILE line 3: site name 'Le\\u2028Havre' holds U+2028, which breaks a line",
    "duplicate column": "FILE is not positions: its column time is given twice (columns 5 and 8)",
    "two places": "has other coordinates in FILE line 4",
}
TIMINGS = {
    "fifo": "FILE: a FIFO (named pipe), not a file of timings; not opened",
    "folder": "FILE: a folder, not a file of timings; not opened",
    "link to /dev/zero": "FILE: a device, not a file of timings; not opened",
    "300 MB": "FILE: it is larger than 256 MB, more than a timings file holds",
    "long line": "FILE line 3: a line of 20000001 characters, longer than 1 MB",
    "big cell": "FILE line 3: not CSV: field larger than field limit (131072)",
    "nul": "FILE: the file is not a text file",
    "duplicate column": "FILE line 1: column time is given twice (columns 6 and 8)",
}
COMMANDS = {
    "answers": lambda path, program: ["answers", "--body", "venus", *DATES["positions"], "--positions", path],
    "campaign": lambda path, program: ["campaign", path, "--body", "venus", *DATES["positions"], "--program", program,
                                       "-o", path.parent / "out"],
    "timings": lambda path, program: ["timings", path, "--body", "venus", *DATES["timings"], "-o",
                                      path.parent / "out"],
}


def table_problems(case, result, expected):
    """Returns what is wrong with a run refused: not exit 2 with nothing on
    standard output, not one line on standard error saying the expected,
    a traceback, a warning or a nan, or an output folder left."""
    code, out, err = result
    found = []
    if code != 2 or out != b"":
        found.append("exit code %d" % code)
    if len(err.splitlines()) != 1 or "Traceback" in err or "Warning" in err or "nan" in err:
        found.append("%d lines" % len(err.splitlines()))
    if expected not in err:
        found.append("not %r" % expected)
    return ["%s: %s: %s" % (case, ", ".join(found), err.strip()[:300])] if found else []


def test_each_hostile_table_is_refused_in_one_line_by_every_reader(program, tmp_path, timings_text):
    cases = []
    for command in COMMANDS:
        for kind, expected in TABLES.items():
            folder = tmp_path / ("%s-%s" % (command, kind.replace(" ", "-").replace("/", "")))
            folder.mkdir()
            text = timings_text if command == "timings" else POSITIONS
            path = hostile_table(kind, text, folder / "table.csv")
            if command == "timings":
                expected = TIMINGS.get(kind, expected)
            cases.append(("%s, %s" % (command, kind), COMMANDS[command](path, program),
                          expected.replace("FILE", str(path))))
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
        results = list(pool.map(lambda case: run(program, *case[1]), cases))
    wrong = sum((table_problems(case, result, expected) for (case, _, expected), result in zip(cases, results)), [])
    assert wrong == [], "\n".join(wrong)
    assert not any((tmp_path / folder / "out").exists() for folder in os.listdir(tmp_path))


@pytest.mark.parametrize("value, taken", [("1e-300", False), ("1e-9", False), ("0.0009", False),
                                          ("0.001", True), ("3600", True), ("3600.5", False), ("1e308", False)])
def test_an_uncertainty_at_its_extremes_is_fitted_or_refused_by_name(program, tmp_path, timings_text, value, taken):
    lines = timings_text.splitlines(True)
    # The second row's uncertainty, or every row's when it is taken.
    rows = [line.rsplit(",", 1)[0] + "," + value + "\n" if number == 2 or taken else line
            for number, line in enumerate(lines)]
    path = tmp_path / "timings.csv"
    path.write_text("".join(rows))
    code, out, err = run(program, *COMMANDS["timings"](path, program))
    if taken:
        assert code == 0 and err == "" and b"nan" not in out, err
        assert b"astronomical unit: 23" in out
    else:
        assert code == 2 and out == b"" and err == (
            "transit-kit: error: %s line 3: uncertainty_s %s is outside 0.001 to 3600 seconds: no clock times a "
            "contact closer than a millisecond, and a timing uncertain by more than an hour says nothing of the "
            "parallax\n" % (path, value))


def test_a_latin1_name_is_read_as_windows_1252_through_to_every_writer(program, tmp_path, timings_text):
    # A site name an old spreadsheet saved in Latin-1: one note, the name
    # spelt right in every file written, never a fault.
    name = "Sa\u00f4ne-\u00e9t\u00e9"
    for command, text in (("campaign", POSITIONS), ("timings", timings_text), ("answers", POSITIONS)):
        folder = tmp_path / command
        folder.mkdir()
        path = hostile_table("latin-1", text, folder / "table.csv")
        code, out, err = run(program, *COMMANDS[command](path, program))
        note = ("transit-kit: note: %s is not all UTF-8: the bytes that are not were read as Windows-1252" % path)
        assert code == 0 and err.splitlines()[0] == note, err
        assert "Traceback" not in err and "Warning" not in err and "nan" not in err
        if command == "answers":
            assert "site 2, %s: geocentric distance" % name in err
            continue
        written = {entry: (folder / "out" / entry).read_text(encoding="utf-8")
                   for entry in os.listdir(folder / "out") if entry.endswith((".csv", ".txt", ".html", ".json"))}
        assert name in written["results.csv"] and json.loads(written["summary.json"])
        # (The page's figures are base64, where any three letters occur.)
        assert "report.html" in written and all("nan" not in text for entry, text in written.items()
                                                if not entry.endswith(".html"))


@pytest.mark.parametrize("height, time, x, expected", [
    ("1e-300", "01:00:00", "-0.018", (1e-300, 3600.0, -0.018)),
    ("-1000", "01:00:59." + "9" * 3000, "-0.018", (-1000.0, 3660.0, -0.018)),
    ("20", "01:00:00." + "0" * 3000 + "1", "-0.018" + "0" * 3000 + "1", (20.0, 3600.0, -0.018)),
    ("1e400", "01:00:00", "-0.018", "line 2: bad height of Tromso '1e400': not a finite number"),
    ("100000.5", "01:00:00", "-0.018", "(height 100000.5 of Tromso is not metres above the WGS84 ellipsoid"),
    ("20", "01:00:60." + "0" * 3000, "-0.018", "line 2: bad time '01:00:60.000"),
    ("20", "01:00:00", "1e-400", (20.0, 3600.0, 0.0)),
], ids=["height 1e-300", "59.99...9 s", "long decimals", "height 1e400", "height 100000.5", "60.00...0 s",
        "x 1e-400"])
def test_numbers_at_their_extremes_are_read_or_refused_by_name(tmp_path, height, time, x, expected):
    from transit_kit import picture_rows
    from transit_kit.errors import UserError
    path = tmp_path / "positions.csv"
    path.write_text(POSITIONS.replace("Tromso,69.649,18.956,20,01:00:00,-0.018,",
                                      "Tromso,69.649,18.956,%s,%s,%s," % (height, time, x), 1))
    if isinstance(expected, str):
        with pytest.raises(UserError) as refused:
            picture_rows.records(str(path))
        assert expected in str(refused.value) and str(path) in str(refused.value)
    else:
        first = picture_rows.records(str(path))[0]
        assert (first.site.height, first.seconds, first.x, first.y) == expected + (0.578,)
