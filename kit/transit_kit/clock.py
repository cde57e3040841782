"""Clock times hh:mm:ss(.s): every reading and writing of them in the kit.

The program takes hours 00 to 47, 24 to 47 counting into the next day, and
so does every time the kit reads or writes. The forms differ by where the
text comes from: an answer-file time on the command line is HH:MM:SS, a
picture's time may carry decimals of a second, a CSV row's hour may have
one digit. What the program itself took is read with its own arithmetic.
"""

import math
import re

import numpy as np

from .errors import UserError

HOURS = 48                      # hours 0 to 47: the program's two days
ANSWER = re.compile(r"(\d{2}):(\d{2}):(\d{2})")                   # an answer file's time
PICTURE = re.compile(r"(\d{2}):(\d{2}):(\d{2}(?:\.\d{1,6})?)")    # a picture's time on the command line
ROW = re.compile(r"(\d{1,2}):(\d{2}):(\d{2}(?:[.,]\d*)?)")        # a time in a CSV row, a decimal comma too
PROGRAM = re.compile(r"(\d\d):(\d\d):(\d\d)", re.ASCII)           # the program's clock form


def seconds(text, form=ROW):
    """Returns the seconds after 0h of a time of the form (surrounding blanks
    ignored), hours 0 to 47, minutes and seconds below 60; None for any other
    text."""
    match = form.fullmatch(text.strip())
    if not match:
        return None
    hours, minutes = int(match.group(1)), int(match.group(2))
    # The whole seconds are checked as written: 59.99...9 with more nines
    # than a float holds is a time below the next minute, though it rounds to 60.
    if hours >= HOURS or minutes > 59 or int(match.group(3)[:2]) > 59:
        return None
    return hours * 3600 + minutes * 60 + float(match.group(3).replace(",", "."))


def parse_answer_time(text):
    """Returns a command line's time HH:MM:SS as written (for the answer
    file); fails with one line on another form or range."""
    if seconds(text, ANSWER) is None:
        raise UserError("bad time %r: give it as HH:MM:SS (UTC), hours 00 to 47" % text)
    return text.strip()


def parse_picture_time(text):
    """Returns the seconds after 0h of a command line's HH:MM:SS[.ffffff];
    fails with one line on another form or range."""
    value = seconds(text, PICTURE)
    if value is None:
        raise UserError("bad time %r: give it as HH:MM:SS or HH:MM:SS.ss (UTC), hours 00 to 47" % text)
    return value


def program_hours(text):
    """Returns decimal hours of a clock text HH:MM:SS of ASCII digits as the
    program computes them ((s / 60 + m) / 60 + h, fields not checked for
    range, as its field rule took them); None for another form."""
    match = PROGRAM.fullmatch(text)
    if not match:
        return None
    hours, minutes, secs = (int(g) for g in match.groups())
    return hours + (minutes + secs / 60) / 60


def whole_seconds(text):
    """Returns the seconds after 0h of a clock text HH:MM:SS already read
    (its fields as they stand); fails with ValueError on another form."""
    hours, minutes, secs = (int(part) for part in text.split(":"))
    return hours * 3600 + minutes * 60 + secs


def text(value, decimals=0):
    """Returns seconds after 0h as hh:mm:ss with that many decimals (rounded
    at the last), hours from 24 on counting into the next day; "" for NaN."""
    if not math.isfinite(value):
        return ""
    units = int(round(value * 10 ** decimals))
    whole, part = divmod(units, 10 ** decimals)
    written = "%02d:%02d:%02d" % (whole // 3600, whole // 60 % 60, whole % 60)
    return written + (".%0*d" % (decimals, part) if decimals else "")


def texts(values, decimals=0):
    """Returns the `text` of each of the values (an array of seconds), the
    arithmetic done on the whole array at once: the same strings, ties of
    the last decimal rounded to even as round() does."""
    values = np.asarray(values, dtype=float)
    finite = np.isfinite(values)
    units = np.rint(np.where(finite, values, 0.0) * 10 ** decimals).astype(np.int64)
    whole, part = np.divmod(units, 10 ** decimals)
    fields = zip(finite.tolist(), (whole // 3600).tolist(), (whole // 60 % 60).tolist(), (whole % 60).tolist(),
                 part.tolist())
    if decimals:
        form = "%%02d:%%02d:%%02d.%%0%dd" % decimals
        return [form % (h, m, s, p) if ok else "" for ok, h, m, s, p in fields]
    return ["%02d:%02d:%02d" % (h, m, s) if ok else "" for ok, h, m, s, _ in fields]


def day_text(hours):
    """Returns decimal hours reduced to one day as HH:MM:SS, to the second
    (a sidereal time)."""
    secs = int(round((hours % 24) * 3600)) % 86400
    return "%02d:%02d:%02d" % (secs // 3600, secs // 60 % 60, secs % 60)


def instant_text(instant):
    """Returns a datetime's time of day hh:mm:ss, with the decimals of a
    second it has (trailing zeros dropped); never fails."""
    written = instant.strftime("%H:%M:%S")
    if instant.microsecond:
        written += ("%.6f" % (instant.microsecond / 1e6))[1:].rstrip("0")
    return written
