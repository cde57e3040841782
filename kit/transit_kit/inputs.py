"""Reads the command line's values (body, date, clock times and sites) and
the header of a CSV file the kit reads.

Each parser returns the value in the form the other modules use and raises
UserError with one line naming what is wrong.
"""

import math
import re
from dataclasses import dataclass, field

from . import coordinates
from .errors import UserError

BODIES = ("venus", "mercury")

# The years of the historical and the coming transits: the built-in
# ephemeris (ERFA's epv00 and plan94) keeps its accuracy over them, and
# outside the Earth-orientation table Delta T comes from skyfield's table.
FIRST_YEAR, LAST_YEAR = 1600, 2200


@dataclass(frozen=True)
class Site:
    """An observing site: geodetic latitude and longitude (degrees, east
    positive) and height above the ellipsoid (metres)."""
    name: str
    latitude: float
    longitude: float
    height: float
    # False when no height was written (taken as 0 m, said once in the
    # output); not part of what the site is, so that it never splits one.
    height_given: bool = field(default=True, compare=False)


def parse_body(text):
    """Returns the body's name in lower case; fails on any other than the two."""
    body = text.strip().lower()
    if body not in BODIES:
        raise UserError("unknown body %r: give venus or mercury" % text)
    return body


def parse_date(text):
    """Returns the date as YYYY-MM-DD; fails on another form, a day that does
    not exist or a year outside 1600 to 2200."""
    match = re.fullmatch(r"(\d{4})-(\d{2})-(\d{2})", text.strip())
    if not match:
        raise UserError("bad date %r: give it as YYYY-MM-DD, for instance 2012-06-06" % text)
    year, month, day = (int(g) for g in match.groups())
    days_in_month = [31, 29 if (year % 4 == 0 and year % 100 != 0) or year % 400 == 0 else 28,
                     31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
    if not 1 <= month <= 12 or not 1 <= day <= days_in_month[month - 1]:
        raise UserError("bad date %r: there is no such day" % text)
    if not FIRST_YEAR <= year <= LAST_YEAR:
        raise UserError("date %s is outside %d to %d, the years the kit predicts for"
                        % (text, FIRST_YEAR, LAST_YEAR))
    return "%04d-%02d-%02d" % (year, month, day)


# The numbers the kit takes from its user, and may write into an answer file
# as typed: ASCII digits with a point or a comma and an optional exponent. The
# program reads each of them as written; its own syntax is wider (leading
# blanks, a lone point, no digit before the exponent: plot.taken_value reads
# it), but such a text is no number a user means. Python's float() also takes
# "1_0" and other digits, which the program would refuse with the bell,
# shifting every later answer.
NUMBER = re.compile(r"[+-]?(?:\d+(?:[.,]\d*)?|[.,]\d+)(?:[eE][+-]?\d+)?", re.ASCII)


def parse_number(text, what):
    """Returns a finite number written as the program takes it (a point or a
    comma); fails naming `what`."""
    if not NUMBER.fullmatch(text.strip()):
        raise UserError("bad %s %r: not a number (digits with a point or a comma, an optional exponent)"
                        % (what, text))
    value = float(text.strip().replace(",", "."))
    if not math.isfinite(value):
        raise UserError("bad %s %r: not a finite number" % (what, text))
    return value


def two_sites(sites):
    """Returns the sites, site 1 first; fails unless there are exactly two."""
    if len(sites) != 2:
        raise UserError("give exactly two --site, site 1 first (%d given)" % len(sites))
    return sites


def parse_site(text):
    """Returns the Site of NAME,LAT,LON[,HEIGHT] (degrees as site_of reads
    them, metres; no height is 0 m). The name may hold commas, so the height
    is left out only where that cannot be misread: two commas in all, or a
    last part that is no number (a longitude with its letter or marks).
    Fails on a missing part or a value out of range."""
    last = text.rpartition(",")[2]
    if text.count(",") == 2 or text.count(",") > 2 and not NUMBER.fullmatch(last.strip()):
        parts = text.rsplit(",", 2) + [""]
    else:
        parts = text.rsplit(",", 3)
    if len(parts) != 4 or not parts[0].strip():
        raise UserError("bad site %r: give NAME,LATITUDE,LONGITUDE,HEIGHT (degrees, east positive, metres; "
                        "the height may be left out)"
                        % text)
    return site_of(*parts)


# A site's name is one line of text: a control character or a line or
# paragraph separator would split the lines and rows it is written into.
BREAKS_A_LINE = re.compile("[\x00-\x1f\x7f-\x9f\u2028\u2029]")
LATITUDE_LIMIT = 90              # degrees
LONGITUDE_LIMIT = 360            # degrees, east or west, as the program takes them
HEIGHTS = (-1000, 100000)        # metres above the WGS84 ellipsoid: the Dead Sea's shore to a balloon


def site_name(name):
    """Returns a site's name stripped; fails with one line on no name or a
    name that is not one line of text."""
    name = name.strip()
    if not name:
        raise UserError("no site name")
    breaking = BREAKS_A_LINE.search(name)
    if breaking:
        raise UserError("site name %r holds U+%04X, which breaks a line: a name is one line of text"
                        % (name, ord(breaking.group())))
    return name


def coordinate(text, what, parse):
    """Returns degrees of a latitude or longitude: a plain decimal read as
    every number the kit takes (its range checked by site_of), any other
    form by `parse` (coordinates: degrees, minutes and seconds with a
    hemisphere letter, a longitude in time), which checks its own range.
    Fails with one line naming `what`."""
    if NUMBER.fullmatch(text.strip()):
        return parse_number(text, what)
    return parse(text, what)


def site_of(name, latitude, longitude, height, where=None):
    """Returns the Site of a name and the texts of its latitude, longitude
    (degrees, east positive, in any form of `coordinate`) and height
    (metres; an empty text is 0 m, the Site marked as without one): the
    one set of rules for a site on the command line and in a row of a file
    (where: "FILE line N", which prefixes the message). Fails with one
    line naming the field on no name, a name that is not one line, a bad
    number or one out of range."""
    given = bool(height.strip())
    try:
        name = site_name(name)
        values = (coordinate(latitude, "latitude of %s" % name, coordinates.parse_latitude),
                  coordinate(longitude, "longitude of %s" % name, coordinates.parse_longitude),
                  parse_number(height, "height of %s" % name) if given else 0.0)
    except UserError as error:
        raise UserError("%s: %s" % (where, error) if where else str(error)) from None
    wrong = None
    if abs(values[0]) > LATITUDE_LIMIT:
        wrong = "latitude %s of %s is beyond %d degrees" % (latitude.strip(), name, LATITUDE_LIMIT)
    elif abs(values[1]) > LONGITUDE_LIMIT:
        wrong = "longitude %s of %s is beyond %d degrees" % (longitude.strip(), name, LONGITUDE_LIMIT)
    elif not HEIGHTS[0] <= values[2] <= HEIGHTS[1]:
        wrong = "height %s of %s is not metres above the WGS84 ellipsoid (%d to %d)" % (height.strip(), name,
                                                                                       *HEIGHTS)
    if wrong and where:
        raise UserError("%s: site %s at latitude %s, longitude %s, height %s m is off the Earth (%s)"
                        % (where, name, latitude.strip(), longitude.strip(), height.strip(), wrong))
    if wrong:
        raise UserError(wrong)
    return Site(name, *values, height_given=given)


def height_note(sites):
    """Returns the one line that names the sites given without a height
    (taken as 0 m), each once in their order; None when every site has one."""
    names = list(dict.fromkeys(s.name for s in sites if not s.height_given))
    if not names:
        return None
    return "no height given for %s: taken as 0 m" % ", ".join(names)


def same_place(places, site, where):
    """Keeps the first place of each site's name in places (name: (Site,
    where)); fails with one line naming both places when the name comes
    with other coordinates: one site, or two that need two names."""
    first, seen = places.setdefault(site.name, (site, where))
    if first != site:
        raise UserError("site %s has other coordinates in %s (%.10g, %.10g, %.10g) than in %s (%.10g, %.10g, %.10g)"
                        % (site.name, where, site.latitude, site.longitude, site.height,
                           seen, first.latitude, first.longitude, first.height))


def csv_header(reader):
    """Returns the column names of a CSV file from its reader: the first row
    with a cell that is not blank, the names stripped and in lower case, so
    that columns are found by name in any case; None when there is none."""
    for row in reader:
        if any(cell.strip() for cell in row):
            return [cell.strip().lower() for cell in row]
    return None
