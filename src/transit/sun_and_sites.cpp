/*
 * Turns typed answers into the units the evaluation computes with; the texts beside them are not
 * converted. EnterSunAndSites first restores the Sun's start answers, then passes AskNumber both a
 * remembered text and the field to fill, and converts angles in place right after each question.
 * Both sites go through EnterSite, where the distance must come first because it decides how the
 * next two questions are worded.
 */
#include "transit/sun_and_sites.h"

#include "console/dialogue.h"
#include "console/output.h"
#include "transit/start_answers.h"
#include "transit/state.h"
#include "transit/text_table.h"

namespace {

// A site at most this far from the geocentre (Earth radii) is on or near the
// ground and is asked for by geographic latitude and longitude.
constexpr long double NearGround = 1.1L;

const ConsolePrompt RightAscensionPrompt = MakePrompt("                         Right ascension in deg: ");
const ConsolePrompt DeclinationPrompt = MakePrompt("                             Declination in deg: ");
const ConsolePrompt SunRadiusPrompt = MakePrompt("        Angular radius of the Sun in arcminutes: ");
const ConsolePrompt SiderealTimePrompt = MakePrompt("Sideral time in Greenwich at 0.00 UT (hh:mm:ss): ");
const ConsolePrompt SunDistancePrompt = MakePrompt("                      Distance of the Sun in AU: ");
const ConsolePrompt RatioPrompt = MakePrompt("                                  rMercury/rEarth: ");
const ConsolePrompt SiteDistancePrompt = MakePrompt("                  distance from geocentre in RE: ");
const ConsolePrompt GroundLatitudePrompt = MakePrompt("                         geogr. latitude in deg: ");
const ConsolePrompt SkyLatitudePrompt = MakePrompt("                             declination in deg: ");
const ConsolePrompt GroundLongitudePrompt = MakePrompt("                        geogr. longitude in deg: ");
const ConsolePrompt SkyLongitudePrompt = MakePrompt("                         right ascension in deg: ");

// Works through references, so one routine fills the fields and texts of either site.
void EnterSite(const char* number, long double& distance, std::string& distanceText, long double& latitude,
               std::string& latitudeText, long double& longitude, std::string& longitudeText) {
  WriteEmptyLine();
  WriteHeading(Label(SiteHeadingSlot) + number);
  AskNumber(SiteDistancePrompt, distanceText, distance);
  // Picks the wording alone: 1.0 asks for geographic latitude, 60 for declination. Both ways the
  // answers land in the same fields with the same conversion.
  bool onGround = distance <= NearGround;
  AskNumber(onGround ? GroundLatitudePrompt : SkyLatitudePrompt, latitudeText, latitude);
  // Must run exactly once per answer, as the field holds degrees before it and radians after:
  // 52.374 becomes about 0.9141.
  latitude = latitude * DegToRad;
  AskNumber(onGround ? GroundLongitudePrompt : SkyLongitudePrompt, longitudeText, longitude);
  longitude = longitude * DegToRad;
}

}  // namespace

void EnterSunAndSites() {
  TransitStateRecord& state = TransitState;
  // These have to be set before the first question, which offers them. A repeated call starts the
  // Sun from them again, while the site texts keep what they hold.
  state.SunRightAscensionText = StartAnswers.SunRightAscension;
  state.SunDeclinationText = StartAnswers.SunDeclination;
  state.SunRadiusText = StartAnswers.SunRadius;
  state.SiderealTimeAtZeroText = StartAnswers.SiderealTimeAtZero;
  state.SunDistanceText = StartAnswers.SunDistance;
  state.PlanetDistanceRatioText = StartAnswers.PlanetDistanceRatio;

  WriteEmptyLine();
  WriteHeading(Label(SunHeadingSlot));
  AskNumber(RightAscensionPrompt, state.SunRightAscensionText, state.SunRightAscension);
  state.SunRightAscension = state.SunRightAscension * DegToRad;
  AskNumber(DeclinationPrompt, state.SunDeclinationText, state.SunDeclination);
  state.SunDeclination = state.SunDeclination * DegToRad;
  AskNumber(SunRadiusPrompt, state.SunRadiusText, state.SunRadius);
  // Arcminutes go to degrees first: 16.15 / 60 is about 0.26917 degrees, or 0.004698 radians.
  state.SunRadius = state.SunRadius / 60 * DegToRad;
  WriteEmptyLine();
  long double hours = 0;
  // On false, hours are taken from the remembered text instead, so the conversion below has a
  // value on both paths.
  if (!AskClockTime(SiderealTimePrompt, state.SiderealTimeAtZeroText, hours))
    hours = RememberedClockTime(state.SiderealTimeAtZeroText);
  // One hour is 15 degrees: 03:19:25 is about 3.32361 hours, 49.8542 degrees, 0.87012 radians.
  state.SiderealTimeAtZero = hours * 15 * DegToRad;
  WriteEmptyLine();
  AskNumber(SunDistancePrompt, state.SunDistanceText, state.SunDistance);
  AskNumber(RatioPrompt, state.PlanetDistanceRatioText, state.PlanetDistanceRatio);

  EnterSite(" 1:", state.Site1Distance, state.Site1DistanceText, state.Site1Latitude, state.Site1LatitudeText,
            state.Site1Longitude, state.Site1LongitudeText);
  EnterSite(" 2:", state.Site2Distance, state.Site2DistanceText, state.Site2Latitude, state.Site2LatitudeText,
            state.Site2Longitude, state.Site2LongitudeText);
}
