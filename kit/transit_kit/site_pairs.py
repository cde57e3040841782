"""Every two sites of a campaign: their common moments, an answer file each,
and one run of `transit` on it.

The common moments are the whole multiples of the step on the UTC clock
inside both sites' observed spans, so a track is only ever interpolated. The
answer file holds the one-time answers for the pair's first common moment, as
`answers` computes them, and each moment's positions from the two tracks,
carried from their picture frames into that file's frame. The runs go side by
side; each answer file and what the program printed stay in the pairs folder.
"""

import math
import multiprocessing
import os
import re
import subprocess
from dataclasses import dataclass, field

import numpy as np

from . import answers, ephemeris, frames, inputs, runner, tracks
from .errors import UserError

SIDEREAL_RATE = 1.0027379093


@dataclass
class Pair:
    """Two sites in the order of their answer file, and what became of them."""
    first: object                  # Track of site 1
    second: object                 # Track of site 2
    moments: list                  # seconds of the common moments
    left_out: str = None           # why the pair is not combined, when it is not
    lines: list = None             # the answer file's Lines
    positions: np.ndarray = None   # (moments, 2 sites, 2) in the answer file's frame
    run: object = None             # the runner.Run
    rows: list = field(default_factory=list)   # per complete measurement: dict of the printed fields
    stem: str = None               # the name of its files in the pairs folder, once run

    @property
    def name(self):
        """SITE1+SITE2."""
        return "%s+%s" % (self.first.site.name, self.second.site.name)


def moments_between(start, end, step_seconds):
    """Returns the seconds of the whole multiples of the step from start to end."""
    return [k * step_seconds for k in range(math.ceil(start / step_seconds - 1e-9),
                                             math.floor(end / step_seconds + 1e-9) + 1)]


def common_moments(first, second, step_seconds):
    """Returns the seconds of the whole multiples of the step inside both spans."""
    return moments_between(max(first.first, second.first), min(first.last, second.last), step_seconds)


def at_the_centre(latitude, longitude, sidereal, seconds):
    """Tells whether the program puts site 2 at the Earth's centre at one of
    the moments: it does so when its latitude times its sidereal angle
    (radians, the angle reduced by 2 pi once above 2 pi) is at most a degree."""
    angle = math.radians(sidereal * 15 + longitude) + np.radians(np.asarray(seconds) / 3600 * 15) * SIDEREAL_RATE
    angle = np.where(angle > 2 * math.pi, angle - 2 * math.pi, angle)
    # A margin for the program's own rounding of the same product.
    return bool(np.any(np.abs(math.radians(latitude) * angle) <= math.radians(1) * 1.001))


def sidereal_of(date):
    """Returns the sidereal time at 0h as the answer file writes it, hours."""
    hours, minutes, seconds = (int(part) for part in answers.hhmmss(ephemeris.sidereal_hours(date)).split(":"))
    return hours + minutes / 60 + seconds / 3600


def order(first, second, moments, sidereal, geocentric):
    """Returns the two tracks in an order the program can take (site 2 away
    from the Earth's centre at every moment) and None, or the input order and
    why neither will do."""
    for one, two in ((first, second), (second, first)):
        if not at_the_centre(float(answers.fixed(geocentric[two.site.name][1], "degrees")), two.site.longitude,
                             sidereal, moments):
            try:
                answers.check_sites([one.site, two.site], [geocentric[one.site.name], geocentric[two.site.name]])
            except UserError as error:
                return (first, second), str(error)
            return (one, two), None
    return (first, second), ("the program would put either site at the Earth's centre (its latitude times its "
                             "sidereal angle is at most a degree)")


def make_pairs(tracks_by_site, step_seconds, date, geocentric):
    """Returns every Pair of the tracks in their order; a pair without a
    common moment or one the program cannot take is left out."""
    sidereal = sidereal_of(date)
    names = list(tracks_by_site)
    pairs = []
    for i, a in enumerate(names):
        for b in names[i + 1:]:
            first, second = tracks_by_site[a], tracks_by_site[b]
            moments = common_moments(first, second, step_seconds)
            if not moments:
                pairs.append(Pair(first, second, [], "no common moment (%s to %s and %s to %s)" % (
                    inputs.clock_text(first.first), inputs.clock_text(first.last), inputs.clock_text(second.first), inputs.clock_text(second.last))))
                continue
            (first, second), reason = order(first, second, moments, sidereal, geocentric)
            pairs.append(Pair(first, second, moments, reason))
    return pairs


