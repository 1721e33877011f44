#include "store/time_stamp.h"

#include <cmath>

namespace {
constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kDateDelta = 693594;  // days from 1 January 1 to 30 December 1899, plus one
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
