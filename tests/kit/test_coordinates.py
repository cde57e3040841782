"""Coordinates as tables and schools write them: every form read to the
same degrees, and the bad forms refused in one line that names the field."""

import pytest

from transit_kit.coordinates import parse_latitude, parse_longitude
from transit_kit.errors import UserError

VARDO = 70 + 22 / 60 + 36 / 3600
TAHITI_LONGITUDE_IN_TIME = -(9 + 57 / 60 + 53.6 / 3600) * 15


@pytest.mark.parametrize("text, degrees", [
    ("69.649", 69.649),
    ("69,649", 69.649),
    ("-31.952", -31.952),
    ("70 22 36 N", VARDO),
    ("70 22 36N", VARDO),
    ("N 70 22 36", VARDO),
    ("70:22:36 N", VARDO),
    ("70\u00b022'36\"N", VARDO),
    ("70\u00b0 22\u2032 36\u2033 N", VARDO),
    ("70 22 36", VARDO),
    ("17 29 15 S", -(17 + 29 / 60 + 15 / 3600)),
    ("-17 29 15", -(17 + 29 / 60 + 15 / 3600)),
    ("17 29,25 S", -(17 + 29.25 / 60)),
    ("90 N", 90.0),
])
def test_latitude_forms(text, degrees):
    assert parse_latitude(text) == pytest.approx(degrees, abs=1e-12)


@pytest.mark.parametrize("text, degrees", [
    ("18.956", 18.956),
    ("-141.354", -141.354),
    ("242.5", 242.5),                       # the older range east of Greenwich, kept
    ("9 57 53.6 W", -(9 + 57 / 60 + 53.6 / 3600)),
    ("9 34 10,6 E", 9 + 34 / 60 + 10.6 / 3600),
    ("W 9 57 53.6", -(9 + 57 / 60 + 53.6 / 3600)),
    ("9h57m53.6s W", TAHITI_LONGITUDE_IN_TIME),
    ("9h 57m 53,6s W", TAHITI_LONGITUDE_IN_TIME),
    ("2h 4m 22s E", (2 + 4 / 60 + 22 / 3600) * 15),
    ("2h4m E", (2 + 4 / 60) * 15),
    ("0h 0m 0s", 0.0),
])
def test_longitude_forms(text, degrees):
    assert parse_longitude(text) == pytest.approx(degrees, abs=1e-12)


@pytest.mark.parametrize("parse, text, words", [
    (parse_latitude, "70 22 36 X", "X is no hemisphere"),
    (parse_latitude, "70 22 36 E", "E is no hemisphere"),
    (parse_longitude, "9 57 53 N", "N is no hemisphere"),
    (parse_latitude, "70 61 0 N", "61 minutes"),
    (parse_latitude, "70 22 60 N", "60 seconds"),
    (parse_latitude, "91 N", "beyond 90"),
    (parse_latitude, "90.5", "beyond 90"),
    (parse_longitude, "200 0 0 E", "beyond 180"),
    (parse_longitude, "200 W", "beyond 180"),
    (parse_longitude, "400", "beyond 360"),
    (parse_longitude, "13h W", "beyond 12 hours"),
    (parse_latitude, "70.5 22 N", "only the last"),
    (parse_latitude, "-70 22 N", "a sign and a hemisphere"),
    (parse_latitude, "N 70 S", "two hemisphere letters"),
    (parse_latitude, "70 N S", "not a number"),
    (parse_latitude, "seventy", "not a number"),
    (parse_longitude, "9h57x W", "a longitude in time"),
    (parse_latitude, "", "empty"),
    (parse_latitude, "70\0", "NUL"),
])
def test_bad_forms_are_one_line_naming_the_field(parse, text, words):
    with pytest.raises(UserError) as caught:
        parse(text, "latitude of Vardo")
    message = str(caught.value)
    assert words in message and "of Vardo" in message and "\n" not in message
