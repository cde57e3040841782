"""`answers`: the files it writes make the program recover the solar parallax."""


import pytest

from conftest import answers_arguments
from transit_kit import answer_file, constants, runner, summary
from transit_kit.errors import UserError
from transit_kit.inputs import Site

TRANSITS = [
    ("venus", "2004-06-08", ["07:30:00", "08:50:00", "10:10:00"],
     "Hammerfest,70.663,23.682,0", "Cape Town,-33.925,18.424,0"),
    ("venus", "2012-06-06", ["00:30:00", "01:45:00", "03:30:00"],
     "Longyearbyen,78.223,15.647,0", "Hobart,-42.882,147.327,0"),
    ("mercury", "2016-05-09", ["13:00:00", "15:00:00", "17:00:00"],
     "Reykjavik,64.147,-21.940,0", "Santiago de Chile,-33.449,-70.669,0"),
    ("mercury", "2019-11-11", ["14:00:00", "15:30:00", "17:00:00"],
     "Montreal,45.502,-73.567,0", "Ushuaia,-54.801,-68.303,0"),
]


@pytest.mark.parametrize("body, date, times, site1, site2", TRANSITS, ids=[t[1] for t in TRANSITS])
def test_predicted_answers_recover_the_parallax(kit, program, tmp_path, body, date, times, site1, site2):
    path = tmp_path / "answers.txt"
    code, out, legend = kit(*answers_arguments(body, date, times, site1, site2), "-o", path)
    assert (code, out) == (0, "")
    lines = path.read_text().splitlines()
    assert len(lines) == 12 + 5 * len(times)
    # The legend names every line, in order.
    assert [l.split()[1] for l in legend.splitlines() if l.startswith("  line")] == [str(n) for n in range(1, len(lines) + 1)]
    run = runner.run_file(program, str(path))
    assert not run.refused and run.fault is None and len(run.measurements) == len(times)
    mean, _, _ = summary.statistics([float(m.results["au"]) for m in run.measurements])
    assert constants.ARCSEC_PER_RADIAN / mean == pytest.approx(constants.IAU_PARALLAX, rel=1e-3)


@pytest.mark.parametrize("body, date, times, site1, site2", TRANSITS[::3], ids=[t[1] for t in TRANSITS[::3]])
def test_enough_digits_for_the_printed_results(kit, program, monkeypatch, body, date, times, site1, site2):
    # The same answers written to six more decimals print the same results.
    code, written, _ = kit(*answers_arguments(body, date, times, site1, site2))
    monkeypatch.setattr(answer_file, "DECIMALS", {kind: n + 6 for kind, n in answer_file.DECIMALS.items()})
    finer = kit(*answers_arguments(body, date, times, site1, site2))[1]
    assert code == 0 and finer != written
    results = [[m.results for m in runner.run_bytes(program, text.encode()).measurements] for text in (written, finer)]
    assert results[0] == results[1]


def test_measured_positions_are_written_as_given(kit, program):
    code, out, legend = kit("answers", "--body", "venus", "--date", "2004-06-08",
                            "--site", "Hammerfest,70.663,23.682,10", "--site", "Cape Town,-33.925,18.424,20",
                            "--measured", "07:30:00", "0.3702", "-0.612", "0.3793", "-0.5775",
                            "--measured", "08:50:00", "0,0384", "-0.6917", "0.0446", "-0.6561")
    assert code == 0
    lines = out.splitlines()
    # A decimal comma, as the program takes it, stays as it was typed.
    assert lines[12:] == ["07:30:00", "0.3702", "-0.612", "0.3793", "-0.5775",
                          "08:50:00", "0,0384", "-0.6917", "0.0446", "-0.6561"]
    assert "measured, Cape Town" in legend
    run = runner.run_bytes(program, out.encode())
    assert [m.results["parallax"] for m in run.measurements] == ["8.8", "8.8"]


@pytest.mark.parametrize("y1", ["-0,612", "-6.12e-1", "-6,12E-1", "-.612", "-0612e-3", "+0.612"])
def test_measured_numbers_in_the_programs_whole_syntax(kit, program, y1):
    # Signed numbers that argparse would take for options are values here.
    code, out, _ = kit("answers", "--body", "venus", "--date", "2004-06-08", "--site", "Hammerfest,70.663,23.682,0",
                       "--site", "Cape Town,-33.925,18.424,0", "--measured", "07:30:00", "0.3702", y1, "-0.3793",
                       "-5.775e-1")
    assert code == 0 and out.splitlines()[12:] == ["07:30:00", "0.3702", y1, "-0.3793", "-5.775e-1"]
    run = runner.run_bytes(program, out.encode())
    assert not run.refused and run.measurements[0].answers["y1"] == y1


