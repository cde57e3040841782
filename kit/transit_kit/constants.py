"""The sizes and the reference values the kit computes and reports with.

Every module takes them from here, so that the answer file, the legend, the
help texts and the summary's kilometres all rest on the same numbers.
"""

import math

EARTH_RADIUS_KM = 6378.137      # equatorial (WGS84, IERS): the solar parallax is defined on it
SUN_RADIUS_KM = 695700.0        # the nominal solar radius (IAU 2015 B3)
PLANET_RADIUS_KM = {"venus": 6051.8, "mercury": 2439.7}
AU_KM = 149597870.7             # the astronomical unit (IAU 2012 B2)
IAU_PARALLAX = 8.794143         # arcseconds: the solar parallax of that unit and radius
ARCSEC_PER_RADIAN = 180 * 3600 / math.pi
