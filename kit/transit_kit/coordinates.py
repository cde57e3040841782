"""Latitudes and longitudes as people write them.

Tables of the eighteenth century and partner schools alike write a place in
many ways; each of these reads to degrees, east and north positive:

    parse_latitude("69.649")            ->  69.649
    parse_latitude("70 22 36 N")        ->  70.37666...
    parse_latitude("70\u00b022'36\\"N")   ->  70.37666...
    parse_latitude("17:29:15 S")        -> -17.4875
    parse_longitude("9 57 53,6 W")      ->  -9.96488...
    parse_longitude("9h57m53.6s W")     -> -149.473...  (in time: 1 h is 15 degrees)
    parse_longitude("2h 4m 22s E")      ->  31.0916...

A decimal comma counts as the point anywhere. Degrees, minutes and
seconds are separated by blanks, colons or the marks (degree sign, ' and ",
also the primes U+2032 and U+2033); the hemisphere letter (N or S, E or W)
stands after them or before them. A plain signed decimal keeps the kit's
older range (a longitude up to 360 degrees east); a form with a hemisphere
letter, with minutes or in time is held to the hemisphere's own range
(90 degrees, 180 degrees, 12 hours). Every refusal is one UserError line
naming `what` and the text.
"""

import re

from .errors import UserError

# A number of the kit's own syntax (inputs.NUMBER) without a sign or an
# exponent: the parts of a sexagesimal angle.
_PART = r"\d+(?:[.,]\d*)?|[.,]\d+"
_DECIMAL = re.compile(r"[+-]?(?:%s)(?:[eE][+-]?\d+)?" % _PART, re.ASCII)
_MARKS = {"\u00b0": " ", "\u00ba": " ", "'": " ", "\u2032": " ", "\u2019": " ", '"': " ", "\u2033": " ",
          "\u201d": " ", ":": " "}
_SEXAGESIMAL = re.compile(r"([+-]?)\s*(%s)(?:\s+(%s))?(?:\s+(%s))?" % (_PART, _PART, _PART), re.ASCII)
_IN_TIME = re.compile(r"(%s)\s*h(?:\s*(%s)\s*m)?(?:\s*(%s)\s*s)?" % (_PART, _PART, _PART), re.ASCII | re.I)

# The hemisphere letters and the sign each gives.
LATITUDE_LETTERS = {"N": 1, "S": -1}
# Only E and W name a longitude's side; "O" is left out on purpose (east in
# German and Dutch, west in Spanish and Portuguese): a letter that means
# both is no hemisphere.
LONGITUDE_LETTERS = {"E": 1, "W": -1}


def _number(text):
    """Returns the value of a part written with a point or a comma."""
    return float(text.replace(",", "."))


def _split_letter(text, letters, what, in_time):
    """Returns (the text without its hemisphere letter, the letter's sign or
    None); fails on a letter at the end or start that names no hemisphere.
    In a longitude the h, m and s of a time are no letters of it."""
    body = text.strip()
    sign = None
    for end in (-1, 0):
        neighbour = body[-2:-1] if end == -1 else body[1:2]
        if body and body[end].isalpha() and not neighbour.isalpha():
            letter = body[end].upper()
            if in_time and end == -1 and letter in "HMS":
                continue
            if letter not in letters:
                raise UserError("bad %s %r: %s is no hemisphere (give %s)" % (
                    what, text, body[end], " or ".join(letters)))
            if sign is not None:
                raise UserError("bad %s %r: two hemisphere letters" % (what, text))
            sign = letters[letter]
            body = body[:-1] if end == -1 else body[1:]
            body = body.strip()
    return body, sign


def _sexagesimal(text, written, what, limit, unit="degrees"):
    """Returns the value of "D M S" with blanks between; fails
    on minutes or seconds of 60 or more, or a part that is no number, naming
    the text as `written`."""
    match = _SEXAGESIMAL.fullmatch(text)
    if not match:
        raise UserError("bad %s %r: not a number of %s, nor %s, minutes and seconds" % (what, written, unit, unit))
    sign, whole, minutes, seconds = match.groups()
    parts = [p for p in (whole, minutes, seconds) if p is not None]
    # Only the last part may have decimals: 70.5 22 is no angle.
    if any(re.search(r"[.,]", p) for p in parts[:-1]):
        raise UserError("bad %s %r: only the last of %s, minutes and seconds may have decimals" % (what, written, unit))
    value = _number(whole)
    for index, part in enumerate(parts[1:], start=1):
        amount = _number(part)
        if amount >= 60:
            raise UserError("bad %s %r: %s %s (60 or more)" % (what, written, part, ("minutes", "seconds")[index - 1]))
        value += amount / 60 ** index
    if value > limit:
        raise UserError("bad %s %r: beyond %g %s" % (what, written, limit, unit))
    return -value if sign == "-" else value


def _angle(text, what, letters, limit, decimal_limit, in_time):
    """Returns degrees of one coordinate in any of the module's forms."""
    if "\0" in text:
        raise UserError("bad %s: it holds a NUL byte" % what)
    written = text.strip()
    if not written:
        raise UserError("bad %s: empty" % what)
    if _DECIMAL.fullmatch(written):
        value = _number(written)
        if abs(value) > decimal_limit:
            raise UserError("bad %s %r: beyond %g degrees" % (what, text, decimal_limit))
        return value
    body, sign = _split_letter(written, letters, what, in_time)
    if in_time and re.search(r"\d\s*h", body, re.I):
        match = _IN_TIME.fullmatch(body)
        if not match:
            raise UserError("bad %s %r: a longitude in time is hours, minutes and seconds, as 9h57m53.6s W"
                            % (what, text))
        hours, minutes, seconds = match.groups()
        parts = [p for p in (hours, minutes, seconds) if p is not None]
        value = _sexagesimal(" ".join(parts), text, what, 12, "hours")
        value *= 15
    else:
        for mark, blank in _MARKS.items():
            body = body.replace(mark, blank)
        value = _sexagesimal(" ".join(body.split()), text, what, limit)
    if sign is not None:
        if value < 0:
            raise UserError("bad %s %r: a sign and a hemisphere letter" % (what, text))
        value *= sign
    return value


def parse_latitude(text, what="latitude"):
    """Returns the latitude in degrees, north positive; fails with one line
    naming `what` on a form it does not read or a value beyond 90."""
    return _angle(text, what, LATITUDE_LETTERS, 90, 90, in_time=False)


def parse_longitude(text, what="longitude"):
    """Returns the longitude in degrees, east positive; a plain decimal up
    to 360, a form with minutes, a letter or in time up to 180 degrees (12
    hours). Fails with one line naming `what`."""
    return _angle(text, what, LONGITUDE_LETTERS, 180, 360, in_time=True)
