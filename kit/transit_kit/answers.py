"""`transit-kit answers`: the answer file for a date and two sites.

The twelve one-time answers are computed for one instant (the first time
given) the way that gives the program its best result: the Sun's apparent
place of date, its semidiameter and distance, the Greenwich apparent sidereal
time at 0h UTC, the planet's distance from the Sun for "rMercury/rEarth", and
each site's geocentric distance and latitude. Then come, per time, the time
line and the four disc positions: predicted, or the user's own.
"""

import sys
from dataclasses import dataclass

from . import ephemeris
from .errors import UserError


# Decimals written: far below what the program prints (a thousandth of its
# parallax and a tenth of its unit of AU); a test writes more and compares.
DECIMALS = {"degrees": 6, "arcminutes": 5, "distance": 8, "disc": 7}


def fixed(value, kind):
    """Returns value with the decimals of its kind."""
    return "%.*f" % (DECIMALS[kind], value)


def clock(hours):
    """Returns decimal hours (reduced to one day) as HH:MM:SS, to the second."""
    seconds = int(round((hours % 24) * 3600)) % 86400
    return "%02d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)


@dataclass
class Line:
    """One line of the answer file and what it answers."""
    text: str
    meaning: str


def one_time_lines(values, sidereal, sites, site_values, ratio=None):
    """Returns the twelve one-time Lines. values is a SunAndPlanet, sidereal
    the hours at 0h UTC, site_values each site's (distance RE, latitude deg),
    ratio the answer to "rMercury/rEarth" (by default the planet's distance
    from the Sun)."""
    ratio = values.planet_from_sun if ratio is None else ratio
    lines = [
        Line(fixed(values.right_ascension, "degrees"), "the Sun's right ascension, degrees (apparent, of date)"),
        Line(fixed(values.declination, "degrees"), "the Sun's declination, degrees (apparent, of date)"),
        Line(fixed(values.semidiameter, "arcminutes"),
             "the Sun's semidiameter, arcminutes (solar radius %s km)" % "{:,.0f}".format(ephemeris.SUN_RADIUS_KM)),
        Line(clock(sidereal), "Greenwich apparent sidereal time at 0h UTC"),
        Line(fixed(values.sun_distance, "distance"), "the Sun's distance, AU"),
        Line(fixed(ratio, "distance"),
             "for rMercury/rEarth: the planet's distance from the Sun, AU (the Sun's distance less the planet's)"),
    ]
    for number, (site, (distance, latitude)) in enumerate(zip(sites, site_values), 1):
        lines += [Line(fixed(distance, "distance"), "site %d, %s: geocentric distance, Earth radii of %s km"
                       % (number, site.name, ephemeris.EARTH_RADIUS_KM)),
                  Line(fixed(latitude, "degrees"), "site %d, %s: geocentric latitude, degrees" % (number, site.name)),
                  Line(fixed(site.longitude, "degrees"), "site %d, %s: longitude, degrees east" % (number, site.name))]
    return lines


def measurement_lines(number, clock_time, positions, sites, kind):
    """Returns the time Line and the four position Lines of one measurement;
    positions is ((x1, y1), (x2, y2)) in solar radii, numbers or the texts
    the user typed, which are written as they are."""
    lines = [Line(clock_time, "measurement %d: time, UTC" % number)]
    for index, (site, (x, y)) in enumerate(zip(sites, positions), 1):
        x, y = (value if isinstance(value, str) else fixed(value, "disc") for value in (x, y))
        lines += [Line(x, "measurement %d: x%d, %s, %s, solar radii east" % (number, index, kind, site.name)),
                  Line(y, "measurement %d: y%d, %s, %s, solar radii north" % (number, index, kind, site.name))]
    return lines


def predicted_positions(body, date, times, sites, frame):
    """Returns per time ((x1, y1), (x2, y2)), the predicted disc positions.
    Fails naming the first time and site from which the planet is off the disc."""
    a = ephemeris.astropy()
    instants = ephemeris.instants(date, times)
    per_site = [ephemeris.disc_positions(body, instants, site, frame) for site in sites]
    for index, clock_time in enumerate(times):
        for site, positions in zip(sites, per_site):
            distance = float(a["np"].hypot(*positions[index]))
            if distance >= 1:
                raise UserError("%s is not on the Sun's disc from %s at %s UTC on %s (%.2f solar radii from the centre)"
                                % (body.capitalize(), site.name, clock_time, date, distance))
    return [tuple((float(p[i][0]), float(p[i][1])) for p in per_site) for i in range(len(times))]


