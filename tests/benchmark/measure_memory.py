#!/usr/bin/python3
"""Measures the peak memory of `transit-kit measure` on large pictures.

Makes an 8000 x 8000 RGBA PNG (64 megapixels, 8 bits a band, sRGB), a
12000 x 12000 FITS (144 megapixels, 16 bits) and, the worst case under the
160 megapixel limit, a 12600 x 12600 RGBA PNG stored turned (EXIF
Orientation 6), each a Sun with Venus on it, and measures each with the whole command in a
child process of its own, with one thread for the numerical libraries; its
peak resident set size comes from resource.getrusage(RUSAGE_CHILDREN) in a
fresh process of this script that ran it and nothing else. The kit's start-up alone is
shown for comparison. Aim: under 1.5 GB for any picture under the limit.

Examples:

    tests/benchmark/measure_memory.py
    tests/benchmark/measure_memory.py --keep /tmp/large
"""

import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "kit"))
LAUNCHER = os.path.join(ROOT, "kit", "transit-kit")
THREADS = ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS", "NUMEXPR_NUM_THREADS")
SITE = ["--body", "venus", "--site", "Tromso,69.649,18.956,20", "--date", "2012-06-06", "--time", "01:00:00"]
# Venus's radius over the Sun's seen from Tromso then.
VENUS = 0.0302


def sun_plane(side, radius, bits):
    """Returns a square plane of a limb-darkened Sun with Venus, blurred
    edges by a smooth ramp (no sub-pixel truth needed here), as integers."""
    full = 255.0 if bits == 8 else 65535.0
    plane = np.empty((side, side), dtype=np.float32)
    centre = side / 2 + 0.3
    planet = (centre + 0.4 * radius, centre - 0.3 * radius, VENUS * radius)
    x = np.arange(side, dtype=np.float32)
    for top in range(0, side, 1000):   # in bands, to keep the temporaries small
        y = np.arange(top, min(top + 1000, side), dtype=np.float32)[:, None]
        rho = np.hypot(x[None, :] - centre, y - centre) / radius
        mu = np.sqrt(np.clip(1 - rho * rho, 0, None))
        light = np.clip((1 - rho) * radius / 2 + 0.5, 0, 1) * (0.4 + 0.6 * mu)
        d = np.hypot(x[None, :] - planet[0], y - planet[1]) - planet[2]
        light *= np.clip(d / 2 + 0.5, 0, 1)
        plane[top:top + len(y)] = (0.02 + 0.78 * light) * full
    return plane


def make_pictures(folder):
    """Writes the three large pictures; returns [(path, what)]."""
    from astropy.io import fits
    made = [(rgba_png(folder, 8000, 3000, None), "8000 x 8000 RGBA PNG, 8 bits, sRGB")]
    path = os.path.join(folder, "venus-12000.fits")
    hdu = fits.PrimaryHDU(np.rint(sun_plane(12000, 5000, 16)).astype(np.uint16))
    hdu.writeto(path, overwrite=True)
    made.append((path, "12000 x 12000 FITS, 16 bits"))
    del hdu
    made.append((rgba_png(folder, 12600, 5200, 6), "12600 x 12600 RGBA PNG, Orientation 6"))
    return made


def rgba_png(folder, side, radius, orientation):
    """Writes a square RGBA PNG of the Sun, sRGB, orange, stored turned for
    the EXIF Orientation when given; returns its path."""
    import synthetic
    from PIL import Image
    path = os.path.join(folder, "venus-%d-rgba.png" % side)
    rgba = np.empty((side, side, 4), dtype=np.uint8)
    grey = sun_plane(side, radius, 8)
    for top in range(0, side, 1000):
        light = synthetic.encode(np.clip(grey[top:top + 1000] / 255.0, 0, 1), "srgb") * 255.0
        for band, tint in enumerate(synthetic.TINT):
            rgba[top:top + 1000, :, band] = np.rint(light * tint)
    rgba[:, :, 3] = 255
    del grey
    options = {}
    if orientation:
        rgba = np.ascontiguousarray(synthetic.stored(rgba, orientation))
        exif = Image.Exif()
        exif[synthetic.ORIENTATION] = orientation
        options["exif"] = exif.tobytes()
    Image.fromarray(rgba, "RGBA").save(path, compress_level=1, **options)
    return path


def peak_of(arguments):
    """Runs the command in a child process of a fresh process of this
    script, so that RUSAGE_CHILDREN there is that command's alone; returns
    (exit code, stderr, seconds, peak resident set size in MB)."""
    env = dict(os.environ, PYTHONPATH=os.path.join(ROOT, "kit"), **{name: "1" for name in THREADS})
    done = subprocess.run([sys.executable, os.path.abspath(__file__), "--child", "--"] + arguments,
                          capture_output=True, text=True, env=env)
    code, seconds, peak = done.stdout.split()
    return int(code), done.stderr.strip(), float(seconds), float(peak) / 1024


def child(arguments):
    """Runs the command (its output let go, its standard error passed on) and
    prints its exit code, its seconds and its peak RSS in kB."""
    start = time.perf_counter()
    done = subprocess.run(arguments, stdout=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    print(done.returncode, "%.2f" % seconds, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--keep", metavar="DIR", help="write the pictures to DIR and keep them")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("command", nargs="*", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        return child(args.command)
    folder = args.keep or tempfile.mkdtemp(prefix="measure-memory-")
    os.makedirs(folder, exist_ok=True)
    try:
        start = time.perf_counter()
        pictures = make_pictures(folder)
        print("pictures made in %.0f s in %s" % (time.perf_counter() - start, folder))
        code, _, seconds, peak = peak_of([sys.executable, "-c", "from transit_kit import cli; from transit_kit.measure import measure"])
        print("%-40s peak RSS %7.0f MB" % ("start-up (cli and measure imported)", peak))
        for path, what in pictures:
            code, err, seconds, peak = peak_of([sys.executable, LAUNCHER, "measure", path] + SITE)
            print("%-40s peak RSS %7.0f MB  %5.1f s  exit %d%s" % (what, peak, seconds, code,
                                                                   ("  " + err) if err else ""))
    finally:
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
