/*
 * Checks the reading of an eight-character clock time at three levels: the form of the whole text,
 * the rule for one two-character field, and the conversion to decimal hours. Form and field rows
 * include refused input, while the conversion is given only well-formed texts, some with signs or
 * fields above 59.
 */
#include "console/clock_time.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ClockTime, Form) {
  struct Case {
    std::string Text;
    bool Taken;
  };
  // The texts with a zero byte need the explicit length 8, as a plain literal would end there.
  const Case cases[] = {
      {"14:30:00", true},   {" 9:05:30", true},   {"+4:-5: 6", true},   {"99:99:99", true},
      {"9:05:30", false},   {"14:30", false},     {"14:30:00 ", false}, {"14.30.00", false},
      {"", false},          {"ab:cd:ef", false},  {"l4:30:00", false},  {"14:3O:00", false},
      {"14:30:0O", false},  {"$A:00:00", false},  {"x1:00:00", false},  {"0x:00:00", false},
      {"1 :00:00", false},  {"14:3 :00", false},  {"  :00:00", false},  {"--:00:00", false},
      {std::string("14:30:\0" "0", 8), false},    {std::string("\0" "4:30:00", 8), false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasClockTimeForm(c.Text), c.Taken) << '"' << c.Text << '"';
}

TEST(ClockTime, FieldRule) {
  struct Case {
    char First, Second;
    bool Taken;
    int Value;
  };
  const Case cases[] = {
      {'0', '9', true, 9},   {'9', '9', true, 99},  {' ', '9', true, 9},   {'+', '5', true, 5},
      {'-', '5', true, -5},  {'-', '0', true, 0},   {'7', 'x', false, 0},  {'7', ' ', false, 0},
      {'$', 'F', false, 0},  {'x', 'a', false, 0},  {'0', 'x', false, 0},  {'a', 'b', false, 0},
      {' ', ' ', false, 0},  {'-', '-', false, 0},  {'+', ' ', false, 0},  {'\0', '5', false, 0},
      {'5', '\0', false, 0}, {'\t', '5', false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsClockField(c.First, c.Second), c.Taken) << '"' << c.First << c.Second << '"';
    // Refused pairs carry a 0 that is not compared.
    if (c.Taken) {
      EXPECT_EQ(ClockFieldValue(c.First, c.Second), c.Value) << '"' << c.First << c.Second << '"';
    }
  }
}

TEST(ClockTime, DecimalHours) {
  // The comparison is exact, so the expected value divides and adds in a fixed order: seconds,
  // minutes, hours.
  EXPECT_EQ(ClockTimeToHours("09:05:30"), (30.0L / 60 + 5) / 60 + 9);
  EXPECT_EQ(ClockTimeToHours(" 9:05:30"), ClockTimeToHours("09:05:30"));
  EXPECT_EQ(ClockTimeToHours("+9:05:30"), ClockTimeToHours("09:05:30"));
  EXPECT_EQ(ClockTimeToHours("25:75:90"), (90.0L / 60 + 75) / 60 + 25);
  EXPECT_NEAR(static_cast<double>(ClockTimeToHours("25:75:90")), 26.275, 1e-12);
  // The sign belongs to the hours alone: -1 + 30/60 = -0.5, not -1.5.
  EXPECT_EQ(ClockTimeToHours("-1:30:00"), -0.5L);
  EXPECT_EQ(ClockTimeToHours("14:-4:00"), (0.0L / 60 + -4) / 60 + 14);
  EXPECT_EQ(ClockTimeToHours("14:30:00"), 14.5L);
}

}  // namespace
