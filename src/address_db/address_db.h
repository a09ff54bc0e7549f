// The address database: every address learned, with how often it was seen
// in non-spam and spam and when last, in one file. Nothing is cached: every
// operation opens the file, works and closes it. Its byte layout is
// db_format.h's, which only the walk (record_scan.h) and the writer see;
// everyone else has the sizes and the record codec below.
#ifndef VELTRAP_ADDRESS_DB_H
#define VELTRAP_ADDRESS_DB_H

#include <cstddef>
#include <cstdint>

#include "text/text.h"

namespace veltrap {

// The longest address a record holds: its length is one byte.
constexpr std::size_t kMaxAddressLength = 255;
// The longest address learning stores: a longer one is counted by its first
// 99 characters.
constexpr unsigned long kMaxLearnedLength = 99;

// The signature every database file begins with (34 bytes, its NUL among them).
constexpr char szDBHeader[] = "Spamihilator Veltrapaddresswarden";
constexpr std::size_t kSignatureSize = sizeof szDBHeader;
// The header's size; the writer puts the first record right after it.
constexpr std::size_t kDBHeaderSize = 41;
constexpr std::uint16_t kFirstRecordOffset = 41;
// A record's bytes besides its address: length byte, NUL and four 32-bit fields.
constexpr std::size_t kRecordFixedSize = 18;
// The largest record's bytes.
constexpr std::size_t kMaxRecordSize = kMaxAddressLength + kRecordFixedSize;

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

// Of an address of length bytes, every one atext, "." or "@", with ats "@"s
// among them (any number past one alike): whether learning could have
// written it (learnable_address).
constexpr bool learnable_shape(std::size_t ats, std::size_t length) {
    return ats == 1 || (ats == 0 && length == kMaxLearnedLength);
}

// An address learning could have stored, and so one that may decide a
// verdict: the scanner takes only atext, "." and "@" into an address, with
// one "@" among them; learning keeps its first 99 bytes (which a long local
// part leaves without its "@"), and the 1 to 255 bytes a record holds are
// taken as they are, as an import takes them. A record holding any other is
// damage or came from elsewhere: the check never counts it, veltrap-db
// names it and its repair drops it.
inline bool learnable_address(const char* address, std::size_t length) {
    if (length == 0 || length > kMaxAddressLength) return false;
    // Without a branch a byte.
    std::size_t ats = 0;
    bool other = false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = address[i];
        ats += c == '@';
        other |= c != '@' && c != '.' && !is_atext(c);
    }
    return !other && learnable_shape(ats, length);
}
inline bool learnable_address(const DBRecord& r) { return learnable_address(r.address, r.addressLength); }

// The 41-byte header as the writer writes it, for a database of recordCount records.
void encode_db_header(unsigned char (&header)[kDBHeaderSize], std::uint32_t recordCount);

// One record as it lies on disk, into out (room for kMaxRecordSize bytes);
// returns its size.
std::size_t encode_record(unsigned char* out, const char* address, std::uint8_t length, std::uint32_t counterGood,
                          std::uint32_t counterBad, std::uint32_t lastGood, std::uint32_t lastBad);

// Copies a record as it lies in the file (length byte, address bytes, stored
// NUL, four fields) into record.
void decode_record(const unsigned char* bytes, DBRecord& record);

// Creates the database at path when nothing is there, and tells whether its
// header is valid (signature, version, firstRecord > 40).
bool db_bootstrap(const char* path);

// How making the empty database went.
enum class EmptyDb { made, there_already, failed };

// Makes the empty database (the header with recordCount 0) at path, as the
// plug-in's first start and veltrap-db's create both make it, under the
// writer lock the caller holds: written to a new file beside it, made
// exclusively, put on the disk and put in place only whole and only where
// nothing is yet. So a full disk or a kill never leaves a file too short to
// be a database (which a start would then refuse for good), and a link
// planted at any name never leads the write elsewhere. A path with no room
// for the new file's suffix is made in place, as exclusively, and taken
// away again when its write fails.
EmptyDb make_empty_db(const char* path);

// An address to count: length bytes at bytes, not NUL-terminated.
struct AddressBytes {
    const char* bytes;
    unsigned long length;
};

// The most addresses a learning gathers on the stack, and the most counted
// in one walk of the database, with the static storage that a few writers
// at once take (without it, 32 at a time).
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

}  // namespace veltrap

#endif
