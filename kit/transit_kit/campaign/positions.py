"""A campaign's positions: every site's measured positions of one transit,
read from positions files through the one reader (`picture_rows.records`).

The rows' dates make the campaign's date, the given one or the earliest;
the times of rows dated the day after it count on with hours 24 to 47 (a
transit that goes on past midnight). A site given with two sets of
coordinates, a position given twice, rows of another body or date, and
fewer than two sites with positions are refused in one line.
"""

import datetime
from dataclasses import dataclass, replace

from .. import inputs, picture_rows
from ..errors import UserError


@dataclass(frozen=True)
class Position:
    """One measured position and where it came from."""
    site: inputs.Site
    seconds: float        # UTC seconds from 0h of the campaign's date
    time: str             # as written
    x: float              # solar radii east, in the picture's frame
    y: float              # solar radii north
    source: str           # "FILE line N", with the picture's file when the row names it
    mirror: bool = False  # the picture was mirrored (measure's `mirror` column)
    rotation: float = 0.0  # image up, degrees from north through east (its `rotation_deg`)
    position_error: float = None  # standard uncertainty of x and of y, each (its `position_error`); None without


@dataclass
class Campaign:
    """What the files hold: the positions, the sites in their first order,
    the date, and the rows that hold no position."""
    date: str
    positions: list
    sites: list
    empty_rows: list


def campaign_day(date, dated, first_day=None):
    """Returns the campaign's date: the given one (the transit's first UTC
    day instead when a row is dated that day), else the earliest of the
    rows' dates; fails when there is none."""
    if date:
        return first_day if first_day and first_day in dated else date
    if not dated:
        raise UserError("give --date: the rows have no date column")
    return min(dated)


def on_the_day(day, seconds, date, where, first):
    """Returns a row's seconds from 0h of the campaign's date: a row dated the
    next day counts on with hours 24 to 47, as the program counts them.
    Fails on a row of another date."""
    if day is None or day == date:
        return seconds
    following = (datetime.date.fromisoformat(date) + datetime.timedelta(days=1)).isoformat()
    if day == following and seconds < 86400:
        return seconds + 86400
    raise UserError("the rows are of two dates, %s (%s) and %s (%s): a campaign is one transit, its times after "
                    "midnight dated the next day" % (date, first, day, where))


def read(paths, body, date=None, first_day=None):
    """Returns the Campaign of the files for the body. Its date is the given
    one or the earliest in the rows' `date` column; rows dated the day after
    it count their hours on from 24. Fails with one line on a file that is
    not positions, a site with two sets of coordinates or two positions at
    one instant, rows of other dates or of another body, no date at all, or
    fewer than two sites."""
    empty_rows, raw = [], []
    sites, first_seen, dated = {}, {}, {}
    for path in paths:
        found = picture_rows.records(path)
        if not found:
            raise UserError("%s is not positions: it has a header row and no positions" % path)
        for record in found:
            where, site = record.where, record.site
            known = sites.setdefault(site.name, site)
            if known != site:
                raise UserError("site %s has other coordinates in %s (%g, %g, %g) than in %s (%g, %g, %g)"
                                % (site.name, where, site.latitude, site.longitude, site.height,
                                   first_seen[site.name], known.latitude, known.longitude, known.height))
            first_seen.setdefault(site.name, where)
            if record.body and record.body.lower() != body:
                raise UserError("%s is of %s, not of %s: the rows are of two bodies" % (where, record.body, body))
            if record.day:
                dated.setdefault(record.day, where)
            if record.x is None:
                empty_rows.append((site.name, record.time, record.source))
                continue
            raw.append((record.day, where, Position(site, record.seconds, record.time, record.x, record.y,
                                                    record.source, record.mirror, record.rotation,
                                                    record.position_error)))
    day_of = campaign_day(date, dated, first_day)
    first = "--date" if date == day_of else dated[day_of]
    found = [replace(p, seconds=on_the_day(day, p.seconds, day_of, where, first)) for day, where, p in raw]
    # A position counted twice (a file given twice, a row copied) would
    # make its track look surer than it is.
    seen = {}
    for p in found:
        other = seen.setdefault((p.site.name, p.seconds), p)
        if other is not p:
            raise UserError("site %s has two positions at %s (%s and %s): give each picture once"
                            % (p.site.name, p.time, other.source, p.source))
    with_positions = {p.site.name for p in found}
    measured = [site for site in sites.values() if site.name in with_positions]
    if len(measured) < 2:
        raise UserError("fewer than two sites with positions (%s): a campaign pairs sites"
                        % (", ".join(site.name for site in measured) or "none"))
    return Campaign(day_of, found, measured, empty_rows)

