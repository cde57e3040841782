// The start answers: one complete worked observation, so that Enter at every
// question yields a full result. Each question offers its start answer until
// something else is typed.
#pragma once

/// The answers of one observation, one per question, as they are typed.
struct ObservationAnswers {
  const char* SunRightAscension;   // degrees
  const char* SunDeclination;      // degrees
  const char* SunRadius;           // arcminutes
  const char* SiderealTimeAtZero;  // hh:mm:ss
  const char* SunDistance;         // astronomical units
  const char* PlanetDistanceRatio;
  const char* Site1Distance;  // Earth radii
  const char* Site1Latitude;  // degrees
  const char* Site1Longitude;
  const char* Site2Distance;
  const char* Site2Latitude;
  const char* Site2Longitude;
  const char* ObservationTime;  // hh:mm:ss, UT
  const char* X1;               // solar radii
  const char* Y1;
  const char* X2;
  const char* Y2;
};

/// What each question offers until something else is typed.
inline constexpr ObservationAnswers StartAnswers = {
    .SunRightAscension = "226.21",
    .SunDeclination = "-17.376",
    .SunRadius = "16.15",
    .SiderealTimeAtZero = "03:19:25",
    .SunDistance = "0.99",
    .PlanetDistanceRatio = "0.314",
    .Site1Distance = "1.0",
    .Site1Latitude = "52.374",
    .Site1Longitude = "9.763",
    .Site2Distance = "1.0",
    .Site2Latitude = "-32.42",
    .Site2Longitude = "-58.3",
    .ObservationTime = "14:30:00",
    .X1 = "-0.3337",
    .Y1 = "-0.066",
    .X2 = "-0.3367",
    .Y2 = "-0.061",
};
