// What the tool says about one record: its class, when it was last seen, its
// address as bytes and as text fit for a console.
#ifndef VELTRAP_DBTOOL_RECORDS_H
#define VELTRAP_DBTOOL_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "address_db/address_db.h"
#include "csv/local_time.h"
#include "console_output.h"

namespace dbtool {

using veltrap::classify;
using veltrap::RecordClass;

const char* class_name(RecordClass c);

// Why an address is none that learning writes (veltrap::learnable_address).
constexpr char kNeverLearned[] =
    "is no address learning writes (only letters, digits, ! # $ % & ' * + - / = ? ^ _ ` { | } ~ and \".\", "
    "with one \"@\", are learned)";

// "1 record", "2 records".
inline std::string count_of(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The later of the two times: the last learning of either kind.
inline std::uint32_t last_sighting(const veltrap::DBRecord& r) { return r.lastGood > r.lastBad ? r.lastGood : r.lastBad; }

inline std::string address_of(const veltrap::DBRecord& r) { return std::string(r.address, r.addressLength); }

// The bytes with everything but printable ASCII shown as \xNN.
using mail::printable;

// "DD.MM.YYYY hh:mm:ss" in local time (or as clock gives it), or "(no local
// time)" as wide when the C runtime cannot convert t (with a 32-bit time_t,
// any time from 2^31 on).
std::string local_time(std::uint32_t t, veltrap::LocalTimeFn clock = nullptr);

// Records counted by their class.
struct ClassCounts {
    std::uint64_t of[4] = {};  // by RecordClass
    void add(const veltrap::DBRecord& r) { ++of[static_cast<int>(classify(r))]; }
    std::uint64_t total() const { return of[0] + of[1] + of[2] + of[3]; }
};

// "20 of 32 records (12 good, 8 bad, 0 mixed, 0 unused)": the counts of the
// records that go, of the records there are.
std::string removed_of(const ClassCounts& counts, std::uint64_t records);

// "address (good G, bad B, last seen T)".
std::string describe_record(const veltrap::DBRecord& r);

}  // namespace dbtool

#endif
