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
import sys
from dataclasses import dataclass, field
from types import SimpleNamespace

import numpy as np

from .. import answer_file, clock, ephemeris, frames, runner
from . import tracks
from ..errors import UserError

@dataclass
class Pair:
    """Two sites in the order of their answer file, and what became of them."""
    first: object                  # Track of site 1
    second: object                 # Track of site 2
    moments: list                  # seconds of the common moments
    left_out: str = None           # why the pair is not combined, when it is not
    lines: list = None             # the answer file's Lines, until it is run
    answer: bytes = None           # the answer file, until it is run
    positions: np.ndarray = None   # (moments, 2 sites, 2) in the answer file's frame
    predicted: np.ndarray = None   # the same, predicted by the ephemeris
    run: object = None             # the Ran: what the program did
    rows: list = field(default_factory=list)   # per complete measurement: dict of the printed fields
    predicted_rows: list = field(default_factory=list)   # the same for the predicted positions
    timed_out: str = None          # why the run was stopped, when it was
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


def order(first, second, moments, sidereal, geocentric):
    """Returns the two tracks in an order the program can take (site 2 away
    from the Earth's centre at every moment) and None, or the input order and
    why neither will do."""
    for one, two in ((first, second), (second, first)):
        angles = answer_file.site_angles(two.site, sidereal, moments)
        if not answer_file.at_the_centre(geocentric[two.site.name][1], angles):
            try:
                answer_file.check_sites([one.site, two.site], [geocentric[one.site.name], geocentric[two.site.name]])
            except UserError as error:
                return (first, second), str(error)
            return (one, two), None
    return (first, second), ("the program would put either site at the Earth's centre (its latitude times its "
                             "sidereal angle is zero)")


# Up to this many pairs every pair is run; beyond it each site keeps its
# best partners unless every pair is asked for.
MOST_PAIRS = 20000
BEST_PARTNERS = 30


# The pair choice holds a block of rows of the sites-by-sites arrays at a
# time, about this many cells (its largest array, the baselines' vectors,
# three floats a cell: 48 MB), never the whole square of a campaign of
# thousands of sites.
BLOCK_CELLS = 2 ** 21


def across_the_sun(tracks_by_site, date, geocentric, seconds):
    """Returns the sites' positions (sites by 3, in the tracks' order,
    Earth radii) across the direction of the Sun at the moment (seconds)."""
    names = list(tracks_by_site)
    sun = ephemeris.apparent("sun", ephemeris.instant(date, clock.text(seconds)))
    towards = ephemeris.unit_vectors(sun)
    distance = np.array([geocentric[n][0] for n in names])
    latitude = np.radians([geocentric[n][1] for n in names])
    longitudes = np.array([tracks_by_site[n].site.longitude for n in names])
    angle = answer_file.sidereal_angles(longitudes, answer_file.sidereal_of(date), seconds)
    where = distance[:, None] * np.stack([np.cos(latitude) * np.cos(angle), np.cos(latitude) * np.sin(angle),
                                          np.sin(latitude)], axis=-1)
    return where - (where @ towards)[:, None] * towards


def projected_baselines(across, rows):
    """Returns the baselines (the rows' sites by all sites, Earth radii)
    between the sites' positions across the Sun (across_the_sun): how much
    parallax a pair can show."""
    return np.linalg.norm(across[rows, None, :] - across[None, :, :], axis=-1)


def have_common(first, last, rows, step_seconds):
    """Returns whether each of the rows' sites and each site (rows by all)
    share a whole multiple of the step inside both spans."""
    start = np.ceil(np.maximum(first[rows, None], first[None, :]) / step_seconds - 1e-9)
    end = np.floor(np.minimum(last[rows, None], last[None, :]) / step_seconds + 1e-9)
    return end >= start


