#include "store/time_stamp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

namespace {

TEST(TimeStampPair, ConversionTable) {
  struct Case {
    TDateTime value;
    int32_t time;
    int32_t date;
  };
  const Case cases[] = {
      {0.0, 0, 693594},          {1.5, 43200000, 693595},       // noon, 31 December 1899
      {-1.25, 21600000, 693593},                                // 06:00, 29 December 1899
      {-2.0, 0, 693592},         {45000.75, 64800000, 738594},  // 18:00 on a day of 2023
      {-36522.0, 0, 657072},                                    // 1 January 1800
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const TTimeStamp stamp = DateTimeToTimeStamp(c.value);
    EXPECT_EQ(stamp.Time, c.time);
    EXPECT_EQ(stamp.Date, c.date);
    TDateTime back = 99;
    ASSERT_TRUE(TimeStampToDateTime(stamp, back));
    EXPECT_DOUBLE_EQ(back, c.value);
  }
}

TEST(TimeStampPair, RoundsToTheMillisecond) {
  const TTimeStamp stamp = DateTimeToTimeStamp(1.0 + 1.4 / 86400000.0);
  EXPECT_EQ(stamp.Time, 1);
  EXPECT_EQ(stamp.Date, 693595);
}

// What a topic store is handed as its last actualisation need not be a date.
TEST(TimeStampPair, ValuesThatAreNoDayOfThePairAreNever) {
  const TTimeStamp never;
  const struct {
    TDateTime value;
    TTimeStamp stamp;
  } cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), never},
      {std::numeric_limits<double>::infinity(), never},
      {-std::numeric_limits<double>::infinity(), never},
      {1e300, never},
      {-1e300, never},
      {-693594.0, never},  // the day before 1 January of the year 1
      {2147483647.0, never},
      {-693593.0, {0, 1}},  // 1 January of the year 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(DateTimeToTimeStamp(c.value), c.stamp);
  }
}

TEST(TimeStampPair, InvalidPairsAreRefused) {
  TDateTime value = 7;
  EXPECT_FALSE(TimeStampToDateTime({-1, 693594}, value));
  EXPECT_FALSE(TimeStampToDateTime({0, 0}, value));
  EXPECT_FALSE(TimeStampToDateTime({0, -5}, value));
  EXPECT_EQ(value, 7);
  EXPECT_TRUE(TimeStampToDateTime({0, 1}, value));  // 1 January of the year 1
  EXPECT_DOUBLE_EQ(value, -693593.0);
}

}  // namespace

TEST(TimeStampPair, CurrentDateTimeIsLocalDaysSince1899) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "UTC", 1);
  tzset();
  // The bounds come from the clock the program reads, in its milliseconds,
  // one more either way for the rounding of the day fraction: time() reads a
  // coarser clock, which can still be in the second before.
  auto days = [](int64_t msAway) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return static_cast<double>(ms + msAway) / 86400000.0 + 25569.0;
  };
  const double before = days(-1);
  const TDateTime now = CurrentDateTime();
  const double after = days(1);
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}
