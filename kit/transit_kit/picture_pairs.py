"""Pairs the measured pictures of two sites into the answer file's measurements.

Two pictures, one from each site, make a measurement when they were taken
within the tolerance of each other; each picture is used once, the closest
pairs first. The measurement's time is the earlier picture's instant rounded
to the whole second, the finest time the answer file holds. A picture not
taken at that second (the later one, and the earlier one too when its instant
has a fraction of a second) is moved along its own site's predicted track by
the predicted change between its instant and that second: the planet crosses
the disc at up to 0.1" a second, so the prediction's own error over a few
seconds is far below a measurement's.

Every position comes in its picture's own frame and goes out in the answer
file's (`frames.disc_frame` at the first measurement's time, as
`answers` writes it), carried through `frames.convert`.
"""

import datetime

from astropy.time import Time

from . import clock, ephemeris, frames, picture_rows
from .errors import UserError
from .notes import note

DAY_SECONDS = 86400
# The unpaired pictures a note names; more are counted.
NAMED = 5


def sites_of(rows):
    """Returns the two Sites of the rows in the order they first appear;
    fails with one line when the rows hold another number of sites."""
    sites = []
    for row in rows:
        if row.site not in sites:
            sites.append(row.site)
    if len(sites) != 2:
        raise UserError("the positions hold %d site%s (%s): answers --positions needs the pictures of two sites"
                        % (len(sites), "" if len(sites) == 1 else "s", ", ".join(s.name for s in sites) or "none"))
    return sites


def pairs(first, second, tolerance):
    """Returns the pairs (row of site 1, row of site 2) taken within the
    tolerance (seconds) of each other, each row used once, closest first,
    in the order of time."""
    candidates = sorted((abs((a.instant - b.instant).total_seconds()), i, j)
                        for i, a in enumerate(first) for j, b in enumerate(second)
                        if abs((a.instant - b.instant).total_seconds()) <= tolerance)
    used_first, used_second, chosen = set(), set(), []
    for _, i, j in candidates:
        if i not in used_first and j not in used_second:
            used_first.add(i)
            used_second.add(j)
            chosen.append((first[i], second[j]))
    return sorted(chosen, key=lambda pair: min(pair[0].instant, pair[1].instant))


def common_second(pair):
    """Returns the measurement's instant: the earlier picture's, rounded to
    the whole second."""
    earlier = min(row.instant for row in pair)
    whole = earlier.replace(microsecond=0)
    return whole + datetime.timedelta(seconds=1) if earlier.microsecond >= 500000 else whole


def clock_on(date, instant):
    """Returns the instant as the answer file's HH:MM:SS on the date (hours
    24 to 47 on the next day); fails with one line outside those two days."""
    start = datetime.datetime.strptime(date, "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc)
    seconds = int(round((instant - start).total_seconds()))
    if not 0 <= seconds < 2 * DAY_SECONDS:
        raise UserError("a measurement at %s UTC falls outside %s and the next day, the times the program takes"
                        % (instant.strftime("%Y-%m-%d %H:%M:%S"), date))
    return clock.text(seconds)


def moved(body, row, when, frame):
    """Returns the row's position in the frame, moved along its site's
    predicted track from the picture's instant to the Time `when`."""
    time = ephemeris.utc_time(row.instant)
    position = frames.convert([(row.x, row.y)], frames.site_frame(row.site, time), frame)[0]
    if (time - when).sec == 0:
        return position
    track = frames.disc_positions(body, Time([time, when]), row.site, frame)
    return position + track[1] - track[0]


def unpaired_note(per_site, chosen, tolerance):
    """Returns the note naming the pictures that found no partner (up to
    NAMED of them, then how many more) and suggesting --tolerance, or "" when
    every picture is paired."""
    used = {id(row) for pair in chosen for row in pair}
    left = [row for rows in per_site for row in rows if id(row) not in used]
    if not left:
        return ""
    names = ", ".join("%s (%s %s)" % (row.file or "?", row.site.name, clock.instant_text(row.instant))
                      for row in left[:NAMED])
    more = " and %d more" % (len(left) - NAMED) if len(left) > NAMED else ""
    return ("%d picture%s without a partner within %g s from the other site, not used: %s%s; a larger "
            "--tolerance SECONDS pairs pictures taken farther apart (each is moved along its predicted track)"
            % (len(left), "" if len(left) == 1 else "s", tolerance, names, more))


def measurements(body, date, paths, tolerance, check=None):
    """Returns (sites, times HH:MM:SS, [((x1, y1), (x2, y2))]) of the
    measurements the positions files make, in the answer file's frame for
    the date; fails with one line when the two sites have no common time.
    check, when given, is called with the two sites' rows before pairing."""
    places = {}
    rows = [row for path in paths for row in picture_rows.read(path, date, places)]
    if not rows:
        raise UserError("the positions files hold no pictures: %s" % ", ".join(paths))
    sites = sites_of(rows)
    per_site = [[row for row in rows if row.site == site] for site in sites]
    if check is not None:
        check(per_site)
    chosen = pairs(per_site[0], per_site[1], tolerance)
    if not chosen:
        closest = min(abs((a.instant - b.instant).total_seconds()) for a in per_site[0] for b in per_site[1])
        raise UserError("no time at which both %s and %s have a picture within %g s of each other (the closest "
                        "two are %.1f s apart: --tolerance SECONDS pairs pictures taken farther apart)"
                        % (sites[0].name, sites[1].name, tolerance, closest))
    unpaired = unpaired_note(per_site, chosen, tolerance)
    if unpaired:
        note(unpaired)
    times = [clock_on(date, common_second(pair)) for pair in chosen]
    reference = ephemeris.instant(date, times[0])
    frame = frames.disc_frame(reference, ephemeris.sun_and_planet(body, reference).semidiameter)
    measured = []
    for pair, clock_time in zip(chosen, times):
        when = ephemeris.instant(date, clock_time)
        measured.append(tuple(tuple(float(v) for v in moved(body, row, when, frame)) for row in pair))
    return sites, times, measured
