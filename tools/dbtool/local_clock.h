// Local time for a million records without a million calls into the C
// runtime, whose localtime may look at the time-zone file each time: the
// zone's offset from UTC is asked for at the first and the last second of a
// day of UTC, and where the two agree (no zone changes its offset and back
// within a day) the fields of every time of that day are worked out from
// it. A day in which the offset changes, or which the runtime cannot
// convert, is asked about time by time.
#ifndef VELTRAP_DBTOOL_LOCAL_CLOCK_H
#define VELTRAP_DBTOOL_LOCAL_CLOCK_H

#include <cstdint>
#include <ctime>

#include "csv/local_time.h"

namespace dbtool {

// A veltrap::LocalTimeFn: what localtime gives for t.
bool cached_local_time(std::uint32_t t, std::tm& local);

// A veltrap::LocalTimeFn that gives the fields of t in UTC: for databases
// moved between machines in other time zones (--utc).
bool utc_time(std::uint32_t t, std::tm& fields);

// The clock the records' times are shown and read in: UTC or local time.
inline veltrap::LocalTimeFn record_clock(bool utc) { return utc ? utc_time : cached_local_time; }

}  // namespace dbtool

#endif
