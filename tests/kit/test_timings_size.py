"""`timings` on many timings: the array forms of the per-timing steps and
the scan's coarse look against the straightforward forms they replace, on
a campaign with planted blunders of every kind; the report's figures
beyond the size at which they summarise; the bound on the timings."""

import copy
import os
import sys

import numpy as np
import pytest

from conftest import ROOT

sys.path.insert(0, os.path.join(ROOT, "tools"))
import make_timings  # noqa: E402

from transit_kit import clock  # noqa: E402
from transit_kit.inputs import Site  # noqa: E402
from transit_kit.timings import contacts, timings, timings_report  # noqa: E402
from transit_kit.timings.contacts import name_of  # noqa: E402


def blunders_one_by_one(timings_, predicted, geometry):
    """The blunders' tests timing by timing, as they were first written."""
    live = [t for t in timings_ if not t.reason]
    index = np.array([t.site_index for t in live], dtype=int)
    altitude = contacts.sun_altitude(geometry.transit, geometry.xyz[index], geometry.latitude[index],
                                     geometry.longitude[index], np.array([t.seconds for t in live]))
    shift = np.zeros(4)
    for kind in range(4):
        offsets = [t.seconds - predicted[t.site_index, kind] for t in live if t.contact == kind]
        offsets = [o for o in offsets if abs(o) < timings.FAR_SECONDS]
        if offsets:
            shift[kind] = np.median(offsets)
    for timing, height in zip(live, altitude):
        expected = predicted[timing.site_index] + shift
        distance = np.abs(timing.seconds - expected)
        if not np.isfinite(expected[timing.contact]):
            timing.kind = "not visible"
            timing.reason = "%s cannot see %s: the planet's disc does not reach that contact there" % (
                timing.site.name, name_of(timing.contact))
            continue
        if np.nanmin(distance) > timings.FAR_SECONDS:
            timing.kind = "far"
            timing.reason = "more than %d minutes from every contact of %s" % (timings.FAR_SECONDS // 60,
                                                                              timing.site.name)
            continue
        nearest = int(np.nanargmin(distance))
        if nearest != timing.contact:
            timing.kind = "wrong contact"
            timing.reason = "posted as %s, fits %s (%s from it, %s from %s)" % (
                name_of(timing.contact), name_of(nearest), timings.signed_seconds(timing.seconds - expected[nearest]),
                timings.signed_seconds(timing.seconds - expected[timing.contact]), name_of(timing.contact))
            continue
        if height <= contacts.HORIZON_DEG:
            timing.kind = "not visible"
            timing.reason = "%s cannot see %s: the Sun is below the horizon there (%.1f degrees)" % (
                timing.site.name, name_of(timing.contact), height)


@pytest.fixture(scope="module")
def planted(tmp_path_factory):
    """A campaign of 120 sites with three blunders of each kind, and one
    timing of a contact that its site has not (its prediction NaN, as solve
    leaves a contact the planet's disc does not reach there): (the timings
    read and numbered, the predictions, the Geometry, the planted)."""
    transit = contacts.prepare("venus", "2012-06-05")
    rows, planted = make_timings.make(120, 7, transit=transit, blunders=True)
    path = str(tmp_path_factory.mktemp("planted") / "timings.csv")
    make_timings.write(path, rows)
    read = timings.read(path, "2012-06-05")
    sites = timings.unique_sites(read)
    geometry = timings.Geometry(transit, sites)
    predicted = geometry.solve()
    # A contact the site has not: its seconds made NaN, as solve leaves them.
    predicted[read[0].site_index, read[0].contact] = np.nan
    return read, predicted, geometry, planted


def test_the_duplicates_by_site_number_are_those_by_site(planted):
    read = copy.deepcopy(planted[0])
    # The same name and time at another height is another site, no duplicate.
    other = copy.deepcopy(read[5])
    other.site = Site(other.site.name, other.site.latitude, other.site.longitude, other.site.height + 1)
    read.append(other)
    timings.unique_sites(read)
    slow = copy.deepcopy(read)
    timings.set_aside_duplicates(read)
    seen = {}
    for timing in slow:
        key = (timing.site, timing.contact, round(timing.seconds, 2))
        if key in seen:
            timing.kind, timing.reason = "duplicate", "duplicate of %s (same site, contact and time)" % seen[key]
        else:
            seen[key] = timing.source
    assert [(t.kind, t.reason) for t in read] == [(t.kind, t.reason) for t in slow]
    assert 3 <= sum(t.kind == "duplicate" for t in read) and read[-1].kind == ""