def blocks(count, block_cells=None):
    """Yields slices of rows of a count-by-count array, each of about
    block_cells (default BLOCK_CELLS) cells and at least one row."""
    size = max(1, (block_cells or BLOCK_CELLS) // max(count, 1))
    for low in range(0, count, size):
        yield slice(low, min(low + size, count))


def chosen_pairs(tracks_by_site, step_seconds, date, geocentric, partners=None, block_cells=None):
    """Returns (the index pairs (i, j), i < j, to run, in the tracks' order,
    and the words for which they are): every pair with a common moment, up
    to MOST_PAIRS of them or when partners is "all"; else the pairs in which
    either site has the other among its `partners` (default BEST_PARTNERS)
    of longest projected baseline, a tie going to the site first in order.
    The sites-by-sites arrays are made a block of rows at a time (about
    block_cells cells, default BLOCK_CELLS)."""
    names = list(tracks_by_site)
    count = len(names)
    first = np.array([tracks_by_site[n].first for n in names], dtype=float)
    last = np.array([tracks_by_site[n].last for n in names], dtype=float)
    index = np.arange(count)
    common = 0
    for rows in blocks(count, block_cells):
        later = index[None, :] > index[rows, None]
        common += int(np.count_nonzero(have_common(first, last, rows, step_seconds) & later))
    if partners == "all" or (partners is None and common <= MOST_PAIRS):
        return [(i, j) for i in range(count) for j in range(i + 1, count)], "every pair"
    keep = BEST_PARTNERS if partners is None else int(partners)
    middle = float(np.median((first + last) / 2))
    across = across_the_sun(tracks_by_site, date, geocentric, middle)
    chosen = []
    for rows in blocks(count, block_cells):
        shared = have_common(first, last, rows, step_seconds) & (index[None, :] != index[rows, None])
        baselines = np.where(shared, projected_baselines(across, rows), -1.0)
        best = np.argsort(-baselines, axis=1, kind="stable")[:, :keep]
        # A site's partner without a common moment is no pair (it is chosen
        # only when the site has fewer than `keep` partners).
        mine = np.repeat(index[rows], best.shape[1])
        useful = np.take_along_axis(shared, best, axis=1).ravel()
        chosen.append(np.minimum(mine, best.ravel())[useful] * count + np.maximum(mine, best.ravel())[useful])
    chosen = np.unique(np.concatenate(chosen)) if chosen else np.array([], dtype=int)
    return ([(int(k // count), int(k % count)) for k in chosen],
            "each site with its best %d partners by projected baseline, %d of the %d pairs with a common moment"
            % (keep, len(chosen), common))


def make_pairs(tracks_by_site, step_seconds, date, geocentric, partners=None):
    """Returns the Pairs of the tracks in their order (every pair, or each
    site's best partners; see chosen_pairs) and the words for which; a pair
    without a common moment or one the program cannot take is left out."""
    sidereal = answer_file.sidereal_of(date)
    names = list(tracks_by_site)
    pairs = []
    indices, choice = chosen_pairs(tracks_by_site, step_seconds, date, geocentric, partners)
    for i, j in indices:
        first, second = tracks_by_site[names[i]], tracks_by_site[names[j]]
        moments = common_moments(first, second, step_seconds)
        if not moments:
            pairs.append(Pair(first, second, [], "no common moment (%s to %s and %s to %s)" % tuple(
                clock.text(t) for t in (first.first, first.last, second.first, second.last))))
            continue
        (first, second), reason = order(first, second, moments, sidereal, geocentric)
        pairs.append(Pair(first, second, moments, reason))
    return pairs, choice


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
            instant = ephemeris.instant(self.date, clock.text(seconds))
            values = ephemeris.sun_and_planet(self.body, instant)
            self._values[seconds] = values, frames.disc_frame(instant, values.semidiameter)
        return self._values[seconds]


def prepare(pairs, body, date, geocentric, predictions=None):
    """Fills each pair's answer Lines and positions in its file's frame,
    predicted by the tracks.Predictions given (or new ones)."""
    used = [pair for pair in pairs if pair.left_out is None]
    sites = {}
    for pair in used:
        for track in (pair.first, pair.second):
            sites.setdefault(track.site.name, [track, set()])[1].update(pair.moments)
    requests = [(entry[0].site, sorted(entry[1])) for entry in sites.values()]
    predictions = predictions or tracks.Predictions(body, date)
    predicted = dict(zip(sites, predictions.of(requests)))
    one_time = OneTime(body, date)
    for pair in used:
        values, frame = one_time.at(pair.moments[0])
        carried, expected = [], []
        for track in (pair.first, pair.second):
            seconds = sorted(sites[track.site.name][1])
            xy, picture = predicted[track.site.name]
            index = np.searchsorted(seconds, pair.moments)
            on_track = track.at(pair.moments, xy[index])
            carried.append(frames.convert(on_track, picture.rows(index), frame))
            expected.append(frames.convert(xy[index], picture.rows(index), frame))
        pair.positions = np.stack(carried, axis=1)
        pair.predicted = np.stack(expected, axis=1)
        site_list = [pair.first.site, pair.second.site]
        lines = answer_file.one_time_lines(values, one_time.sidereal, site_list,
                                       [geocentric[s.name] for s in site_list])
        # The measured moments, then the same moments predicted: one run
        # gives the pair's AU and the method's own error at its geometry.
        count = len(pair.moments)
        for number, seconds in enumerate(pair.moments):
            lines += answer_file.measurement_lines(number + 1, clock.text(seconds), pair.positions[number], site_list,
                                               "interpolated")
        for number, seconds in enumerate(pair.moments):
            lines += answer_file.measurement_lines(count + number + 1, clock.text(seconds), pair.predicted[number],
                                               site_list, "predicted")
        pair.lines = lines
        pair.answer = "".join(line.text + "\n" for line in lines).encode("ascii")
        # A campaign of many thousand pairs keeps only each file's bytes.
        pair.lines = None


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


@dataclass
class Ran:
    """What the program did with a pair's answer file, as much as the
    campaign needs: the fault, the lines it refused, and per complete
    measurement the printed fields with its time (PrintedRows)."""
    fault: object
    refused: list
    rows: list


class PrintedRows:
    """The printed fields of a run's complete measurements, a row each, read
    as a list of dicts (field: text): kept as one array of bytes, as a
    campaign of ten thousand sites holds millions of rows (a dict of six
    strings a row would take gigabytes)."""

    def __init__(self, fields, cells):
        self.fields, self.cells = tuple(fields), cells

    # A field a row did not print: no text the program prints.
    ABSENT = b"\x01"

    @classmethod
    def of(cls, dicts):
        """Returns the PrintedRows of the dicts (field: text)."""
        fields = tuple(dict.fromkeys(f for row in dicts for f in row))
        cells = np.array([[row[f].encode("utf-8", "surrogateescape") if f in row else cls.ABSENT for f in fields]
                          for row in dicts], dtype=bytes)
        return cls(fields, cells.reshape(len(dicts), len(fields)))

    def __len__(self):
        return len(self.cells)

    def __getitem__(self, index):
        if isinstance(index, slice):
            return PrintedRows(self.fields, self.cells[index])
        return {f: cell.decode("utf-8", "surrogateescape") for f, cell in zip(self.fields, self.cells[index])
                if cell != self.ABSENT}

    def __iter__(self):
        return (self[i] for i in range(len(self)))


def outcome(run):
    """Returns the Ran of a runner.Run."""
    return Ran(run.fault, [SimpleNamespace(line=q.line) for q in run.refused],
               PrintedRows.of([dict(m.results, time=m.answers["time"]) for m in run.measurements if m.complete]))


def run_one(job):
    """Writes a pair's answer file, runs the program once with it on
    standard input (runner.execute: in an empty folder of its own), and
    keeps its output beside it; returns the Ran, or the text of why the run
    failed (it did not end in time), which fails that pair alone. job is
    (program, folder, stem, answer bytes)."""
    program, folder, stem, data = job
    path = os.path.join(folder, stem + ".txt")
    with open(path, "wb") as handle:
        handle.write(data)
    try:
        result = runner.execute(program, data, path)
    except runner.NotEnded as error:
        return error.reason
    with open(os.path.join(folder, stem + ".out"), "wb") as handle:
        handle.write(result.stdout)
    if result.stderr:
        with open(os.path.join(folder, stem + ".err"), "wb") as handle:
            handle.write(result.stderr)
    return outcome(runner.parse_run(path, runner.split_lines(data), result.stdout, result.stderr, result.returncode,
                                    program))


def progress(runs, total):
    """Yields the runs, with a progress line on standard error when that is
    a terminal."""
    if not sys.stderr.isatty() or total < 2:
        yield from runs
        return
    from tqdm import tqdm
    yield from tqdm(runs, total=total, desc="pairs run", unit="pair", leave=False)


def run_all(program, pairs, folder, workers=None):
    """Runs the program once on each pair that is not left out and fills the
    pairs' Runs and rows (the measured moments' and the predicted ones'). The
    runs and the reading of their output go side by side in worker processes
    (reading a thousand outputs in one process would take longer than the
    runs)."""
    os.makedirs(folder, exist_ok=True)
    taken = set()
    todo = [pair for pair in pairs if pair.left_out is None]
    for pair in todo:
        pair.stem = file_stem(pair.name, taken)
    jobs = [(program, folder, pair.stem, pair.answer) for pair in todo]
    workers = workers or os.cpu_count() or 1
    if workers > 1 and len(jobs) > 1 and "fork" in multiprocessing.get_all_start_methods():
        with multiprocessing.get_context("fork").Pool(min(workers, len(jobs))) as pool:
            runs = list(progress(pool.imap(run_one, jobs, chunksize=max(1, min(16, len(jobs) // (4 * workers)))),
                                 len(jobs)))
    else:
        runs = list(progress((run_one(job) for job in jobs), len(jobs)))
    for pair, run in zip(todo, runs):
        if isinstance(run, str):
            pair.timed_out = run
            continue
        pair.run, pair.answer = run, None
        done = run.rows
        count = len(pair.moments)
        pair.rows, pair.predicted_rows = done[:count], done[count:2 * count]
