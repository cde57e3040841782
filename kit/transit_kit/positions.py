"""Reads the planet's positions that observers measured: CSV rows as
`measure` writes them, or typed by hand. The one reader of the positions
file: `campaign` reads it here, and `answers --positions` through
picture_rows.read, which takes its rows from `records`.

Each row needs `site,latitude,longitude,height,time,x,y`; other columns
(`file`, `date`, `body`, the pixel columns, `note`, ...) may be there or not.
x is east and y north in the picture's own frame, at the Sun seen from the
row's site at the row's instant, in that Sun's apparent radius; a row typed
by hand is taken in that frame too. Times are UTC, hh:mm:ss with decimals of
a second if need be, hours 24 to 47 counting into the next day; so do the
times of rows dated the day after the campaign's date (a transit that goes
on past midnight). The columns are found by the header's names, in any
case; the ones not needed here are left alone. A position more than
FARTHEST solar radii from the Sun's centre, or not finite, is refused by
name: it is no measurement, and the program would take it as one.
"""

import csv
import datetime
import io
import math
from dataclasses import dataclass, replace

from . import clock, inputs, runner
from .errors import UserError

REQUIRED = ("site", "latitude", "longitude", "height", "time", "x", "y")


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


@dataclass
class Campaign:
    """What the files hold: the positions, the sites in their first order,
    the date, and the rows that hold no position."""
    date: str
    positions: list
    sites: list
    empty_rows: list


def rows_of(path):
    """Returns (the column names, [(line number, row dict)]) of a CSV file;
    fails when it is no CSV text with the required columns."""
    data = runner.read_input(path)
    # A file name that is not UTF-8 was written by measure as its bytes and
    # reads back so; a NUL byte says the file is no text at all.
    if b"\0" in data:
        raise UserError("%s is not positions: it is not a text file" % path)
    text = data.decode("utf-8-sig", errors="surrogateescape")
    reader = csv.reader(io.StringIO(text, newline=""))
    try:
        header = inputs.csv_header(reader)
        if header is None:
            raise UserError("%s is not positions: it is empty" % path)
        missing = [name for name in REQUIRED if name not in header]
        if missing:
            raise UserError("%s is not positions: it has no column %s (a header row with %s is needed)"
                            % (path, ", ".join(missing), ",".join(REQUIRED)))
        rows = []
        for cells in reader:
            if any(cell.strip() for cell in cells):
                rows.append((reader.line_num, {name: (cells[i].strip() if i < len(cells) else "")
                                               for i, name in enumerate(header)}))
    except csv.Error as error:
        raise UserError("%s is not positions: line %d: %s" % (path, reader.line_num, error)) from None
    return header, rows


def site_of(row, where):
    """Returns the Site that a row names; fails on a row without a name or
    coordinates, or with coordinates out of range."""
    name = row["site"]
    if not name:
        raise UserError("%s: the row names no site" % where)
    empty = [key for key in ("latitude", "longitude", "height") if not row[key]]
    if empty:
        raise UserError("%s: site %s has no coordinates (no %s)" % (where, name, ", ".join(empty)))
    try:
        return inputs.parse_site("%s,%s,%s,%s" % (name, row["latitude"], row["longitude"], row["height"]))
    except UserError as error:
        raise UserError("%s: %s" % (where, error)) from None


# A position farther than this from the Sun's centre (or not a finite
# number) is no measurement of a transit: refused by name, never passed on.
FARTHEST = 2.0


@dataclass(frozen=True)
class Record:
    """One row of a positions file as read: x and y None when it holds no
    position."""
    where: str            # "FILE line N"
    source: str           # where, with the picture's file when the row names it
    site: inputs.Site
    day: str              # the row's date YYYY-MM-DD, None without
    seconds: float        # from 0h of that date (or of the campaign's), hours 0 to 47
    time: str             # as written
    x: float
    y: float
    file: str
    body: str = ""
    mirror: bool = False
    rotation: float = 0.0


def position_of(row, where):
    """Returns the row's (x, y), (None, None) when both are empty; fails on
    a bad number, one of the two missing, or a position off the disc."""
    if not row["x"] and not row["y"]:
        return None, None
    try:
        x = inputs.parse_number(row["x"], "x")
        y = inputs.parse_number(row["y"], "y")
    except UserError as error:
        raise UserError("%s: %s" % (where, error)) from None
    if not (math.isfinite(x) and math.isfinite(y)) or math.hypot(x, y) > FARTHEST:
        raise UserError("%s: the position x %s, y %s lies off the Sun's disc (more than %g solar radii from its "
                        "centre): no measurement of the planet" % (where, row["x"], row["y"], FARTHEST))
    return x, y


def frame_of(row, where):
    """Returns the row's (mirror, rotation_deg) as measure writes them: no
    and 0 when the file has not the columns or the row leaves them empty;
    fails on another value."""
    mirror = row.get("mirror", "").lower()
    if mirror not in ("", "yes", "no"):
        raise UserError("%s: bad mirror %r: yes or no" % (where, row["mirror"]))
    rotation = 0.0
    if row.get("rotation_deg"):
        try:
            rotation = inputs.parse_number(row["rotation_deg"], "rotation_deg")
        except UserError as error:
            raise UserError("%s: %s" % (where, error)) from None
    return mirror == "yes", rotation


def records(path):
    """Returns the Records of a positions file, read by its header's names
    (in any case; columns it does not need are left alone), in linear time.
    Fails with one line naming the file and the line on a file that is not
    positions, a row without site or coordinates, a bad date, time or
    number, or a position off the disc."""
    _, rows = rows_of(path)
    found = []
    for number, row in rows:
        where = "%s line %d" % (path, number)
        site = site_of(row, where)
        try:
            day = inputs.parse_date(row["date"]) if row.get("date") else None
        except UserError as error:
            raise UserError("%s: %s" % (where, error)) from None
        seconds = clock.seconds(row["time"])
        if seconds is None:
            raise UserError("%s: bad time %r: give it as HH:MM:SS (UTC), hours 00 to 47" % (where, row["time"]))
        x, y = position_of(row, where)
        mirror, rotation = frame_of(row, where)
        source = where + (": " + row["file"] if row.get("file") else "")
        found.append(Record(where, source, site, day, seconds, row["time"], x, y, row.get("file", ""),
                            row.get("body", ""), mirror, rotation))
    return found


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
        found = records(path)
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
                                                    record.source, record.mirror, record.rotation)))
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
