// Times as the export and veltrap-db write them, "DD.MM.YYYY hh:mm:ss", in
// local time or any clock the caller gives, and the calendar arithmetic
// behind them.
#ifndef VELTRAP_LOCAL_TIME_H
#define VELTRAP_LOCAL_TIME_H

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace veltrap {

// "DD.MM.YYYY hh:mm:ss" and a NUL.
constexpr std::size_t kLocalTimeSize = 20;

// Local time as broken-down fields; false when t cannot be converted. The
// C runtime's localtime is the plain one; the database tool gives a faster
// one that asks the runtime about the zone's offset once per day.
using LocalTimeFn = bool (*)(std::uint32_t t, std::tm& local);
bool c_runtime_local_time(std::uint32_t t, std::tm& local);

// Calendar arithmetic on seconds counted as UTC counts them, without the C
// runtime: broken-down fields to seconds since 1970 and back.
std::int64_t seconds_from_fields(const std::tm& fields);
void fields_from_seconds(std::int64_t seconds, std::tm& fields);

// Writes t in local time as "DD.MM.YYYY hh:mm:ss" and returns true; when it
// cannot be converted, writes the empty string and returns false.
bool format_local_time(std::uint32_t t, char (&out)[kLocalTimeSize], LocalTimeFn toLocal = c_runtime_local_time);

// Reads "DD.MM.YYYY hh:mm:ss" (length bytes at text, no NUL needed) back into
// the 32-bit time that toLocal shows so. Returns nullptr on success, else why
// the text is no such time (empty, malformed, out of range, or a local time
// that does not exist).
const char* parse_local_time(const char* text, std::size_t length, std::uint32_t& out, LocalTimeFn toLocal);

}  // namespace veltrap

#endif
