"""The positions file: one CSV row a measured picture.

`measure` writes it and `answers --positions` reads it. x and y are east
and north in the picture's own frame (at the Sun seen from its site at its
instant, in that Sun's apparent radius); date and time are the picture's
UTC instant, the time with the decimals of a second it has. The pixel
columns are in the picture as a viewer shows it (exif_orientation is the
EXIF Orientation that was applied, 1 when none; tone the curve by which the
stored values were turned into light) and are those the position is taken
from: the picture's pixels with refraction and an elliptical limb taken
out; limb_axis_ratio is the limb's short over long axis once refraction is
out and limb_axis_deg the position angle of its short axis; position_error
is the standard uncertainty of x and of y, each, in solar radii.

The one reader of the file is `records`: `answers --positions` reads through
`read`, `campaign` through `campaign/positions`. A row needs
`site,latitude,longitude,height,time,x,y`; other columns (`file`, `date`,
`body`, the pixel columns, `note`, ...) may be there or not, found by the
header's names in any case, and a row typed by hand is taken in the same
frame. Times are UTC, hh:mm:ss with decimals of a second if need be, hours
24 to 47 counting into the next day. A position more than FARTHEST solar
radii from the Sun's centre, or not finite, is refused by name: it is no
measurement, and the program would take it as one.
"""

import csv
import datetime
import math
from dataclasses import dataclass

from . import clock as clock_module, inputs, tables
from .errors import UserError
from .notes import note

COLUMNS = ("file,site,latitude,longitude,height,date,time,x,y,sun_x_px,sun_y_px,sun_radius_px,"
           "planet_x_px,planet_y_px,planet_radius_px,limb_rms_px,rotation_deg,mirror,tone,exif_orientation,"
           "limb_axis_ratio,limb_axis_deg,prediction_offset,position_error,note").split(",")


@dataclass(frozen=True)
class Row:
    """One measured picture as the positions file holds it."""
    file: str
    site: inputs.Site
    instant: datetime.datetime   # UTC, timezone-aware
    x: float
    y: float
    sun: tuple = (0.0, 0.0, 0.0)      # centre x, y and radius, pixels
    planet: tuple = (0.0, 0.0, 0.0)   # centre x, y and radius, pixels
    limb_rms: float = 0.0
    rotation: float = 0.0             # position angle of image up, degrees
    mirror: bool = False
    note: str = ""
    tone: str = "linear"              # the tone curve the pixels were decoded by
    exif_orientation: int = 1         # the EXIF Orientation applied to the pixel columns
    limb_axis_ratio: float = 1.0      # short over long axis, refraction taken out
    limb_axis_deg: float = 0.0        # position angle of the short axis, degrees
    prediction_offset: float = None   # solar radii from the predicted place; None when not checked
    position_error: float = None      # the standard uncertainty of x and of y, solar radii; None when unknown


def number(value):
    """Returns a site's coordinate as the shortest text that reads back the same."""
    return repr(float(value)) if value != int(value) else str(int(value))


def write(rows, handle):
    """Writes the header and the rows as CSV to the open text handle."""
    out = csv.writer(handle, lineterminator="\n")
    out.writerow(COLUMNS)
    for row in rows:
        out.writerow([row.file, row.site.name, number(row.site.latitude), number(row.site.longitude),
                      number(row.site.height), row.instant.strftime("%Y-%m-%d"), clock_module.instant_text(row.instant),
                      "%.7f" % row.x, "%.7f" % row.y] + ["%.3f" % v for v in row.sun + row.planet] +
                     ["%.3f" % row.limb_rms, "%.4f" % row.rotation, "yes" if row.mirror else "no", row.tone,
                      row.exif_orientation, "%.5f" % row.limb_axis_ratio, "%.2f" % row.limb_axis_deg,
                      "" if row.prediction_offset is None else "%.4f" % row.prediction_offset,
                      # A singular fit's error is unknown: left empty, never written as inf.
                      "%.7f" % row.position_error if row.position_error is not None
                      and math.isfinite(row.position_error) else "", row.note])


REQUIRED = ("site", "latitude", "longitude", "time", "x", "y")     # no height is 0 m


def rows_of(path):
    """Returns (the column names, [(line number, row dict)]) of a positions
    file ("-": standard input), every column kept; fails in one line when it
    is no CSV text with the required columns (tables.read)."""
    table = tables.read(path, "positions", REQUIRED, labelled=True, standard_input=True)
    return table.header, table.rows


def site_of(row, where):
    """Returns the Site that a row names; fails on a row without a name or
    coordinates, or with coordinates out of range."""
    if not row["site"]:
        raise UserError("%s: the row names no site" % where)
    try:
        name = inputs.site_name(row["site"])
    except UserError as error:
        raise UserError("%s: %s" % (where, error)) from None
    empty = [key for key in ("latitude", "longitude") if not row[key]]
    if empty:
        raise UserError("%s: site %s has no coordinates (no %s)" % (where, name, ", ".join(empty)))
    return inputs.site_of(name, row["latitude"], row["longitude"], row.get("height", ""), where)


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
    position_error: float = None   # standard uncertainty of x and of y, each (solar radii); None without


def position_error_of(row, where):
    """Returns the row's `position_error` (solar radii), None when the file
    has not the column or the row leaves it empty; fails on a value that is
    no number above 0 and below FARTHEST."""
    text = row.get("position_error", "")
    if not text:
        return None
    try:
        value = inputs.parse_number(text, "position_error")
    except UserError as error:
        raise UserError("%s: %s" % (where, error)) from None
    if not (math.isfinite(value) and 0 < value < FARTHEST):
        raise UserError("%s: bad position_error %r: give solar radii above 0 and below %g" % (where, text, FARTHEST))
    return value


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
        seconds = clock_module.seconds(row["time"])
        if seconds is None:
            raise UserError("%s: bad time %r: give it as HH:MM:SS (UTC), hours 00 to 47" % (where, row["time"]))
        x, y = position_of(row, where)
        mirror, rotation = frame_of(row, where)
        source = where + (": " + row["file"] if row.get("file") else "")
        found.append(Record(where, source, site, day, seconds, row["time"], x, y, row.get("file", ""),
                            row.get("body", ""), mirror, rotation, position_error_of(row, where)))
    return found


def read(path, date=None, places=None):
    """Returns the Rows of a positions file, read by the one reader the
    campaign reads them with (records): the date of a row without
    one is `date`, hours 24 to 47 count into the next day, and a row that
    holds no position is left out with a note on standard error. Fails with
    one line naming the file and the line on a missing column, a bad number,
    date or time, a position off the disc, or a row without a date when no
    date is given, or a site named with other coordinates than in places
    (name: (Site, where), filled in)."""
    places = {} if places is None else places
    rows = []
    for record in records(path):
        inputs.same_place(places, record.site, record.where)
        if record.x is None:
            note("%s holds no position: left out" % record.source)
            continue
        day = record.day or date
        if not day:
            raise UserError("%s: the row has no date: give --date" % record.where)
        midnight = datetime.datetime.strptime(day, "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc)
        instant = midnight + datetime.timedelta(seconds=record.seconds)
        rows.append(Row(record.file, record.site, instant, record.x, record.y, rotation=record.rotation,
                        mirror=record.mirror))
    return rows
