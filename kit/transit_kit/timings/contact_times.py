"""`transit-kit contacts`: the four contact times of a transit at each site,
as text or CSV, from the contacts' roots (`contacts`) on the built-in
planet series or a JPL file.
"""

import csv
import os
import sys

import numpy as np

from .. import arguments, clock, ephemeris, zones
from . import contacts


def accuracy_text(transit, path):
    """Returns the words that state how exact the times are."""
    if path:
        return "the times to about a second (the ephemeris %s)" % os.path.basename(path)
    return ("each time to about %.0f s: the built-in planet series errs by up to about %.1f\" on the sky, "
            "which the planet takes that long to cross (a JPL file through --ephemeris gives about a second)"
            % (contacts.stated_accuracy(transit), contacts.SERIES_ERROR_ARCSEC[transit.body]))


CSV_COLUMNS = ["site", "latitude", "longitude", "height", "contact", "time", "position_angle_deg",
               "sun_altitude_deg", "visible"]


def rows(sites, found, date=None):
    """Returns one CSV row a site and contact of the Contacts found; with
    the date, a last cell of the local time (empty for a site without a
    zone)."""
    table = []
    for index, where in enumerate(sites):
        site = where.site
        for kind, name in enumerate(contacts.CONTACTS):
            seconds = found.seconds[index, kind]
            there = np.isfinite(seconds)
            table.append([site.name, "%g" % site.latitude, "%g" % site.longitude, "%g" % site.height, name,
                          clock.text(seconds, 2), "%.2f" % found.position_angle[index, kind] if there else "",
                          "%.2f" % found.sun_altitude[index, kind] if there else "",
                          "yes" if found.visible[index, kind] else "no"]
                         + ([zones.local_text(where.zone, date, seconds) if where.zone and there else ""]
                            if date else []))
    return table


def lines(transit, sites, found, path):
    """Returns the text of the contacts: a heading, then each site's four."""
    text = ["transit-kit contacts: %s on %s, %s from 0h of %s (hours 24 to 47: the next day)"
            % (transit.body.capitalize(), transit.date, ephemeris.clock_name(transit.date), transit.date),
            "  " + accuracy_text(transit, path) + "; position angle of the planet's centre from the Sun's, "
            "north through east"]
    for index, where in enumerate(sites):
        site = where.site
        text.append("%s (%g, %g, %g m)" % (site.name, site.latitude, site.longitude, site.height))
        for kind, name in enumerate(contacts.CONTACTS):
            seconds = found.seconds[index, kind]
            if not np.isfinite(seconds):
                text.append("  %s  none: the planet's disc does not reach it from this site" % name)
                continue
            mark = "" if found.visible[index, kind] else "  Sun below the horizon"
            local = "  " + zones.local_text(where.zone, transit.date, seconds) if where.zone else ""
            text.append("  %s  %s%s  position angle %5.1f  Sun at %5.1f degrees%s"
                        % (name, clock.text(seconds, 1), local, found.position_angle[index, kind],
                           found.sun_altitude[index, kind], mark))
    return text


def add_parser(commands, help):
    """Adds the contacts subcommand with its help line and returns its parser."""
    parser = commands.add_parser(
        "contacts", help=help,
        description="For each --site, the times (UTC; UT1 outside the Earth-orientation table) of the first to the fourth contact (T1 and T4 the planet's "
                    "disc touching the Sun's from outside, T2 and T3 from inside), counted from 0h of --date "
                    "with hours 24 to 47 for the next day, with the planet's position angle on the limb from "
                    "north through east and the Sun's geometric altitude; a contact with the Sun below the "
                    "horizon (its centre below -50') is marked; a site given with a time zone gets its local times too. With --csv one row a site and contact: "
                    "site,latitude,longitude,height,contact,time,position_angle_deg,sun_altitude_deg,visible, and local_time "
                    "when a site has a zone.",
        epilog="The built-in planet series errs by up to about %g\" for Venus and %g\" for Mercury on the "
               "sky: a contact moves by the time the planet takes to cross that, about 75 s for Venus in 2012 and "
               "45 s for Mercury in 2016; the text states it. With a JPL file through --ephemeris, about a second."
               % (contacts.SERIES_ERROR_ARCSEC["venus"], contacts.SERIES_ERROR_ARCSEC["mercury"]))
    arguments.add_observation(parser, sites_help="give it once for each site", zoned=True)
    parser.add_argument("--csv", action="store_true", help="write CSV rows instead of the text")
    arguments.add_ephemeris(parser)
    return parser


def main(args):
    """Prints the contacts of each --site (or their CSV); returns 0."""
    contacts.use_ephemeris(args.ephemeris)
    args.date = ephemeris.counted_from(args.body, args.date)
    transit = contacts.prepare(args.body, args.date)
    xyz, latitude, longitude = contacts.site_vectors([where.site for where in args.site])
    found = contacts.describe(transit, xyz, latitude, longitude, contacts.solve(transit, xyz, latitude, longitude))
    if args.csv:
        writer = csv.writer(sys.stdout, lineterminator="\n")
        zoned = any(where.zone for where in args.site)
        writer.writerow(CSV_COLUMNS + (["local_time"] if zoned else []))
        writer.writerows(rows(args.site, found, args.date if zoned else None))
    else:
        sys.stdout.write("".join(line + "\n" for line in lines(transit, args.site, found, args.ephemeris)))
    return 0
