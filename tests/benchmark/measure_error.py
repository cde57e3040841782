#!/usr/bin/python3
"""Whether measure's position_error is honest: over many pictures made
independently of the kit's generator (tests/kit/test_measure_independent.py:
Saemundsson's air, other laws of limb darkening), the error each position
really has over the one stated.

The pictures run over Suns 200 to 900 px in radius, noise of 0.3 to 3 % at
the disc's centre, blur of 0.8 to 3 px, Venus from Perth in 2012 and
Mercury from Montreal in 2019, four laws of limb darkening, sRGB PNG and
JPEG, a phone's colour JPEG and linear 16-bit PNG. For x and for y of each measured picture z =
(measured - true) / position_error; it prints the rms of z (honest: 0.5 to
1.3), the share within 1, 2 and 3 (0.68, 0.95, 0.997 for a normal error;
at least 0.99 within 3 is asked), the largest |z| and the pictures that
could not be measured, overall and by body, by size and by format.

    tests/benchmark/measure_error.py                 # 400 pictures
    tests/benchmark/measure_error.py --pictures 60 --jobs 8 --first 5000
"""

import argparse
import collections
import contextlib
import csv
import io
import multiprocessing
import os
import sys
import tempfile

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "kit"))
sys.path.insert(0, os.path.join(ROOT, "tests", "kit"))

RADII = (200, 300, 450, 650, 900)
NOISES = (0.003, 0.01, 0.03)
BLURS = (0.8, 1.5, 3.0)
LAW_NAMES = (None, "square root", "logarithmic", "fifth degree")
FORMS = ("png", "jpeg", "phone", "png16")
BODIES = ("venus", "mercury")


def case(seed):
    """Returns the picture's (body, radius, blur, noise, law, format, seed) drawn by the seed."""
    rng = np.random.default_rng(1000 + seed)
    return (BODIES[seed % 2], int(rng.choice(RADII)), float(rng.choice(BLURS)), float(rng.choice(NOISES)),
            LAW_NAMES[int(rng.integers(len(LAW_NAMES)))], str(rng.choice(FORMS)), seed)


def measure_case(arguments):
    """Returns (case, z of x, z of y, position_error) of one picture, or
    (case, the refusal) when measure gave no row."""
    import pathlib
    from test_measure_independent import error_picture
    from transit_kit import cli
    with tempfile.TemporaryDirectory() as folder:
        folder = pathlib.Path(folder)
        path, position, args = error_picture(folder, *arguments)
        err = io.StringIO()
        with contextlib.redirect_stderr(err), contextlib.redirect_stdout(io.StringIO()):
            cli.main(["measure", str(path), *args, "-o", str(folder / "rows.csv")])
        rows = list(csv.DictReader(open(folder / "rows.csv"))) if (folder / "rows.csv").exists() else []
    if not rows:
        return arguments, err.getvalue().strip().splitlines()[-1:]
    error = float(rows[0]["position_error"])
    return (arguments, (float(rows[0]["x"]) - position[0]) / error, (float(rows[0]["y"]) - position[1]) / error,
            error)


def figures(name, results):
    """Prints one line of figures for the measured results."""
    z = np.array([r[1:3] for r in results if len(r) == 4]).ravel()
    refused = sum(len(r) == 2 for r in results)
    if not len(z):
        print("%-14s no picture measured, %d refused" % (name, refused))
        return
    a = np.abs(z)
    errors = [r[3] for r in results if len(r) == 4]
    print("%-14s %4d pictures  rms z %.2f  within 1: %.2f  2: %.2f  3: %.3f  largest |z| %.1f  "
          "error %.1e-%.1e  refused %d" % (name, len(z) // 2, np.sqrt(np.mean(z * z)), np.mean(a < 1), np.mean(a < 2),
                                          np.mean(a < 3), a.max(), min(errors), max(errors), refused))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pictures", type=int, default=400)
    parser.add_argument("--jobs", type=int, default=min(16, os.cpu_count() or 1))
    # The floor was chosen on the pictures of seeds 0 to 599: the check is on others.
    parser.add_argument("--first", type=int, default=1000, help="the first picture's seed")
    options = parser.parse_args()
    os.environ.setdefault("OMP_NUM_THREADS", "1")
    with multiprocessing.get_context("fork").Pool(options.jobs) as pool:
        results = pool.map(measure_case, [case(seed) for seed in range(options.first, options.first + options.pictures)])
    figures("all", results)
    for body in BODIES:
        figures(body, [r for r in results if r[0][0] == body])
    for radius in RADII:
        figures("radius %d" % radius, [r for r in results if r[0][1] == radius])
    for form in FORMS:
        figures(form, [r for r in results if r[0][5] == form])
    for noise in NOISES:
        figures("noise %g" % noise, [r for r in results if r[0][3] == noise])
    for blur in BLURS:
        figures("blur %g" % blur, [r for r in results if r[0][2] == blur])
    worst = sorted((r for r in results if len(r) == 4), key=lambda r: -max(abs(r[1]), abs(r[2])))[:5]
    for r in worst:
        print("worst: %s z %.1f %.1f error %.2e" % (r[0], r[1], r[2], r[3]))
    reasons = collections.Counter(r[1][0].split(": ", 3)[-1] if r[1] else "no line" for r in results if len(r) == 2)
    for reason, count in reasons.most_common():
        print("refused %d: %s" % (count, reason))


if __name__ == "__main__":
    main()
