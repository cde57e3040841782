"""`answers --positions`: measured rows of two sites become the answer file's
measurements, in its frame and at whole seconds."""

import datetime

import pytest
from astropy.time import Time

from transit_kit import frames, inputs, picture_rows

UTC = datetime.timezone.utc
TROMSO = inputs.parse_site("Tromso,69.649,18.956,20")
PERTH = inputs.parse_site("Perth,-31.952,115.861,30")


def row(site, instant, body="venus"):
    """A row holding the predicted position in the picture's own frame."""
    time = Time(instant.replace(tzinfo=None), scale="utc")
    x, y = frames.disc_positions(body, time.reshape((1,)), site, frames.site_frame(site, time))[0]
    return picture_rows.Row("%s-%s.png" % (site.name, instant.strftime("%H%M%S")), site, instant, x, y)


def write(path, rows):
    with open(path, "w", newline="") as handle:
        picture_rows.write(rows, handle)
    return path


def at(hour, minute, second=0.0):
    return datetime.datetime(2012, 6, 6, hour, minute, tzinfo=UTC) + datetime.timedelta(seconds=second)


def test_rows_become_the_predicted_answers_at_the_common_seconds(kit, tmp_path):
    # Perth's pictures lag by up to 1.9 s; one of Tromso's has a fraction of
    # a second itself; a Tromso picture without a partner is left out.
    first = write(tmp_path / "tromso.csv", [row(TROMSO, at(0, 30)), row(TROMSO, at(1, 30, 0.6)),
                                            row(TROMSO, at(2, 0)), row(TROMSO, at(2, 30))])
    second = write(tmp_path / "perth.csv", [row(PERTH, at(2, 30, 1.9)), row(PERTH, at(0, 30, 1.4)),
                                            row(PERTH, at(1, 30, 1.1))])
    # Saved again by a spreadsheet, with a byte-order mark.
    second.write_bytes(b"\xef\xbb\xbf" + second.read_bytes())
    code, written, err = kit("answers", "--body", "venus", "--date", "2012-06-06", "--positions", first, second)
    assert code == 0, err
    assert "1 picture without a partner within 2 s from the other site, not used: Tromso-020000.png " \
           "(Tromso 02:00:00); a larger --tolerance" in err
    assert ("note: the positions' standard uncertainty (solar radii, x and y each): Tromso, Perth 0.0002 by default "
            "(measure's stated accuracy; --position-error R for another)") in err
    assert err.endswith("transit-kit campaign on the positions files gives the AU with its error\n")
    _, _, err = kit("answers", "--body", "venus", "--date", "2012-06-06", "--positions", first, second,
                    "--position-error", "0.0005")
    assert "Tromso, Perth from --position-error 0.0005; 50 % of its variance common" in err
    code, predicted, _ = kit("answers", "--body", "venus", "--date", "2012-06-06",
                             "--site", "Tromso,69.649,18.956,20", "--site", "Perth,-31.952,115.861,30", "--predict",
                             "--time", "00:30:00", "--time", "01:30:01", "--time", "02:30:00")
    written, predicted = written.splitlines(), predicted.splitlines()
    assert written[:12] == predicted[:12] and len(written) == len(predicted) == 27
    # Equal to the last of the seven decimals, each rounded twice (CSV, answer file).
    for got, want in zip(written[12:], predicted[12:]):
        assert float(got.replace(":", "")) == pytest.approx(float(want.replace(":", "")), abs=2e-7)


@pytest.mark.parametrize("rows, extra, message", [
    ([(TROMSO, at(0, 30)), (PERTH, at(0, 30, 2.5))], [],
     "no time at which both Tromso and Perth have a picture within 2 s of each other (the closest two are "
     "2.5 s apart: --tolerance SECONDS"),
    ([(TROMSO, at(0, 30)), (PERTH, at(0, 30, 2.5))], ["--tolerance", "0"], "bad number of seconds '0'"),
    ([(TROMSO, at(0, 30)), (PERTH, at(0, 30)), (inputs.parse_site("Quito,-0.18,-78.47,2850"), at(0, 30))], [],
     "the positions hold 3 sites (Tromso, Perth, Quito)"),
    ([(TROMSO, at(0, 30)), (PERTH, at(0, 30))], ["--site", "Perth,-31.952,115.861,30"],
     "--positions takes the sites and times from its rows"),
])
def test_refusals(kit, tmp_path, rows, extra, message):
    path = write(tmp_path / "rows.csv", [row(site, instant) for site, instant in rows])
    code, out, err = kit("answers", "--body", "venus", "--date", "2012-06-06", "--positions", path, *extra)
    assert (code, out) == (2, "") and message in err and len(err.splitlines()) == 1
    # A picture taken 2.5 s later pairs with a wider tolerance.
    if "within 2 s" in message:
        assert kit("answers", "--body", "venus", "--date", "2012-06-06", "--positions", path,
                   "--tolerance", "3")[0] == 0


def test_unpaired_pictures_are_named_up_to_a_handful(kit, tmp_path):
    # Eight Tromso pictures, one with a partner in Perth: the first five of the
    # seven others named, in their order, then how many more.
    tromso = [row(TROMSO, at(1, minute)) for minute in range(0, 40, 5)]
    path = write(tmp_path / "rows.csv", tromso + [row(PERTH, at(1, 0, 1.0))])
    code, _, err = kit("answers", "--body", "venus", "--date", "2012-06-06", "--positions", path)
    assert code == 0, err
    named = ", ".join("Tromso-01%02d00.png (Tromso 01:%02d:00)" % (m, m) for m in range(5, 30, 5))
    assert "7 pictures without a partner within 2 s from the other site, not used: %s and 2 more; " % named in err
    assert "Tromso-0130" not in err and "--tolerance" in err


def test_a_file_that_is_not_positions(kit, tmp_path):
    path = tmp_path / "other.csv"
    path.write_text("a,b\n1,2\n")
    code, _, err = kit("answers", "--body", "venus", "--date", "2012-06-06", "--positions", path)
    assert code == 2 and "other.csv is not positions: it has no column site, latitude" in err
