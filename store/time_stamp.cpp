#include "store/time_stamp.h"

#include <cmath>

namespace {
constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kDateDelta = 693594;  // days from 1 January 1 to 30 December 1899, plus one
}  // namespace

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  const int64_t m = std::llround(value * static_cast<double>(kMsPerDay));
  TTimeStamp stamp;
  if (m >= 0) {
    stamp.Time = static_cast<int32_t>(m % kMsPerDay);
    stamp.Date = static_cast<int32_t>(m / kMsPerDay + kDateDelta);
  } else {
    // The time of day stays positive below the day count, as the pair form has it.
    stamp.Time = static_cast<int32_t>((-m) % kMsPerDay);
    stamp.Date = static_cast<int32_t>(kDateDelta - (-m) / kMsPerDay);
  }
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