def test_measured_when_the_planet_is_beyond_the_sun(kit):
    # Venus near its superior conjunction: the Sun's distance less the planet's is negative.
    code, out, err = kit("answers", "--body", "venus", "--date", "2005-03-31", "--site", "Hammerfest,70.663,23.682,0",
                         "--site", "Cape Town,-33.925,18.424,0", "--measured", "12:00:00", "0.1", "0.2", "0.1", "0.2")
    assert (code, out) == (2, "")
    assert err.count("\n") == 1 and "Venus is not between the Earth and the Sun at 12:00:00 UTC on 2005-03-31" in err


def test_heights_raise_the_geocentric_distance(kit):
    base = ["answers", "--body", "venus", "--date", "2004-06-08", "--site", "Cape Town,-33.925,18.424,0",
            "--time", "08:00:00", "--predict"]
    low = kit(*base, "--site", "Hammerfest,70.663,23.682,0")[1].splitlines()
    high = kit(*base, "--site", "Hammerfest,70.663,23.682,6378.137")[1].splitlines()
    assert float(high[9]) - float(low[9]) == pytest.approx(0.001, abs=2e-8)


@pytest.mark.parametrize("arguments, message", [
    (["--time", "12:30:00", "--predict"], "Venus is not on the Sun's disc from Hammerfest at 12:30:00 UTC"),
    (["--time", "08:00:00"], "--time needs --predict"),
    (["--time", "08:00:00", "--predict", "--measured", "08:00:00", "0", "0", "0.1", "0.1"], "not both"),
    (["--measured", "08:00:00", "0", "zero", "0.1", "0.1"], "bad y1 'zero'"),
    ([], "give at least one --time"),
])
def test_refused_requests(kit, arguments, message):
    code, out, err = kit("answers", "--body", "venus", "--date", "2004-06-08", "--site", "Hammerfest,70.663,23.682,0",
                         "--site", "Cape Town,-33.925,18.424,0", *arguments)
    assert (code, out) == (2, "")
    assert err.count("\n") == 1 and message in err


@pytest.mark.parametrize("site1, site2, message", [
    ("Quito,-0.18,-78.47,2850", "Libreville,0,9.45,10", "lies on the equator"),
    ("Here,10,20,0", "There,10,20,0", "at the same place"),
])
def test_sites_the_program_cannot_take(kit, site1, site2, message):
    code, _, err = kit("answers", "--body", "venus", "--date", "2004-06-08", "--site", site1, "--site", site2,
                       "--time", "08:00:00", "--predict")
    assert code == 2 and message in err


@pytest.mark.parametrize("longitude, seconds, refused", [
    (-15, [0], True),             # the sidereal angle 1 h * 15 - 15 degrees: exactly 0 at 0h
    (-15, [600, 0], True),        # at one of the moments
    (-15, [60], False),           # the Earth has turned on
    (-14.9999996, [0], True),     # as the answer file writes it, -15.000000
    (-14.999, [0], False),
])
def test_a_site_2_at_a_sidereal_angle_of_exactly_zero_is_refused(longitude, seconds, refused):
    sites = [Site("One", 45, 10, 0), Site("Two", 30, longitude, 0)]
    values = [(1.0, 44.8), (1.0, 29.8)]
    answer_file.check_sites(sites, values)   # without the moments only the latitude counts
    if refused:
        with pytest.raises(UserError, match="site 2, Two, has a sidereal angle of exactly 0 at "):
            answer_file.check_sites(sites, values, 1.0, seconds)
    else:
        answer_file.check_sites(sites, values, 1.0, seconds)


def test_a_date_outside_the_earth_orientation_table_is_noted(kit, program):
    code, out, err = kit("answers", "--body", "mercury", "--date", "2032-11-13", "--site", "Sydney,-33.87,151.21,0",
                         "--site", "Tokyo,35.68,139.69,0", "--time", "08:00:00", "--predict")
    assert code == 0 and "outside the bundled Earth-orientation table" in err
    run = runner.run_bytes(program, out.encode())
    assert not run.refused and run.measurements[0].complete


def test_a_sun_below_a_sites_horizon_is_noted(kit):
    # Sunrise at Cape Town on 2004-06-08 is near 05:51 UTC.
    code, _, err = kit("answers", "--body", "venus", "--date", "2004-06-08", "--site", "Hammerfest,70.663,23.682,0",
                       "--site", "Cape Town,-33.925,18.424,0", "--time", "05:30:00", "--time", "06:10:00", "--predict")
    notes = [line for line in err.splitlines() if line.startswith("note:")]
    assert code == 0 and len(notes) == 1
    assert notes[0].startswith("note: the Sun is below the horizon of Cape Town at 05:30:00 UTC (altitude -")
