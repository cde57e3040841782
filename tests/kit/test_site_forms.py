"""Sites as people write them, through every reader of the kit: a timings
file, a positions file, plan's --sites file and --site, each form read to
the same degrees, the height optional, and the bad forms refused in one line
naming the file, the line and the field."""

import glob
import os

import pytest

from conftest import ROOT
from transit_kit import inputs, picture_rows, plan
from transit_kit.errors import UserError
from transit_kit.timings import timings

VARDO = (70 + 22 / 60 + 36 / 3600, 31 + 6 / 60 + 30 / 3600)
TAHITI = (-(17 + 29 / 60 + 15 / 3600), -(9 + 57 / 60 + 53.6 / 3600) * 15)

# (latitude cell, longitude cell, height cell or None for no column, latitude, longitude, height)
FORMS = [
    ("70.37667", "31.10833", "10", 70.37667, 31.10833, 10.0),
    ("70,37667", "31,10833", "10,5", 70.37667, 31.10833, 10.5),
    ("70 22 36 N", "31 6 30 E", "", *VARDO, 0.0),
    ("70\u00b022'36\"N", "31\u00b06'30\"E", "0", *VARDO, 0.0),
    ("70\u00b0 22\u2032 36\u2033 N", "E 31 6 30", "0", *VARDO, 0.0),
    ("70:22:36 N", "2h 4m 26s E", None, VARDO[0], (2 + 4 / 60 + 26 / 3600) * 15, 0.0),
    ("17 29 15 S", "9h57m53.6s W", None, *TAHITI, 0.0),
    ("-17 29 15", "9 57 53,6 W", "", TAHITI[0], -(9 + 57 / 60 + 53.6 / 3600), 0.0),
]


def cell(text):
    """The text as a CSV cell, quoted (it may hold a comma or a quote)."""
    return '"%s"' % text.replace('"', '""')


def write(path, header, rows):
    path.write_text(",".join(header) + "\n" + "".join(",".join(cell(c) for c in row) + "\n" for row in rows),
                    encoding="utf-8")
    return str(path)


def read_timings(tmp_path, latitude, longitude, height):
    header = ["site", "latitude", "longitude"] + ([] if height is None else ["height"]) + ["contact", "time"]
    row = ["Here", latitude, longitude] + ([] if height is None else [height]) + ["T1", "22:05:30"]
    return timings.read(write(tmp_path / "timings.csv", header, [row]), "2012-06-05")[0].site


def read_positions(tmp_path, latitude, longitude, height):
    header = ["site", "latitude", "longitude"] + ([] if height is None else ["height"]) + ["time", "x", "y"]
    row = ["Here", latitude, longitude] + ([] if height is None else [height]) + ["01:00:00", "0.1", "0.2"]
    return picture_rows.records(write(tmp_path / "positions.csv", header, [row]))[0].site


def read_plan(tmp_path, latitude, longitude, height):
    header = ["site", "latitude", "longitude"] + ([] if height is None else ["height"])
    row = ["Here", latitude, longitude] + ([] if height is None else [height])
    return plan.read_sites(write(tmp_path / "sites.csv", header, [row]))[0].site


def read_option(tmp_path, latitude, longitude, height):
    # A decimal comma cannot stand in a comma-separated option: it is written with a point there.
    parts = ["Here", latitude.replace(",", "."), longitude.replace(",", ".")]
    return inputs.parse_site(",".join(parts + ([height.replace(",", ".")] if height else [])))


READERS = [read_timings, read_positions, read_plan, read_option]


@pytest.mark.parametrize("reader", READERS, ids=lambda r: r.__name__)
@pytest.mark.parametrize("latitude, longitude, height, north, east, metres", FORMS,
                         ids=["%s|%s" % form[:2] for form in FORMS])
def test_every_reader_takes_every_form(tmp_path, reader, latitude, longitude, height, north, east, metres):
    site = reader(tmp_path, latitude, longitude, height)
    assert (site.name, site.latitude, site.longitude, site.height) == (
        "Here", pytest.approx(north, abs=1e-9), pytest.approx(east, abs=1e-9), metres)
    assert site.height_given == bool(height)


