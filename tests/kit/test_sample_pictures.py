"""The sample pictures of the README's tour: its commands run as written, and
what they measure against the prediction the pictures were made from."""

import csv
import datetime
import glob
import json
import os
import shlex
import subprocess
import sys

import pytest
from PIL import Image

from conftest import ROOT
from transit_kit import cli, constants, inputs, predict, runner, summary

PICTURES = os.path.join(ROOT, "examples", "pictures")
MAKER = os.path.join(ROOT, "tools", "make_pictures.py")
AU_EARTH_RADII = constants.AU_KM / constants.EARTH_RADIUS_KM


def tour_commands():
    """The transit-kit commands of the README's tour from photographs, each
    as its words, continuation lines joined."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as handle:
        text = handle.read()
    start = text.index("From photographs:")
    block = text[start:text.index("What each school should find", start)]
    lines = [line.strip() for line in block.splitlines() if line.startswith("    ")]
    joined = " ".join(lines).replace("\\ ", " ")
    return [shlex.split("transit-kit " + part.strip()) for part in joined.split("transit-kit ")[1:]]


def run_tour(folder, program, pictures=None, measuring=()):
    """Runs the tour's commands in the folder (examples/ there pointing at the
    repository's, or `pictures` in place of examples/pictures, measured with
    the further options `measuring`); returns the exit codes."""
    os.symlink(os.path.join(ROOT, "examples"), os.path.join(folder, "examples"))
    here, path = os.getcwd(), os.environ.get("PATH", "")
    os.chdir(folder)
    os.environ["PATH"] = os.path.dirname(program) + os.pathsep + path
    codes = []
    try:
        for words in tour_commands():
            if pictures:
                words = [w.replace("examples/pictures", pictures) for w in words]
            # as the shell expands a pattern: the matches in order, else the word
            words = [match for word in words for match in (sorted(glob.glob(word)) or [word])]
            if words[1] == "measure":
                words += list(measuring)
            codes.append(cli.main(words[1:]))
    finally:
        os.chdir(here)
        os.environ["PATH"] = path
    return codes


def measured_against_predicted(folder):
    """Returns [(file, measured (x, y), predicted (x, y))] of both sites' rows."""
    found = []
    for name in ("tromso.csv", "perth.csv"):
        with open(os.path.join(folder, name), newline="") as handle:
            rows = list(csv.DictReader(handle))
        for row in rows:
            site = inputs.parse_site(",".join(row[c] for c in ("site", "latitude", "longitude", "height")))
            clock = row["time"].split(".")[0]
            truth = predict.predictions("venus", row["date"], [site], [clock])[0]
            found.append((row["file"], (float(row["x"]), float(row["y"])), (truth.x, truth.y)))
    return found


def program_au(program, path):
    run = runner.run_file(program, str(path))
    assert not run.refused and run.fault is None
    return summary.statistics([float(m.results["au"]) for m in run.measurements])[0], len(run.measurements)


@pytest.fixture(scope="module")
def tour(tmp_path_factory, program):
    folder = tmp_path_factory.mktemp("tour")
    return folder, run_tour(str(folder), program)


def test_the_tour_runs_as_written(tour, program):
    folder, codes = tour
    assert [words[:2] for words in tour_commands()] == [["transit-kit", "measure"], ["transit-kit", "measure"],
                                                       ["transit-kit", "answers"], ["transit-kit", "summary"],
                                                       ["transit-kit", "campaign"]]
    assert codes == [0, 0, 0, 0, 0]
    assert sorted(os.listdir(folder / "checks")) == ["tromso-%d.png" % n for n in (1, 2, 3, 4)]
    # East and north the right way round, near the prediction.
    for name, got, want in measured_against_predicted(folder):
        assert got == pytest.approx(want, abs=0.012), name
    assert program_au(program, folder / "pictures.txt")[1] == 4


def test_the_tour_measures_the_predicted_positions_and_the_au(tour, program):
    # The tone curve and the air (Saemundsson's in the pictures, Bennett's
    # taken out) undone: within 0.0004 solar radii, the AU within 0.3 %.
    folder, _ = tour
    for name, got, want in measured_against_predicted(folder):
        assert got == pytest.approx(want, abs=0.0004), name
    au, _ = program_au(program, folder / "pictures.txt")
    assert au == pytest.approx(AU_EARTH_RADII, rel=0.003)
    # The two schools' campaign: both values, each with its error, the
    # corrected one covering the true AU.
    with open(folder / "schools" / "summary.json") as handle:
        record = json.load(handle)
    assert record["sites"] == 2 and record["pairs"] == 1
    assert abs(record["au_re_method_corrected"] - AU_EARTH_RADII) < 2 * record["au_re_method_corrected_standard_error"]
    assert record["au_re_standard_error"] > 0


def test_without_air_and_tone_curve_the_tour_gives_the_au(tmp_path, program):
    # The same pictures with round discs and linear pixels, measured as such:
    # the generator's geometry, times and turns, apart from what measure undoes.
    plain = tmp_path / "plain"
    subprocess.run([sys.executable, MAKER, "-o", str(plain), "--airless", "--linear"], check=True,
                   capture_output=True)
    folder = tmp_path / "tour"
    folder.mkdir()
    assert run_tour(str(folder), program, str(plain), ["--pressure", "0", "--tone", "linear"]) == [0, 0, 0, 0, 0]
    errors = [max(abs(g - w) for g, w in zip(got, want)) for _, got, want in measured_against_predicted(folder)]
    assert len(errors) == 8 and max(errors) < 0.001
    au, count = program_au(program, folder / "pictures.txt")
    assert count == 4 and au == pytest.approx(AU_EARTH_RADII, rel=0.01)


@pytest.mark.parametrize("stem, offset, has_offset", [("tromso", 2, True), ("perth", 8, False)])
def test_the_pictures_are_as_the_tour_says(stem, offset, has_offset):
    names = sorted(n for n in os.listdir(PICTURES) if n.startswith(stem + "-"))
    assert names == ["%s-%d.jpg" % (stem, n) for n in (1, 2, 3, 4)]
    for number, name in enumerate(names):
        with Image.open(os.path.join(PICTURES, name)) as image:
            assert (image.format, image.mode, image.size) == ("JPEG", "RGB", (800, 680))
            exif = image.getexif().get_ifd(0x8769)
        # The camera's clock: UTC + offset, 20 minutes apart from 01:00 UTC
        # (Perth a second later), with its offset written only in Tromso.
        utc = datetime.datetime(2012, 6, 6, 1, 0, 1 if stem == "perth" else 0) + datetime.timedelta(minutes=20 * number)
        assert exif[36867] == (utc + datetime.timedelta(hours=offset)).strftime("%Y:%m:%d %H:%M:%S")
        assert exif.get(36881) == ("+%02d:00" % offset if has_offset else None)
    total = sum(os.path.getsize(os.path.join(PICTURES, n)) for n in os.listdir(PICTURES))
    assert total < 600_000
