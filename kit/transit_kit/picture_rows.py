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
from dataclasses import dataclass

from . import inputs
from .errors import UserError

COLUMNS = ("file,site,latitude,longitude,height,date,time,x,y,sun_x_px,sun_y_px,sun_radius_px,"
           "planet_x_px,planet_y_px,planet_radius_px,limb_rms_px,rotation_deg,mirror,tone,exif_orientation,"
           "limb_axis_ratio,limb_axis_deg,prediction_offset,note").split(",")
NEEDED = COLUMNS[:9]   # what answers --positions reads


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


def clock(instant):
    """Returns the UTC time of day hh:mm:ss, with the decimals of a second
    the instant has (trailing zeros dropped); never fails."""
    text = instant.strftime("%H:%M:%S")
    if instant.microsecond:
        text += ("%.6f" % (instant.microsecond / 1e6))[1:].rstrip("0")
    return text


def number(value):
    """Returns a site's coordinate as the shortest text that reads back the same."""
    return repr(float(value)) if value != int(value) else str(int(value))


def write(rows, handle):
    """Writes the header and the rows as CSV to the open text handle."""
    out = csv.writer(handle, lineterminator="\n")
    out.writerow(COLUMNS)
    for row in rows:
        out.writerow([row.file, row.site.name, number(row.site.latitude), number(row.site.longitude),
                      number(row.site.height), row.instant.strftime("%Y-%m-%d"), clock(row.instant),
                      "%.7f" % row.x, "%.7f" % row.y] + ["%.3f" % v for v in row.sun + row.planet] +
                     ["%.3f" % row.limb_rms, "%.4f" % row.rotation, "yes" if row.mirror else "no", row.tone,
                      row.exif_orientation, "%.5f" % row.limb_axis_ratio, "%.2f" % row.limb_axis_deg,
                      "" if row.prediction_offset is None else "%.4f" % row.prediction_offset, row.note])


def read(path):
    """Returns the Rows of a positions file; fails with one line naming the
    file and the row on a missing column, a bad number, date or time."""
    try:
        # A spreadsheet that saved the file again may have put a byte-order mark first.
        # A file name that is not UTF-8 was written as its bytes and reads back so.
        with open(path, newline="", encoding="utf-8-sig", errors="surrogateescape") as handle:
            reader = csv.DictReader(handle)
            table = list(reader)
            header = reader.fieldnames or []
    except OSError as error:
        raise UserError("cannot read %s: %s" % (path, error.strerror)) from None
    except (UnicodeDecodeError, csv.Error) as error:
        raise UserError("%s is not a positions file: %s" % (path, error)) from None
    missing = [c for c in NEEDED if c not in header]
    if missing:
        raise UserError("%s is not a positions file from transit-kit measure: no column %s"
                        % (path, ", ".join(missing)))
    rows = []
    for line, fields in enumerate(table, 2):
        where = "%s line %d" % (path, line)
        if any(fields[c] is None for c in NEEDED):
            raise UserError("%s: too few columns" % where)
        site = inputs.parse_site(",".join([fields["site"], fields["latitude"], fields["longitude"], fields["height"]]))
        try:
            instant = datetime.datetime.strptime(fields["date"].strip() + " " + fields["time"].strip(),
                                                 "%Y-%m-%d %H:%M:%S" + (".%f" if "." in fields["time"] else ""))
        except ValueError:
            raise UserError("%s: bad date or time %r %r: give YYYY-MM-DD and hh:mm:ss[.ss] (UTC)"
                            % (where, fields["date"], fields["time"])) from None
        rows.append(Row(fields["file"], site, instant.replace(tzinfo=datetime.timezone.utc),
                        inputs.parse_number(fields["x"], "x in " + where), inputs.parse_number(fields["y"], "y in " + where)))
    return rows
