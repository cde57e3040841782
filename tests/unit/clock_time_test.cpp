#include "console/clock_time.h"

#include <gtest/gtest.h>

namespace {

TEST(ClockTime, Form) {
  EXPECT_TRUE(HasClockTimeForm("14:30:00"));
  EXPECT_TRUE(HasClockTimeForm("ab:cd:ef"));
  EXPECT_TRUE(HasClockTimeForm(" 9:05:30"));
  EXPECT_FALSE(HasClockTimeForm("9:05:30"));
  EXPECT_FALSE(HasClockTimeForm("14:30"));
  EXPECT_FALSE(HasClockTimeForm("14:30:00 "));
  EXPECT_FALSE(HasClockTimeForm("14.30.00"));
  EXPECT_FALSE(HasClockTimeForm(""));
}

TEST(ClockTime, FieldRule) {
  struct Case {
    char First, Second;
    int Value;
  };
  const Case cases[] = {
      {'0', '9', 9},  {'9', '9', 99}, {'7', 'x', 7},  {'7', ' ', 7},  {' ', '9', 9},   {'+', '5', 5},
      {'-', '5', -5}, {'$', 'F', 15}, {'x', 'a', 10}, {'X', '7', 7},  {'$', 'g', 0},   {'a', 'b', 0},
      {' ', ' ', 0},  {'-', '-', 0},  {'-', 'a', 0},  {'+', ' ', 0},  {'0', 'x', 0},   {'\0', '5', 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClockFieldValue(c.First, c.Second), c.Value) << '"' << c.First << c.Second << '"';
}

TEST(ClockTime, DecimalHours) {
  EXPECT_EQ(ClockTimeToHours("09:05:30"), (30.0L / 60 + 5) / 60 + 9);
  EXPECT_EQ(ClockTimeToHours(" 9:05:30"), ClockTimeToHours("09:05:30"));
  EXPECT_EQ(ClockTimeToHours("ab:cd:ef"), 0.0L);
  EXPECT_EQ(ClockTimeToHours("25:75:90"), (90.0L / 60 + 75) / 60 + 25);
  EXPECT_NEAR(static_cast<double>(ClockTimeToHours("25:75:90")), 26.275, 1e-12);
  EXPECT_EQ(ClockTimeToHours("-1:30:00"), -0.5L);
  EXPECT_EQ(ClockTimeToHours("14:30:00"), 14.5L);
}

}  // namespace
