"""Reads the command line's values (body, date, clock times and sites) and
the header of a CSV file the kit reads.

Each parser returns the value in the form the other modules use and raises
UserError with one line naming what is wrong.
"""

import math
import re
from dataclasses import dataclass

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
    """Returns the Site of NAME,LAT,LON,HEIGHT (degrees, east positive, metres);
    the name may hold commas. Fails on a missing part or a value out of range."""
    parts = text.rsplit(",", 3)
    if len(parts) != 4 or not parts[0].strip():
        raise UserError("bad site %r: give NAME,LATITUDE,LONGITUDE,HEIGHT (degrees, east positive, metres)"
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


def site_of(name, latitude, longitude, height, where=None):
    """Returns the Site of a name and the texts of its latitude, longitude
    (degrees, east positive) and height (metres): the one set of rules for
    a site on the command line and in a row of a file (where: "FILE line
    N", which prefixes the message). Fails with one line naming the field
    on no name, a name that is not one line, a bad number or one out of
    range."""
    try:
        name = site_name(name)
        values = (parse_number(latitude, "latitude of %s" % name), parse_number(longitude, "longitude of %s" % name),
                  parse_number(height, "height of %s" % name))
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
    return Site(name, *values)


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