@pytest.mark.parametrize("reader", READERS[:3], ids=lambda r: r.__name__)
@pytest.mark.parametrize("latitude, longitude, field, words", [
    ("70 22 36 X", "31 6 E", "latitude of Here", "X is no hemisphere (give N or S)"),
    ("61 minutes", "31 6 E", "latitude of Here", "not a number of degrees"),
    ("70 61 0 N", "31 6 E", "latitude of Here", "61 minutes (60 or more)"),
    ("70 N", "200 0 E", "longitude of Here", "beyond 180 degrees"),
    ("70 N", "13h 0m W", "longitude of Here", "beyond 12 hours"),
    ("70 N", "31 6 N", "longitude of Here", "N is no hemisphere (give E or W)"),
])
def test_bad_forms_name_the_file_line_and_field(tmp_path, reader, latitude, longitude, field, words):
    with pytest.raises(UserError) as caught:
        reader(tmp_path, latitude, longitude, "0")
    message = str(caught.value)
    assert "\n" not in message
    assert " line 2: " in message and ".csv" in message
    assert "bad %s %r: %s" % (field, latitude if field.startswith("lat") else longitude, words) in message


@pytest.mark.parametrize("text, name, height, given", [
    ("Tromso,69.649,18.956,100", "Tromso", 100.0, True),
    ("Tromso,69.649,18.956", "Tromso", 0.0, False),
    ("Cape Town, South Africa,-33.9,18.4,0", "Cape Town, South Africa", 0.0, True),
    ("Vardo, Finnmark,70 22 36 N,31 6 30 E", "Vardo, Finnmark", 0.0, False),
])
def test_a_site_option_without_height_only_where_it_cannot_be_misread(text, name, height, given):
    site = inputs.parse_site(text)
    assert (site.name, site.height, site.height_given) == (name, height, given)


def test_a_site_without_height_is_the_same_site_as_one_at_zero_and_named_once():
    bare, zero = inputs.parse_site("A,10,20"), inputs.parse_site("A,10,20,0")
    assert bare == zero and hash(bare) == hash(zero)
    assert inputs.height_note([bare, inputs.parse_site("B,1,2,3"), bare, inputs.parse_site("C,1,2")]) == \
        "no height given for A, C: taken as 0 m"
    assert inputs.height_note([zero]) is None


TROMSO_PICTURES = sorted(glob.glob(os.path.join(ROOT, "examples", "pictures", "tromso-*.jpg")))


@pytest.mark.parametrize("command", [
    ["predict", "--body", "venus", "--date", "2012-06-06", "--time", "01:30:00", "--site", "{bare}",
     "--site", "{given}"],
    ["answers", "--body", "venus", "--date", "2012-06-06", "--time", "01:30:00", "--predict", "--site", "{bare}",
     "--site", "{given}"],
    ["measure", *TROMSO_PICTURES, "--body", "venus", "--orient", "track", "--site", "{bare}"],
], ids=lambda command: command[0])
def test_a_site_option_without_height_is_said_once_on_standard_error(kit, command):
    sites = dict(bare="Tromso,69 38 56 N,18.956", given="Cape Town,-33.925,18.424,0")
    code, out, err = kit(*[word.format(**sites) for word in command])
    assert code == 0, err
    assert err.count("no height given") == 1 and "no height given for Tromso: taken as 0 m\n" in err
    assert "no height" not in out
    # Every height given: nothing said.
    sites["bare"] = "Tromso,69 38 56 N,18.956,20"
    assert "no height" not in kit(*[word.format(**sites) for word in command])[2]


def test_plan_names_the_sites_without_height_once(kit, tmp_path):
    code, out, err = kit("plan", "--body", "venus", "--date", "2012-06-05", "--site", "Vardo,70 22 20 N,31 6 E",
                         "--site", "Tromso,69.649,18.956,20", "-o", tmp_path / "plan")
    assert code == 0, err
    assert out.count("no height given") == 1 and "  no height given for Vardo: taken as 0 m\n" in out
    assert "Vardo (70.3722, 31.1, 0 m; no zone given)" in out