def check_sites(sites, site_values):
    """Fails on sites the program cannot evaluate: two at one place, or a
    second site on the equator, which the program puts at the Earth's centre."""
    if (sites[0].latitude, sites[0].longitude, sites[0].height) == (sites[1].latitude, sites[1].longitude,
                                                                   sites[1].height):
        raise UserError("the two sites %s and %s are at the same place" % (sites[0].name, sites[1].name))
    if float(fixed(site_values[1][1], "degrees")) == 0:
        raise UserError("site 2, %s, lies on the equator, where the program puts site 2 at the Earth's centre: "
                        "give it as the first site, or a latitude such as 0.0001" % sites[1].name)


def build(body, date, sites, times, measured=None):
    """Returns the Lines of the answer file: the one-time answers for the
    first time, then per time the predicted positions, or the measured ones
    (a list of ((x1, y1), (x2, y2)) beside times)."""
    reference = ephemeris.instant(date, times[0])
    values = ephemeris.sun_and_planet(body, reference)
    site_values = [ephemeris.geocentric(site) for site in sites]
    check_sites(sites, site_values)
    lines = one_time_lines(values, ephemeris.sidereal_hours(date), sites, site_values)
    if measured is None:
        frame = ephemeris.disc_frame(reference, values.semidiameter)
        measured = predicted_positions(body, date, times, sites, frame)
        kind = "predicted"
    else:
        kind = "measured"
    for number, (clock_time, positions) in enumerate(zip(times, measured), 1):
        lines += measurement_lines(number, clock_time, positions, sites, kind)
    return lines


def outside_table_note(date, times):
    """Returns a note when the times fall outside the Earth-orientation table, else None."""
    first, last = ephemeris.table_range()
    days = [ephemeris.instant(date, t).utc.strftime("%Y-%m-%d") for t in times]
    if any(day < first or day > last for day in days):
        return ("note: %s is outside the bundled Earth-orientation table (%s to %s): its edge values serve, "
                "so the sidereal time and the positions may be off by a second of time or more" % (date, first, last))
    return None


def below_horizon_notes(date, times, sites):
    """Returns a note for each time at which the Sun is below a site's horizon."""
    notes = []
    instants = ephemeris.instants(date, times)
    for site in sites:
        for clock_time, altitude in zip(times, ephemeris.sun_altitudes(site, instants)):
            if altitude < 0:
                notes.append("note: the Sun is below the horizon of %s at %s UTC (altitude %.1f degrees)"
                             % (site.name, clock_time, altitude))
    return notes


def main(args, out):
    """Writes the answer file (to -o or standard output) and the legend to
    standard error; returns 0."""
    if getattr(args, "positions", None):
        if args.site or args.time or args.measured or args.predict:
            raise UserError("--positions takes the sites and times from its rows: give no --site, --time, "
                            "--measured or --predict with it")
        from . import pairing
        args.site, times, measured = pairing.measurements(args.body, args.date, args.positions, args.tolerance)
    elif args.measured:
        if args.time or args.predict:
            raise UserError("give either --time with --predict, or --measured, not both")
        times = [m[0] for m in args.measured]
        measured = [((m[1], m[2]), (m[3], m[4])) for m in args.measured]
    elif args.time:
        if not args.predict:
            raise UserError("--time needs --predict for the predicted positions; "
                            "give your own with --measured TIME X1 Y1 X2 Y2")
        times, measured = args.time, None
    else:
        raise UserError("give at least one --time (with --predict) or --measured")
    lines = build(args.body, args.date, args.site, times, measured)
    notes = [note for note in [outside_table_note(args.date, times)] if note]
    notes += below_horizon_notes(args.date, times, args.site)
    text = "".join(line.text + "\n" for line in lines)
    if args.output:
        try:
            with open(args.output, "w", newline="\n") as handle:
                handle.write(text)
        except OSError as error:
            raise UserError("cannot write %s: %s" % (args.output, error.strerror)) from None
    else:
        out.write(text)
    legend = sys.stderr
    legend.write("transit-kit answers for %s on %s, one-time answers for %s UTC:\n" % (args.body, args.date, times[0]))
    for number, line in enumerate(lines, 1):
        legend.write("  line %2d  %-12s %s\n" % (number, line.text, line.meaning))
    for note in notes:
        legend.write(note + "\n")
    return 0
