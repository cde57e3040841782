#!/usr/bin/python3
"""Times the measurement of transit photographs: reading, limb and planet,
and `transit-kit measure` as a whole.

Makes a 24-megapixel JPEG (6000 x 4000, a Sun 3600 pixels wide with Venus)
and a 2-megapixel picture (1600 x 1200, a Sun 1100 pixels wide, as PNG and
as JPEG, with Venus and with Mercury), then times load_picture, fit_limb and
find_planet on each in a child process held to one core (taskset) with one
thread for the numerical libraries, then what measure does with the fits
before the position ("shape": refraction taken out for a Sun at 7 degrees
altitude, the ellipse fitted again; the ephemeris it needs is computed once
a call and not timed here), and the kit's start-up (the
interpreter with the measuring modules imported) for comparison. The best of the runs
counts; the first run, which builds the kit's tables, is shown apart.

Then the whole command: 100 two-megapixel pictures of Venus from Tromso on
6 June 2012, one every 1.5 minutes, made from the kit's own prediction with
image up at an unknown angle, measured with `--orient track`. It runs
`transit-kit measure` on one core on 10 of them (every tenth) and on all
100: the time a picture beyond the start-up is the difference over 90, and
the start-up is also timed directly, from the interpreter's start to the
first picture's measuring (the best of STARTS runs).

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
START_UP = "from transit_kit import cli; from transit_kit.measure import pictures, limb, planet"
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
    import datetime
    from transit_kit import ephemeris, frames, inputs
    from transit_kit.measure import measure, refraction, shape
    from transit_kit.measure.limb import fit_limb
    from transit_kit.measure.pictures import load_picture
    from transit_kit.measure.planet import find_planet
    site = inputs.parse_site("Tromso,69.649,18.956,20")
    instant = datetime.datetime(2012, 6, 6, 1, 30, tzinfo=datetime.timezone.utc)
    when = ephemeris.utc_time(instant)
    # The Sun's altitude and the zenith's angle, as measure computes them once a call for all pictures.
    views = frames.site_views("venus", site, when.reshape((1,)))
    altitude, vertical = float(views.altitudes[0]), float(views.zenith_angles[0])
    air = refraction.Air(refraction.standard_pressure(site.height))
    times = {}
    for path, radius in paths:
        laps = []
        for _ in range(runs + 1):
            start = time.perf_counter()
            picture = load_picture(path)
            loaded = time.perf_counter()
            limb = fit_limb(picture.pixels)
            fitted = time.perf_counter()
            planet = find_planet(picture.pixels, limb, radius)
            found = time.perf_counter()
            shape.take_out(measure.Measured(path, instant, when, limb, planet, None, 0.2628, vertical), 0.0,
                           False, site, air, altitude)
            laps.append((loaded - start, fitted - loaded, found - fitted, time.perf_counter() - found))
        times[path] = laps
    print(json.dumps(times))


TRACK_PICTURES = 100
STARTS = 10   # runs of the start-up alone, the best of which counts
TRACK_SITE = "Tromso,69.649,18.956,20"


def track_picture(task):
    """Writes the track picture of the index into the folder (a task for a
    pool of processes); returns its path and its UTC time HH:MM:SS."""
    import datetime
    import synthetic
    import test_measure
    from transit_kit import inputs
    index, folder = task
    instant = datetime.datetime(2012, 6, 6, 0, 30, tzinfo=datetime.timezone.utc) + datetime.timedelta(minutes=1.5 * index)
    position, ratio = test_measure.truth("venus", inputs.parse_site(TRACK_SITE), instant)
    sun = (805.4 + index % 7 * 0.3, 590.6, 550.3)
    planet = test_measure.pixel_of(position, sun[:2], sun[2], 123.4, False)
    array = synthetic.photograph(1600, 1200, sun, (*planet, ratio * sun[2]), blur=2.0, noise=0.01, seed=index)
    return synthetic.save(array, os.path.join(folder, "track-%03d.png" % index)), instant.strftime("%H:%M:%S")


# The launcher's work, then measure stopped at its first picture: prints the
# clock (time.time) then. Run with python3 -c, so that nothing else is imported.
UNTIL_FIRST = """import os, sys, time
sys.path.insert(0, %r)
from transit_kit import cli
from transit_kit.measure import measure
def first(*args, **options):
    print(time.time())
    sys.stdout.flush()
    os._exit(0)
