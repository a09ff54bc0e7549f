// One database record as a line of the export file, both ways:
//   address;counterGood;counterBad;DD.MM.YYYY hh:mm:ss;DD.MM.YYYY hh:mm:ss
// with both times in local time. The address of a record learning could
// have written (learnable_address) is written as it is: it holds no ";" and
// no quote. Any other is quoted as CSV quotes a field that holds the
// separator (in double quotes, each one inside doubled), so that no cell of
// the line is cut out of it. An address that begins like a spreadsheet
// formula (= + - @) is written after an apostrophe, inside the quotes where
// it has them, and a time the C runtime cannot convert (with a 32-bit
// time_t, any from 2^31 on) leaves its field empty. Reading back splits a
// line at its last four semicolons.
#ifndef VELTRAP_CSV_RECORD_H
#define VELTRAP_CSV_RECORD_H

#include <cstddef>

#include "address_db/address_db.h"
#include "csv/local_time.h"

namespace veltrap {

// The export's heading line, without its line end.
constexpr char kCsvHeading[] = "Address;Counter good;Counter bad;Last good;Last bad";

// The longest line: two quotes, the apostrophe, the longest address of
// quotes doubled, two 10-digit counters, two times, four semicolons, and a NUL.
constexpr std::size_t kCsvLineSize = 2 + 1 + 2 * kMaxAddressLength + 2 * 10 + 2 * (kLocalTimeSize - 1) + 4 + 1;

// The record's export line without its line end, NUL-terminated; returns its
// length. The address is written up to its first NUL, as a C string.
std::size_t format_csv_record(const DBRecord& record, char (&out)[kCsvLineSize],
                              LocalTimeFn toLocal = c_runtime_local_time);

// Why a line is no export line: the field (as the heading names it, or
// "line" for the line as a whole), its place in the line, and what is wrong.
struct CsvError {
    const char* field = "";
    std::size_t offset = 0, length = 0;
    const char* why = "";
};

// Reads one line (without its line end) back into record: an address of 1 to
// 255 bytes from "!" to "~" (its quotes taken off and the apostrophe before
// a formula-like one dropped), two unsigned 32-bit decimal counters, and two local times that
// exist in the calendar and map to 32-bit times. False for anything else, an
// empty time field among it (what it stood for is lost), with error filled
// in and record in an unspecified state.
bool parse_csv_record(const char* line, std::size_t length, DBRecord& record, CsvError& error,
                      LocalTimeFn toLocal = c_runtime_local_time);

}  // namespace veltrap

#endif
