#include "console/dialogue.h"
#include "console/output.h"
#include "transit/state.h"

namespace {

// A site at most this far from the geocentre (Earth radii) is on or near the
// ground and is asked for by geographic latitude and longitude.
constexpr long double NearGround = 1.1L;

void EnterSite(const char* number, long double& distance, std::string& distanceText, long double& latitude,
               std::string& latitudeText, long double& longitude, std::string& longitudeText) {
  WriteEmptyLine();
  WriteHeading(Label(7) + number);
  AskNumber("                  distance from geocentre in RE: ", distanceText, distance);
  bool onGround = distance <= NearGround;
  AskNumber(onGround ? "                         geogr. latitude in deg: "
                     : "                             declination in deg: ",
            latitudeText, latitude);
  latitude = latitude * DegToRad;
  AskNumber(onGround ? "                        geogr. longitude in deg: "
                     : "                         right ascension in deg: ",
            longitudeText, longitude);
  longitude = longitude * DegToRad;
}

}  // namespace

void EnterSunAndSites() {
  TransitStateRecord& state = TransitState;
  state.SunRightAscensionText = "226.21";
  state.SunDeclinationText = "-17.376";
  state.SunRadiusText = "16.15";
  state.SiderealTimeAtZeroText = "03:19:25";
  state.SunDistanceText = "0.99";
  state.PlanetDistanceRatioText = "0.314";

  WriteEmptyLine();
  WriteHeading(Label(1));
  AskNumber("                         Right ascension in deg: ", state.SunRightAscensionText,
            state.SunRightAscension);
  state.SunRightAscension = state.SunRightAscension * DegToRad;
  AskNumber("                             Declination in deg: ", state.SunDeclinationText, state.SunDeclination);
  state.SunDeclination = state.SunDeclination * DegToRad;
  AskNumber("        Angular radius of the Sun in arcminutes: ", state.SunRadiusText, state.SunRadius);
  state.SunRadius = state.SunRadius / 60 * DegToRad;
  WriteEmptyLine();
  long double hours = AskClockTime("Sideral time in Greenwich at 0.00 UT (hh:mm:ss): ", state.SiderealTimeAtZeroText);
  state.SiderealTimeAtZero = hours * 15 * DegToRad;
  WriteEmptyLine();
  AskNumber("                      Distance of the Sun in AU: ", state.SunDistanceText, state.SunDistance);
  AskNumber("                                  rMercury/rEarth: ", state.PlanetDistanceRatioText,
            state.PlanetDistanceRatio);

  EnterSite(" 1:", state.Site1Distance, state.Site1DistanceText, state.Site1Latitude, state.Site1LatitudeText,
            state.Site1Longitude, state.Site1LongitudeText);
  EnterSite(" 2:", state.Site2Distance, state.Site2DistanceText, state.Site2Latitude, state.Site2LatitudeText,
            state.Site2Longitude, state.Site2LongitudeText);
}
