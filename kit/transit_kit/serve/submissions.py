"""What an observer sends, read into a store.Submission: the site in the
forms the kit reads, then timings or pictures. Anything that cannot be read
is a Refused with one line naming the field; too much of it is TooLarge.
"""

import math
import re
import uuid

from .. import clock, inputs, zones
from ..errors import UserError
from .store import Submission

MAX_TIMINGS = 200            # one observer times four contacts; 200 is a whole class's sheet
MAX_PICTURES = 20            # a picture every few minutes through a transit
MAX_TEXT = 200               # a site's or observer's name, a zone
# The uncertainty of a contact timed by eye lies between a fraction of a
# second and minutes; a day is no uncertainty.
MAX_UNCERTAINTY_S = 86400
# The kit's contact labels: 1 to 4 or T1 to T4, any case.
CONTACT = re.compile(r"[tT]?([1-4])")
# The leading bytes of the picture files measure reads, and the name each is
# stored under: the sender's own name never reaches a path.
PICTURE_KINDS = ((b"\x89PNG\r\n\x1a\n", ".png"), (b"\xff\xd8\xff", ".jpg"), (b"II*\x00", ".tif"),
                 (b"MM\x00*", ".tif"), (b"SIMPLE  =", ".fits"))
TRUE_WORDS = ("1", "yes", "true", "on")
FALSE_WORDS = ("", "0", "no", "false", "off")


class Refused(Exception):
    """Input that cannot be read: its text is one line naming the field."""


class TooLarge(Exception):
    """More timings or pictures than a submission may hold."""


def text_field(data, key, required, what=None):
    """Returns the field's text, stripped; fails on another type, a control
    character or more than MAX_TEXT characters."""
    value = data.get(key)
    if value is None or (value == "" and not required):
        if required:
            raise Refused("%s: missing" % key)
        return ""
    if not isinstance(value, str):
        raise Refused("%s: give %s as text" % (key, what or key))
    value = value.strip()
    if required and not value:
        raise Refused("%s: empty" % key)
    if len(value) > MAX_TEXT:
        raise Refused("%s: longer than %d characters" % (key, MAX_TEXT))
    if any(ord(c) < 32 or ord(c) == 127 for c in value):
        raise Refused("%s: holds a control character" % key)
    return value


def number_text(data, key):
    """Returns a coordinate's text as the kit reads it (a JSON number, or a
    text with a point or a comma); fails naming the field."""
    value = data.get(key)
    if value is None or value == "":
        raise Refused("%s: missing" % key)
    if isinstance(value, bool) or not isinstance(value, (int, float, str)):
        raise Refused("%s: give a number" % key)
    if isinstance(value, (int, float)):
        if not math.isfinite(value):
            raise Refused("%s: not a finite number" % key)
        return repr(float(value))
    return value.strip()


def yes(data, key):
    """Returns a flag given as JSON true/false or a form's word; fails on
    anything else."""
    value = data.get(key, False)
    if isinstance(value, bool):
        return value
    if isinstance(value, str) and value.strip().lower() in TRUE_WORDS + FALSE_WORDS:
        return value.strip().lower() in TRUE_WORDS
    raise Refused("%s: give true or false" % key)


def site_of(data, kind, client):
    """Returns a Submission of the kind with the site fields read; fails on
    a field that is missing or out of range, in the kit's words."""
    name = text_field(data, "site", True, "the site's name")
    parts = [number_text(data, key) for key in ("latitude", "longitude", "height")]
    try:
        site = inputs.parse_site(",".join([name] + parts))
        zone = text_field(data, "zone", False)
        if zone:
            zones.zone_of(zone, name)
    except UserError as error:
        raise Refused(str(error)) from None
    return Submission(kind, site.name, site.latitude, site.longitude, site.height, zone,
                      text_field(data, "observer", False), client=client)