measure.measure_one = first
sys.argv = ["transit-kit"] + sys.argv[1:]
cli.main()
"""


def whole_command(folder, core, runs):
    """Returns (seconds a picture beyond the start-up, the start-up measured
    directly from the process's launch to its first picture, the fixed
    cost of a call from the two runs: start-up, first use and the work
    after the pictures) of transit-kit measure with --orient track on the
    track pictures."""
    from concurrent.futures import ProcessPoolExecutor
    with ProcessPoolExecutor() as pool:
        made = list(pool.map(track_picture, [(i, folder) for i in range(TRACK_PICTURES)]))
    launcher = os.path.join(ROOT, "kit", "transit-kit")

    def arguments(chosen):
        """The measure command line of the chosen pictures."""
        return (["measure"] + [path for path, _ in chosen] + ["--body", "venus", "--site", TRACK_SITE,
                "--date", "2012-06-06", "--orient", "track", "-o", os.path.join(folder, "track.csv")] +
                sum((["--time", clock] for _, clock in chosen), []))

    def best(command):
        """The best wall time of the command on the core."""
        command, environment = one_core(core, command)
        laps = []
        for _ in range(runs):
            start = time.perf_counter()
            subprocess.run(command, env=environment, check=True, capture_output=True)
            laps.append(time.perf_counter() - start)
        return min(laps)
    few, every = best([sys.executable, launcher] + arguments(made[::10])), best([sys.executable, launcher] +
                                                                                  arguments(made))
    per_picture = (every - few) / (TRACK_PICTURES - len(made[::10]))
    command, environment = one_core(core, [sys.executable, "-c", UNTIL_FIRST % os.path.join(ROOT, "kit")] +
                                    arguments(made[:3]))
    # A run of a second: the shared machine's noise is taken out by more of them.
    laps = []
    for _ in range(STARTS):
        launched = time.time()
        first = float(subprocess.run(command, env=environment, check=True, capture_output=True,
                                     text=True).stdout.split()[-1])
        laps.append(first - launched)
    direct = min(laps)
    return per_picture, direct, few - len(made[::10]) * per_picture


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
        print("  %-20s %7s %7s %7s %7s %7s %9s" % ("picture", "read", "limb", "planet", "shape", "total",
                                                    "first run"))
        for name, _, _, _, _, _, what in PICTURES:
            laps = times[os.path.join(folder, name)]
            best = min(laps[1:], key=sum)
            print("  %-20s %7.3f %7.3f %7.3f %7.3f %7.3f %9.3f" % (what, *best, sum(best), sum(laps[0])))
        print("  kit start-up (python3 and %s): %.3f"
              % (START_UP.split(" import ")[1], start_up(options.core, options.runs)))
        print("  targets: 24 MP JPEG <= 2 s, 2 MP <= 0.3 s, each beyond the start-up")
        per_picture, direct, extrapolated = whole_command(folder, options.core, max(1, min(options.runs, 3)))
        print("transit-kit measure --orient track on %d two-megapixel pictures, one core, best of %d runs:"
              % (TRACK_PICTURES, max(1, min(options.runs, 3))))
        print("  a picture beyond the start-up: %.3f s (target 0.15)" % per_picture)
        print("  start-up, from the launch to the first picture: %.3f s, best of %d (target 0.5)" % (direct, STARTS))
        print("  the fixed cost of a call (start-up, first use, the work after the pictures), from 10 and 100 "
              "pictures: %.3f s" % extrapolated)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
