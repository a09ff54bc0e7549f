/*
 * Turns record classes, times and whole records into text for people to read; describe_record
 * builds its line with local_time.
 */
#include "records.h"

#include "csv/local_time.h"
#include "local_clock.h"

namespace dbtool {

const char* class_name(RecordClass c) {
    switch (c) {
        case RecordClass::good: return "good";
        case RecordClass::bad: return "bad";
        case RecordClass::mixed: return "mixed";
        case RecordClass::unused: return "unused";
    }
    // Reached only by a value outside the four named classes.
    return "?";
}

std::string local_time(std::uint32_t t, veltrap::LocalTimeFn clock) {
    char text[veltrap::kLocalTimeSize];
    // A null clock selects cached_local_time; a failed conversion falls through to the padded
    // placeholder, keeping columns aligned.
    if (veltrap::format_local_time(t, text, clock != nullptr ? clock : cached_local_time)) return text;
    return "(no local time)    ";  // as wide as a time
}

std::string describe_record(const veltrap::DBRecord& r) {
    return printable(address_of(r)) + " (good " + std::to_string(r.counterGood) + ", bad " +
           std::to_string(r.counterBad) + ", last seen " + local_time(last_sighting(r)) + ")";
}

}  // namespace dbtool