def timings_submission(data, client):
    """Returns the Submission of a timings request's JSON object; fails with
    Refused on what cannot be read, TooLarge beyond MAX_TIMINGS."""
    if not isinstance(data, dict):
        raise Refused("the body is no JSON object")
    sub = site_of(data, "timings", client)
    timings = data.get("timings")
    if not isinstance(timings, list) or not timings:
        raise Refused("timings: give a list of {contact, time, uncertainty_s}")
    if len(timings) > MAX_TIMINGS:
        raise TooLarge("timings: %d given, at most %d a submission" % (len(timings), MAX_TIMINGS))
    for index, timing in enumerate(timings):
        where = "timings[%d]" % index
        if not isinstance(timing, dict):
            raise Refused("%s: give an object {contact, time, uncertainty_s}" % where)
        contact = timing.get("contact")
        match = CONTACT.fullmatch(str(contact).strip()) if isinstance(contact, (str, int)) else None
        if match is None or isinstance(contact, bool):
            raise Refused("%s.contact: give 1 to 4 or T1 to T4" % where)
        time = timing.get("time")
        if not isinstance(time, str) or clock.seconds(time) is None:
            raise Refused("%s.time: give the UTC time as hh:mm:ss or hh:mm:ss.s, hours 0 to 47 "
                          "(24 to 47 the next day)" % where)
        uncertainty = timing.get("uncertainty_s")
        if uncertainty in (None, ""):
            uncertainty = ""
        else:
            if isinstance(uncertainty, bool) or not isinstance(uncertainty, (int, float, str)):
                raise Refused("%s.uncertainty_s: give a number of seconds" % where)
            try:
                value = inputs.parse_number(str(uncertainty), "uncertainty_s")
            except UserError as error:
                raise Refused("%s.%s" % (where, error)) from None
            if not 0 < value <= MAX_UNCERTAINTY_S:
                raise Refused("%s.uncertainty_s: give seconds above 0 and at most %d" % (where, MAX_UNCERTAINTY_S))
            uncertainty = repr(value)
        sub.timings.append(("T" + match.group(1), time.strip(), uncertainty))
    return sub


def picture_kind(head):
    """Returns the file ending a picture is stored under from its leading
    bytes; None for a file measure does not read."""
    return next((ending for magic, ending in PICTURE_KINDS if head.startswith(magic)), None)


def pictures_submission(form, files, client):
    """Returns (the Submission of a pictures request's form, [(server-made
    name, bytes)]), measure's options in `options`; fails with Refused on
    what cannot be read, TooLarge beyond MAX_PICTURES."""
    sub = site_of(form, "pictures", client)
    if len(files) > MAX_PICTURES:
        raise TooLarge("pictures: %d sent, at most %d a submission" % (len(files), MAX_PICTURES))
    if not files:
        raise Refused("pictures: send one or more picture files")
    orient = text_field(form, "orient", False) or "north"
    if orient.lower() not in ("north", "zenith", "track"):
        try:
            orient = repr(inputs.parse_number(orient, "orient"))
        except UserError:
            raise Refused("orient: give north, zenith, track or the position angle of image up in degrees") from None
    offsets, given = [], False
    for key, low, high in (("utc_offset", -14, 14), ("time_correction", -86400, 86400)):
        text = text_field(form, key, False)
        given = given or bool(text)
        text = text or "0"
        try:
            value = inputs.parse_number(text, key)
        except UserError as error:
            raise Refused("%s: %s" % (key, error)) from None
        if not low <= value <= high:
            raise Refused("%s: give a value from %d to %d" % (key, low, high))
        offsets.append(value)
    # The seconds to add to the camera's clock move its offset from UTC.
    offset = offsets[0] - offsets[1] / 3600
    if not -14 <= offset <= 14:
        raise Refused("time_correction: with utc_offset it takes the clock beyond 14 hours from UTC")
    # Without either, the pictures' own EXIF or FITS times stand, as in measure.
    sub.options = {"orient": orient.lower(), "mirror": yes(form, "mirror"), "utc_offset": offset if given else None}
    stored = []
    for index, data in enumerate(files):
        ending = picture_kind(data[:16])
        if ending is None:
            raise Refused("pictures[%d]: not a PNG, JPEG, TIFF or FITS file" % index)
        stored.append((uuid.uuid4().hex + ending, data))
    return sub, stored