class OneTime:
    """The one-time answers and the answer file's frame of each first
    moment, computed once."""

    def __init__(self, body, date):
        self.body, self.date = body, date
        self.sidereal = ephemeris.sidereal_hours(date)
        self._values = {}

    def at(self, seconds):
        """Returns (SunAndPlanet, DiscFrame) of a moment."""
        if seconds not in self._values:
            instant = ephemeris.instant(self.date, inputs.clock_text(seconds))
            values = ephemeris.sun_and_planet(self.body, instant)
            self._values[seconds] = values, ephemeris.disc_frame(instant, values.semidiameter)
        return self._values[seconds]


def prepare(pairs, body, date, geocentric):
    """Fills each pair's answer Lines and positions in its file's frame."""
    used = [pair for pair in pairs if pair.left_out is None]
    sites = {}
    for pair in used:
        for track in (pair.first, pair.second):
            sites.setdefault(track.site.name, [track, set()])[1].update(pair.moments)
    requests = [(entry[0].site, sorted(entry[1])) for entry in sites.values()]
    predicted = dict(zip(sites, tracks.predict(body, date, requests)))
    one_time = OneTime(body, date)
    for pair in used:
        values, frame = one_time.at(pair.moments[0])
        carried = []
        for track in (pair.first, pair.second):
            seconds = sorted(sites[track.site.name][1])
            xy, picture = predicted[track.site.name]
            index = np.searchsorted(seconds, pair.moments)
            on_track = track.at(pair.moments, xy[index])
            carried.append(frames.convert(on_track, picture.rows(index), frame))
        pair.positions = np.stack(carried, axis=1)
        site_list = [pair.first.site, pair.second.site]
        lines = answers.one_time_lines(values, one_time.sidereal, site_list,
                                       [geocentric[s.name] for s in site_list])
        for number, seconds in enumerate(pair.moments):
            lines += answers.measurement_lines(number + 1, inputs.clock_text(seconds), pair.positions[number], site_list,
                                               "interpolated")
        pair.lines = lines


def file_stem(name, taken):
    """Returns a file name for a pair that no other pair has: the pair's name
    with what a file name cannot hold as "_"."""
    stem = re.sub(r"[^A-Za-z0-9.+-]", "_", name).strip(".") or "pair"
    candidate, number = stem, 1
    while candidate.lower() in taken:
        number += 1
        candidate = "%s-%d" % (stem, number)
    taken.add(candidate.lower())
    return candidate


def run_one(job):
    """Writes a pair's answer file, runs the program on it once and keeps its
    output beside it; returns the runner.Run. job is (program, folder,
    stem, answer bytes)."""
    program, folder, stem, data = job
    path = os.path.join(folder, stem + ".txt")
    with open(path, "wb") as handle:
        handle.write(data)
    try:
        with open(path, "rb") as source:
            result = subprocess.run([program], stdin=source, cwd=folder, capture_output=True,
                                    timeout=runner.TIMEOUT_SECONDS, check=False)
    except subprocess.TimeoutExpired:
        raise UserError("%s did not end within %d seconds on %s" % (program, runner.TIMEOUT_SECONDS, path)) from None
    except OSError as error:
        raise UserError("cannot run %s: %s" % (program, error.strerror)) from None
    with open(os.path.join(folder, stem + ".out"), "wb") as handle:
        handle.write(result.stdout)
    if result.stderr:
        with open(os.path.join(folder, stem + ".err"), "wb") as handle:
            handle.write(result.stderr)
    return runner.parse_run(path, runner.split_lines(data), result.stdout, result.stderr, result.returncode, program)


def run_all(program, pairs, folder, workers=None):
    """Runs the program once on each pair that is not left out and fills the
    pairs' Runs and rows. The runs and the reading of their output go side by
    side in worker processes (reading a thousand outputs in one process would
    take longer than the runs)."""
    os.makedirs(folder, exist_ok=True)
    taken = set()
    todo = [pair for pair in pairs if pair.left_out is None]
    for pair in todo:
        pair.stem = file_stem(pair.name, taken)
    jobs = [(program, folder, pair.stem, "".join(line.text + "\n" for line in pair.lines).encode("ascii"))
            for pair in todo]
    workers = workers or os.cpu_count() or 1
    if workers > 1 and len(jobs) > 1 and "fork" in multiprocessing.get_all_start_methods():
        with multiprocessing.get_context("fork").Pool(min(workers, len(jobs))) as pool:
            runs = pool.map(run_one, jobs, chunksize=max(1, len(jobs) // (4 * workers)))
    else:
        runs = [run_one(job) for job in jobs]
    for pair, run in zip(todo, runs):
        pair.run = run
        pair.rows = [dict(m.results, time=m.answers["time"]) for m in run.measurements if m.complete]
