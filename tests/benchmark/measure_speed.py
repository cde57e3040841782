#!/usr/bin/python3
"""Times the measurement of transit photographs: reading, limb and planet.

Makes a 24-megapixel JPEG (6000 x 4000, a Sun 3600 pixels wide with Venus)
and a 2-megapixel picture (1600 x 1200, a Sun 1100 pixels wide, as PNG and
as JPEG, with Venus and with Mercury), then times load_picture, fit_limb and
find_planet on each in a child process held to one core (taskset) with one
thread for the numerical libraries, and the kit's start-up (the interpreter
with the measuring modules imported) for comparison. The best of the runs
counts; the first run, which builds the kit's tables, is shown apart.

Examples:

    tests/benchmark/measure_speed.py
    tests/benchmark/measure_speed.py --runs 3 --core 2
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "kit"))
sys.path.insert(0, os.path.join(ROOT, "tests", "kit"))

THREADS = ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS", "NUMEXPR_NUM_THREADS")
START_UP = "from transit_kit import cli, pictures, limb, planet"
# (file, width, height, Sun (x, y, r), planet radius, format, what)
PICTURES = [
    ("venus-24mp.jpg", 6000, 4000, (3010.3, 1985.7, 1800.2), 55.0, "jpeg", "24 MP JPEG, Venus"),
    ("venus-2mp.png", 1600, 1200, (805.4, 590.6, 550.3), 16.9, "png", "2 MP PNG, Venus"),
    ("venus-2mp.jpg", 1600, 1200, (805.4, 590.6, 550.3), 16.9, "jpeg", "2 MP JPEG, Venus"),
    ("mercury-2mp.png", 1600, 1200, (805.4, 590.6, 550.3), 3.1, "png", "2 MP PNG, Mercury"),
]


def make_pictures(folder):
    """Writes the synthetic photographs into the folder."""
    import synthetic
    for name, width, height, sun, radius, form, _ in PICTURES:
        planet = (sun[0] + 0.4 * sun[2], sun[1] - 0.3 * sun[2], radius)
        spot = (sun[0] - 0.3 * sun[2], sun[1] + 0.2 * sun[2], 0.01 * sun[2], 0.02 * sun[2])
        # 8-bit pictures are sRGB, as a camera writes them.
        array = synthetic.photograph(width, height, sun, planet, blur=2.0, noise=0.01, colour=form == "jpeg",
                                     spots=[spot], tone="srgb")
        synthetic.save(array, os.path.join(folder, name), form, quality=92)


def child(paths, runs):
    """Times each picture in this process; prints a JSON line of seconds."""
    from transit_kit.limb import fit_limb
    from transit_kit.pictures import load_picture
    from transit_kit.planet import find_planet
    times = {}
    for path, radius in paths:
        laps = []
        for _ in range(runs + 1):
            start = time.perf_counter()
            picture = load_picture(path)
            loaded = time.perf_counter()
            limb = fit_limb(picture.pixels)
            fitted = time.perf_counter()
            find_planet(picture.pixels, limb, radius)
            laps.append((loaded - start, fitted - loaded, time.perf_counter() - fitted))
        times[path] = laps
    print(json.dumps(times))


def one_core(core, command):
    """Returns the command held to one core, with one thread for the libraries."""
    environment = dict(os.environ, **{name: "1" for name in THREADS})
    prefix = ["taskset", "-c", str(core)] if shutil.which("taskset") else []
    return prefix + command, environment


def start_up(core, runs):
    """Returns the best time of the interpreter importing the measuring modules."""
    command, environment = one_core(core, [sys.executable, "-c", "import sys; sys.path.insert(0, %r); %s"
                                           % (os.path.join(ROOT, "kit"), START_UP)])
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, env=environment, check=True)
        best = min(best, time.perf_counter() - start)
    return best


def main(args=None):
    """Makes the pictures, times them on one core and prints the figures."""
    parser = argparse.ArgumentParser(description="Times reading and measuring transit photographs on one core.")
    parser.add_argument("--runs", type=int, default=5, help="timed runs of each picture (default 5)")
    parser.add_argument("--core", type=int, default=0, help="the core to run on (default 0)")
    parser.add_argument("--child", nargs="+", help=argparse.SUPPRESS)
    options = parser.parse_args(args)
    if options.child:
        child([(options.child[i], float(options.child[i + 1])) for i in range(0, len(options.child), 2)],
              options.runs)
        return 0
    folder = tempfile.mkdtemp(prefix="measure-speed-")
    try:
        make_pictures(folder)
        listed = []
        for name, _, _, _, radius, _, _ in PICTURES:
            listed += [os.path.join(folder, name), str(radius)]
        command, environment = one_core(options.core, [sys.executable, os.path.abspath(__file__),
                                                       "--runs", str(options.runs), "--child"] + listed)
        times = json.loads(subprocess.run(command, env=environment, check=True, capture_output=True,
                                          text=True).stdout.splitlines()[-1])
        print("transit-kit measure, one core (%s), best of %d runs, seconds:" % (
            "taskset -c %d" % options.core if command[0] == "taskset" else "no taskset", options.runs))
        print("  %-20s %7s %7s %7s %7s %9s" % ("picture", "read", "limb", "planet", "total", "first run"))
        for name, _, _, _, _, _, what in PICTURES:
            laps = times[os.path.join(folder, name)]
            best = min(laps[1:], key=sum)
            print("  %-20s %7.3f %7.3f %7.3f %7.3f %9.3f" % (what, best[0], best[1], best[2], sum(best), sum(laps[0])))
        print("  kit start-up (python3 and %s): %.3f"
              % (START_UP.split(" import ")[1], start_up(options.core, options.runs)))
        print("  targets: 24 MP JPEG <= 2 s, 2 MP <= 0.3 s, each beyond the start-up")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
