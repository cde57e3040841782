// The results block that ends every measurement.
#pragma once

/// Writes the ten-line results block of the measurement just computed; a
/// solar parallax whose astronomical unit divides by zero or leaves the range
/// ends the program with the fault report right after the parallax line.
///
/// Given (TransitState, from ComputeParallax):
///   Displacement     arcseconds
///   Baseline.Length  Earth radii
///   BaselineSine     sin(BaselineAngle)
///   SolarParallax    arcseconds
/// Returned: on the console an empty line, the heading "Results:", the
///           displacement ("), the baseline length and the projected distance
///           BaselineSine x Length (RE), an empty line, the solar parallax ("),
///           the astronomical unit 1 / ((SolarParallax / 3600) x DegToRad) in
///           Earth radii, and an empty line.
/// Notes:    the labels come from the row of TextTable in use, led by blanks
///           to 60 characters; the numbers are written by WriteFixed.
void ReportResults();