def test_the_blunders_on_arrays_are_the_blunders_one_by_one(planted):
    read, predicted, geometry, planted_kinds = planted
    read = copy.deepcopy(read)
    timings.set_aside_duplicates(read)
    fast, slow = copy.deepcopy(read), copy.deepcopy(read)
    timings.set_aside_blunders(fast, predicted, geometry)
    blunders_one_by_one(slow, predicted, geometry)
    assert [(t.kind, t.reason) for t in fast] == [(t.kind, t.reason) for t in slow]
    kinds = {t.kind for t in fast}
    assert {"far", "wrong contact", "not visible", "duplicate"} <= kinds
    reasons = {t.reason.split(":")[-1].split("(")[0].strip() for t in fast if t.kind == "not visible"}
    assert "the planet's disc does not reach that contact there" in reasons
    assert any("below the horizon" in t.reason for t in fast)


def test_the_cells_hold_the_mean_of_their_sites_east_and_north_apart():
    longitude = np.array([10.5, 11.5, -169.5, 10.5])
    latitude = np.array([-40.5, -41.5, 80.5, 40.5])
    east, north, mean = timings_report.cells(longitude, latitude, np.array([2.0, 4.0, -1.0, 7.0]))
    row, column = np.searchsorted(north, -40.5) - 1, np.searchsorted(east, 10.5) - 1
    assert mean[row, column] == 3.0 and mean[np.searchsorted(north, 40.5) - 1, column] == 7.0
    assert mean[np.searchsorted(north, 80.5) - 1, np.searchsorted(east, -169.5) - 1] == -1.0
    assert mean.count() == 3 and mean.shape == (180 // timings_report.CELL_DEG, 360 // timings_report.CELL_DEG)


def test_many_sites_get_cells_and_a_sample_of_the_points(tmp_path, monkeypatch):
    from matplotlib.collections import PathCollection, QuadMesh
    transit = contacts.prepare("venus", "2012-06-05")
    rows, _ = make_timings.make(40, 5, transit=transit, blunders=True)
    path = str(tmp_path / "timings.csv")
    make_timings.write(path, rows)
    fit = timings.run([path], "venus", "2012-06-05")
    aside = sum(1 for t in fit.timings if t.reason)
    for sites, shown, mesh in ((5000, 20000, False), (39, 3, True)):
        monkeypatch.setattr(timings_report, "CHART_SITES", sites)
        monkeypatch.setattr(timings_report, "SHOWN_POINTS", shown)
        ax = timings_report.sites_figure(fit).axes[0]
        assert any(isinstance(c, QuadMesh) for c in ax.collections) == mesh
        assert any(isinstance(c, PathCollection) for c in ax.collections) != mesh
        assert len(ax.lines[0].get_xdata()) == min(aside, shown)
        for kind, ax in enumerate(timings_report.residuals_figure(fit).axes):
            count = sum(1 for t in fit.kept if t.contact == kind)
            assert ax.get_title().startswith("%s: %d timings" % (name_of(kind), count))
            assert len(ax.lines[-1].get_ydata()) == min(count, shown)


@pytest.mark.parametrize("decimals", [0, 1, 2])
def test_the_clock_texts_of_an_array_are_those_of_each_value(decimals):
    # Ties of the last decimal (round() takes them to even), the turn of a
    # minute, an hour and the day, the second day's hours, and no time.
    edges = [0.0, 0.005, 0.015, 0.125, 0.5, 1.5, 2.5, 59.995, 59.5, 3599.999, 3599.5, 86399.995, 86400.0,
             100000.25, 172799.99, -0.004, np.nan, np.inf]
    drawn = np.random.default_rng(3).uniform(0, 172800, 5000).round(3)
    values = np.concatenate([edges, drawn, drawn.round(2) + 0.005])
    assert clock.texts(values, decimals) == [clock.text(float(v), decimals) for v in values]
    assert clock.texts(np.array([]), decimals) == []


def test_the_sites_mean_residuals_are_those_of_each_sites_list():
    # Sites with one to twelve timings in any order of the file (numpy sums
    # more than eight in pairs), residuals of many magnitudes.
    rng = np.random.default_rng(4)
    site = rng.integers(0, 300, 2000)
    kept = [timings.Timing("f line %d" % n, None, 0, float(s), None, site_index=int(i),
                           predicted=float(s - r)) for n, (i, s, r) in
            enumerate(zip(site, rng.uniform(0, 1e5, 2000), rng.normal(0, 1, 2000) * 10.0 ** rng.integers(-3, 4, 2000)))]
    kept += [timings.Timing("f line 0", None, 0, 1.0 + n / 3, None, site_index=300, predicted=0.1) for n in range(12)]
    residual = {}
    for timing in kept:
        residual.setdefault(timing.site_index, []).append(timing.seconds - timing.predicted)
    indices, values = timings_report.site_means(kept)
    assert indices.tolist() == sorted(residual)
    assert values.tolist() == [float(np.mean(residual[i])) for i in sorted(residual)]


def scan_every_step(transit, xyz, scale=1.0, along=0.0, across=0.0, radius=0.0):
    """The scan's brackets from the gaps at every step of its grid."""
    grid = np.arange(transit.first - contacts.MARGIN_SECONDS,
                     transit.last + contacts.MARGIN_SECONDS + contacts.SCAN_SECONDS, contacts.SCAN_SECONDS)
    found = np.full((len(xyz), 4), np.nan)
    at = contacts.moments(transit, grid[None, :])
    sun, planet = contacts._seen(transit, at, contacts._turned(at, xyz[:, None, :]), scale, along, across)
    discs = contacts._discs(transit, sun, planet, radius / 206264.80624709636)
    for inner, (first, last) in ((False, (0, 3)), (True, (1, 2))):
        value = contacts._gap_from(discs, inner)
        entering = (value[:, :-1] > 0) & (value[:, 1:] <= 0)
        leaving = (value[:, :-1] <= 0) & (value[:, 1:] > 0)
        found[:, first] = np.where(entering.any(axis=1), grid[np.argmax(entering, axis=1)], np.nan)
        found[:, last] = np.where(leaving.any(axis=1),
                                  grid[entering.shape[1] - 1 - np.argmax(leaving[:, ::-1], axis=1)], np.nan)
    return found


@pytest.mark.parametrize("body, date, shape, grazed", [
    ("venus", "2012-06-05", {}, False),
    ("venus", "2012-06-05", dict(scale=1.3, along=20.0, across=-30.0, radius=5.0), False),
    # Mercury grazed the Sun: many sites see no inner contact, some barely.
    ("mercury", "1999-11-15", {}, True),
    ("mercury", "1999-11-15", dict(scale=0.7, across=-8.0), True),
])
def test_the_scan_finds_the_brackets_of_every_step(body, date, shape, grazed):
    transit = contacts.prepare(body, date)
    rng = np.random.default_rng(8)
    sites = [Site("s", float(a), float(b), float(h)) for a, b, h in
             zip(np.degrees(np.arcsin(rng.uniform(-1, 1, 3000))), rng.uniform(-180, 180, 3000),
                 rng.uniform(0, 3000, 3000))]
    xyz, latitude, longitude = contacts.site_vectors(sites)
    found = contacts._scan(transit, xyz, latitude, longitude, shape.get("scale", 1.0), shape.get("along", 0.0),
                           shape.get("across", 0.0), shape.get("radius", 0.0))
    expected = scan_every_step(transit, xyz, **shape)
    np.testing.assert_array_equal(found, expected)
    assert np.isfinite(expected).sum() >= 6000 and np.isnan(expected).any() == grazed


def test_more_timings_than_a_run_takes_are_refused_in_one_line(kit, tmp_path, monkeypatch):
    transit = contacts.prepare("venus", "2012-06-05")
    rows, _ = make_timings.make(12, 5, transit=transit)
    path = tmp_path / "timings.csv"
    make_timings.write(str(path), rows)
    monkeypatch.setattr(timings, "MOST_TIMINGS", len(rows) - 1)
    code, out, err = kit("timings", path, "--body", "venus", "--date", "2012-06-05", "-o", tmp_path / "out")
    assert (code, out) == (2, "") and not (tmp_path / "out").exists()
    assert err == "transit-kit: error: %d timings: more than the %d that one run takes (about 1.5 KB of memory each, " \
                  "2 GB in all)\n" % (len(rows), len(rows) - 1)
