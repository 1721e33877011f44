#pragma once
// A date and time is a day count from 30 December 1899 with the time of day as
// its fraction. Topic files keep it as a pair: milliseconds since midnight and
// days counted from 1 January of the year 1 as day 1.
#include <cstdint>

using TDateTime = double;

struct TTimeStamp {
  int32_t Time = 0;       // milliseconds since midnight
  int32_t Date = 693594;  // the pair of the value 0

  bool operator==(const TTimeStamp& o) const { return Time == o.Time && Date == o.Date; }
};

// Not a number, an infinity or a value outside the days from 1 January of the
// year 1 that the pair can count gives the pair of 0 (never).
TTimeStamp DateTimeToTimeStamp(TDateTime value);

// False for a pair that is no valid time stamp (Time below 0, Date 0 or less).
bool TimeStampToDateTime(const TTimeStamp& stamp, TDateTime& value);

// The local date and time now.
TDateTime CurrentDateTime();
