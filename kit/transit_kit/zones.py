"""Civil time zones of sites: a zone given after a site's coordinates, and
an instant of the date's clock in a site's local time.

A zone is an IANA name (Python's zoneinfo on the system's tz database), which
knows the daylight time of every year, or a fixed offset +hh:mm / -hh:mm.
It needs the standard library alone.
"""

import datetime
import re
import zoneinfo
from dataclasses import dataclass

from . import coordinates, inputs
from .errors import UserError

# The civil zones in use lie from -12:00 to +14:00; an offset beyond 14 hours
# is a typing mistake.
MAX_OFFSET_MINUTES = 14 * 60
NO_ZONE = "no zone given"


@dataclass(frozen=True)
class ZonedSite:
    """A site with its civil time zone (a tzinfo, or None when none is given)."""
    site: inputs.Site
    zone: object = None
    zone_name: str = ""


def zone_of(text, name):
    """Returns the tzinfo of an IANA zone name ("Pacific/Auckland", "UTC") or
    a fixed offset "+hh:mm" / "-hh:mm"; fails with one line naming the site."""
    text = text.strip()
    offset = re.fullmatch(r"([+-])(\d{2}):(\d{2})", text)
    if offset:
        minutes = int(offset.group(2)) * 60 + int(offset.group(3))
        if int(offset.group(3)) >= 60 or minutes > MAX_OFFSET_MINUTES:
            raise UserError("bad zone %r of %s: an offset is at most 14:00 from UTC, minutes below 60" % (text, name))
        return datetime.timezone(datetime.timedelta(minutes=minutes if offset.group(1) == "+" else -minutes))
    try:
        if not text or text.startswith(("/", ".")):
            raise ValueError(text)
        return zoneinfo.ZoneInfo(text)
    except (zoneinfo.ZoneInfoNotFoundError, ValueError, OSError):
        raise UserError("bad zone %r of %s: give an IANA zone name such as Pacific/Auckland or UTC, or an offset "
                        "such as +13:00" % (text, name)) from None


def _longitude(text):
    """Returns whether the text reads as a longitude with its hemisphere
    letter (a site given without its height may end with one; a zone's
    offset such as +05:30 has no letter); never fails."""
    if not re.search(r"[EWew]\s*$|^\s*[EWew]\b", text):
        return False
    try:
        coordinates.parse_longitude(text)
    except UserError:
        return False
    return True


def parse_site(text):
    """Returns the ZonedSite of NAME,LAT,LON[,HEIGHT][,ZONE]: the name may hold
    commas, so a fifth part is a zone only when the last part is no number (a
    height always is); fails with one line on a bad site or zone."""
    head, comma, last = text.rpartition(",")
    if comma and head.count(",") >= 3 and not inputs.NUMBER.fullmatch(last.strip()) and not _longitude(last):
        site = inputs.parse_site(head)
        return ZonedSite(site, zone_of(last, site.name), last.strip())
    return ZonedSite(inputs.parse_site(text))


def local_text(zone, date, seconds):
    """Returns the local date, time and zone abbreviation of seconds from 0h
    of the date's clock ("2032-11-13 19:40:37 NZDT"), to the second; "no
    zone given" without a zone. A UT1 clock is taken as UTC (they differ by
    under a second)."""
    if zone is None:
        return NO_ZONE
    instant = datetime.datetime.strptime(date, "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc) \
        + datetime.timedelta(seconds=round(seconds))
    here = instant.astimezone(zone)
    return "%s %s" % (here.strftime("%Y-%m-%d %H:%M:%S"), here.tzname())
