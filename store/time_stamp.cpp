#include "store/time_stamp.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace {
constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kDateDelta = 693594;  // days from 1 January 1 to 30 December 1899, plus one

// Days from 1 January 1970 to the given day of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
}  // namespace

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  // Far beyond every day the pair holds; keeps the rounding below in range.
  constexpr double kBeyondAnyDay = 1e12;
  if (!std::isfinite(value) || std::fabs(value) > kBeyondAnyDay) return TTimeStamp();
  const int64_t m = std::llround(value * static_cast<double>(kMsPerDay));
  int64_t time, date;
  if (m >= 0) {
    time = m % kMsPerDay;
    date = m / kMsPerDay + kDateDelta;
  } else {
    // The time of day stays positive below the day count, as the pair form has it.
    time = (-m) % kMsPerDay;
    date = kDateDelta - (-m) / kMsPerDay;
  }
  // A value the pair cannot hold could not be read back: it is stored as never.
  if (date < 1 || date > INT32_MAX) return TTimeStamp();
  TTimeStamp stamp;
  stamp.Time = static_cast<int32_t>(time);
  stamp.Date = static_cast<int32_t>(date);
  return stamp;
}

bool TimeStampToDateTime(const TTimeStamp& stamp, TDateTime& value) {
  if (stamp.Time < 0 || stamp.Date <= 0) return false;
  const int64_t d = stamp.Date - kDateDelta;
  const double ms = d >= 0 ? static_cast<double>(d * kMsPerDay + stamp.Time)
                           : static_cast<double>(d * kMsPerDay - stamp.Time);
  value = ms / static_cast<double>(kMsPerDay);
  return true;
}

TDateTime CurrentDateTime() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const int64_t days =
      DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) - DaysFromCivil(1899, 12, 30);
  const int64_t secondOfDay = int64_t{local.tm_hour} * 3600 + int64_t{local.tm_min} * 60 + local.tm_sec;
  const int64_t msOfDay = secondOfDay * 1000 + (ms < 0 ? 0 : ms);
  return static_cast<double>(days) + static_cast<double>(msOfDay) / static_cast<double>(kMsPerDay);
}
