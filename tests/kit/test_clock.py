"""The kit's one reader and writer of clock times: the hour range 0 to 47
of the program's two days, each source's form, and the rounding of what it
writes."""

import datetime

import pytest

from transit_kit import clock
from transit_kit.errors import UserError


@pytest.mark.parametrize("text, form, seconds", [
    ("00:00:00", clock.ANSWER, 0),
    ("47:59:59", clock.ANSWER, 47 * 3600 + 59 * 60 + 59),
    (" 25:30:00 ", clock.ANSWER, 25 * 3600 + 1800),
    ("48:00:00", clock.ANSWER, None),
    ("01:60:00", clock.ANSWER, None),
    ("01:00:60", clock.ANSWER, None),
    ("1:00:00", clock.ANSWER, None),
    ("01:00:00.5", clock.ANSWER, None),
    ("01:30:00.25", clock.PICTURE, 5400.25),
    ("01:30:59.999999", clock.PICTURE, 5459.999999),
    ("01:30:00.1234567", clock.PICTURE, None),
    ("1:02:03.5", clock.ROW, 3723.5),
    ("47:59:59.9", clock.ROW, 172799.9),
    ("12:00:00.", clock.ROW, 43200),
    ("48:00:00", clock.ROW, None),
    ("12:00", clock.ROW, None),
])
def test_each_form_and_the_hour_range(text, form, seconds):
    found = clock.seconds(text, form)
    assert found is None if seconds is None else found == pytest.approx(seconds)


def test_command_line_times_fail_in_one_line():
    assert clock.parse_answer_time(" 24:00:01") == "24:00:01"
    assert clock.parse_picture_time("00:00:01.5") == 1.5
    for parse in (clock.parse_answer_time, clock.parse_picture_time):
        with pytest.raises(UserError, match="hours 00 to 47"):
            parse("48:00:00")


@pytest.mark.parametrize("seconds, decimals, text", [
    (0, 0, "00:00:00"),
    (3599.5, 0, "01:00:00"),              # halves to even, at the second
    (3600.5, 0, "01:00:00"),
    (90061.04, 1, "25:01:01.0"),          # hours past 23 count on
    (90061.96, 1, "25:01:02.0"),
    (3723.456, 2, "01:02:03.46"),
    (float("nan"), 2, ""),
])
def test_writing_seconds(seconds, decimals, text):
    assert clock.text(seconds, decimals) == text


def test_a_sidereal_time_is_reduced_to_one_day_and_read_as_the_program_does():
    assert clock.day_text(25.5) == "01:30:00"
    assert clock.day_text(23.99999) == "00:00:00"
    assert clock.day_text(-0.5) == "23:30:00"
    # The program's arithmetic, (s / 60 + m) / 60 + h, and its field rule:
    # the fields are not checked for range.
    assert clock.program_hours("16:59:14") == (14 / 60 + 59) / 60 + 16
    assert clock.program_hours("00:75:00") == 1.25
    assert clock.program_hours("1:00:00") is None


def test_a_pictures_instant_keeps_its_decimals():
    instant = datetime.datetime(2012, 6, 6, 1, 30, 0, 250000, tzinfo=datetime.timezone.utc)
    assert clock.instant_text(instant) == "01:30:00.25"
    assert clock.instant_text(instant.replace(microsecond=0)) == "01:30:00"
