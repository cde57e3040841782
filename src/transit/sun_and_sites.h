// The one-time dialogue of the Sun and the two observing sites.
#pragma once

/// Asks for the Sun and both sites, each question offering its remembered
/// answer, and stores every answer in its working unit; refused answers are
/// asked again, and an input that ends on one ends the program with the
/// report of a read beyond the end.
///
/// Given:    the Sun's six texts are first set from StartAnswers
/// Returned: in TransitState, each field beside the text of its answer:
///   SunRightAscension, SunDeclination  radians (degrees typed, x DegToRad)
///   SunRadius                          radians (arcminutes typed, / 60 x DegToRad)
///   SiderealTimeAtZero                 radians (hh:mm:ss typed, hours x 15 x DegToRad)
///   SunDistance                        astronomical units
///   PlanetDistanceRatio                the planet's distance from the Sun over the Earth's
///   Site1Distance, Site2Distance       Earth radii
///   Site1Latitude, Site2Latitude       radians (degrees typed, x DegToRad)
///   Site1Longitude, Site2Longitude     radians, east positive (degrees typed, x DegToRad)
/// Notes:
///   1) A site at most 1.1 Earth radii from the geocentre is asked for by
///      geographic latitude and longitude, one farther off by declination and
///      right ascension; only the wording changes.
///   2) No answer is tested for range.
void EnterSunAndSites();
