/*
 * Turns a record, its class, its times and counts of classes into the text shown to the user.
 * Address bytes pass through printable on the way, so control characters in them do not reach the
 * console.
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
    // Reached only by a value outside the enumeration.
    return "?";
}

std::string local_time(std::uint32_t t, veltrap::LocalTimeFn clock) {
    char text[veltrap::kLocalTimeSize];
    if (veltrap::format_local_time(t, text, clock != nullptr ? clock : cached_local_time)) return text;
    return "(no local time)    ";  // as wide as a time
}

std::string removed_of(const ClassCounts& counts, std::uint64_t records) {
    std::string text = std::to_string(counts.total()) + " of " + count_of(records, "record", "records") + " (";
    // The loop number is both the index into the counts and the class, so the four classes must
    // have the values 0 to 3.
    for (int c = 0; c < 4; ++c)
        text += (c ? ", " : "") + std::to_string(counts.of[c]) + " " + class_name(static_cast<RecordClass>(c));
    return text + ")";
}

std::string describe_record(const veltrap::DBRecord& r) {
    return printable(address_of(r)) + " (good " + std::to_string(r.counterGood) + ", bad " +
           std::to_string(r.counterBad) + ", last seen " + local_time(last_sighting(r)) + ")";
}

}  // namespace dbtool
