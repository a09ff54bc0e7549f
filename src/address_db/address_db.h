// The address database: every address learned, with how often it was seen
// in non-spam and spam and when last, in one file. Nothing is cached: every
// operation opens the file, works and closes it. Its byte layout is
// db_format.h's; its records are read by the walk of record_scan.h.
#ifndef VELTRAP_ADDRESS_DB_H
#define VELTRAP_ADDRESS_DB_H

#include <cstddef>
#include <cstdint>

namespace veltrap {

// The longest address a record holds: its length is one byte.
constexpr std::size_t kMaxAddressLength = 255;
// The longest address learning stores: a longer one is counted by its first
// 99 characters.
constexpr unsigned long kMaxLearnedLength = 99;

// One record as a reader holds it.
struct DBRecord {
    char address[kMaxAddressLength + 1];  // the stored bytes and a NUL
    std::uint32_t counterGood;
    std::uint32_t counterBad;
    std::uint32_t lastGood;  // seconds since 1970-01-01 UTC
    std::uint32_t lastBad;
    std::uint8_t addressLength;
};

// What a record's counters say of its address: seen only in non-spam (good),
// only in spam (bad), in both (mixed), or in neither (unused, as a learning
// with an erroneous verdict leaves it). The check counts mixed and unused
// alike, as "other".
enum class RecordClass { good, bad, mixed, unused };
constexpr RecordClass classify(const DBRecord& r) {
    if (r.counterGood > 0) return r.counterBad > 0 ? RecordClass::mixed : RecordClass::good;
    return r.counterBad > 0 ? RecordClass::bad : RecordClass::unused;
}

// Adds 1 to a counter, stopping at the largest value instead of wrapping to 0.
constexpr std::uint32_t saturating_increment(std::uint32_t v) { return v == UINT32_MAX ? v : v + 1; }

// A byte that a stored address may hold: what the scanner learns, and what
// an import takes.
constexpr bool is_address_byte(unsigned char c) { return c > 0x20 && c < 0x7F; }

// An address as learning takes it, and so one that may decide a verdict: not
// empty, of address bytes only, with an "@". A record holding any other is
// damage, neither counted nor reported.
inline bool learnable_address(const DBRecord& r) {
    bool at = false;
    for (std::size_t i = 0; i < r.addressLength; ++i) {
        const unsigned char c = static_cast<unsigned char>(r.address[i]);
        if (!is_address_byte(c)) return false;
        at = at || c == '@';
    }
    return at;
}

// Creates the database at path when nothing is there, and tells whether its
// header is valid (signature, version, firstRecord > 40).
bool db_bootstrap(const char* path);

// An address to count: length bytes at bytes, not NUL-terminated.
struct AddressBytes {
    const char* bytes;
    unsigned long length;
};

// The most addresses counted in one walk of the database with storage on
// the stack, and with the static storage that a few writers at once take.
constexpr std::size_t kMaxAddressesPerWrite = 128;
constexpr std::size_t kMaxAddressesPerLearn = 32768;

// Counts one learned address in the database at path, as add_all_to_db does.
int add_to_db(const char* path, const char* address, unsigned long length, short verdict, std::uint32_t now);

// Counts learned addresses (verdict 0 non-spam, 1 spam, anything else no
// counter) in the database at path, under its writer lock, in one walk of it
// for up to kMaxAddressesPerLearn of them; 1 when the lock, the file or a
// write fails or the header is not valid, else 0.
int add_all_to_db(const char* path, const AddressBytes* addresses, std::size_t count, short verdict,
                  std::uint32_t now);

// add_all_to_db for a caller that holds the writer lock of path already.
int add_all_to_db_held(const char* path, const AddressBytes* addresses, std::size_t count, short verdict,
                       std::uint32_t now);

// Rewrites the export file beside the database at dbPath (".dat" becomes
// ".csv") from its records.
void export_db(const char* dbPath);

}  // namespace veltrap

#endif
