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
out and limb_axis_deg the position angle of its short axis.
"""

import csv
import datetime
import sys
from dataclasses import dataclass

from . import clock as clock_module, inputs, positions
from .errors import UserError

COLUMNS = ("file,site,latitude,longitude,height,date,time,x,y,sun_x_px,sun_y_px,sun_radius_px,"
           "planet_x_px,planet_y_px,planet_radius_px,limb_rms_px,rotation_deg,mirror,tone,exif_orientation,"
           "limb_axis_ratio,limb_axis_deg,prediction_offset,note").split(",")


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
                      "" if row.prediction_offset is None else "%.4f" % row.prediction_offset, row.note])


def read(path, date=None):
    """Returns the Rows of a positions file, read by the one reader the
    campaign reads them with (positions.records): the date of a row without
    one is `date`, hours 24 to 47 count into the next day, and a row that
    holds no position is left out with a note on standard error. Fails with
    one line naming the file and the line on a missing column, a bad number,
    date or time, a position off the disc, or a row without a date when no
    date is given."""
    rows = []
    for record in positions.records(path):
        if record.x is None:
            sys.stderr.write("note: %s holds no position: left out\n" % record.source)
            continue
        day = record.day or date
        if not day:
            raise UserError("%s: the row has no date: give --date" % record.where)
        midnight = datetime.datetime.strptime(day, "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc)
        instant = midnight + datetime.timedelta(seconds=record.seconds)
        rows.append(Row(record.file, record.site, instant, record.x, record.y, rotation=record.rotation,
                        mirror=record.mirror))
    return rows
