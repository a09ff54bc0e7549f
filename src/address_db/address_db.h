// The address database file: every address learned, with how often it was
// seen in non-spam and spam and when last. Layout of the file:
//
//   header, 41 bytes: signature "Spamihilator Veltrapaddresswarden" and NUL (34),
//                     version 1 (1), recordCount (u32 LE, at the unaligned
//                     offset 35), firstRecord (u16 LE, written as 41)
//   records, back to back in the order first learned:
//                     addressLength (u8), address bytes, NUL,
//                     counterGood, counterBad (u32 LE), lastGood, lastBad (time, u32 LE)
//
// Nothing is cached: every operation opens the file, works and closes it.
#ifndef VELTRAP_ADDRESS_DB_H
#define VELTRAP_ADDRESS_DB_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "address_db/block_reader.h"
#include "platform/file_handle.h"

namespace veltrap {

constexpr char szDBHeader[] = "Spamihilator Veltrapaddresswarden";
constexpr std::size_t kSignatureSize = sizeof szDBHeader;  // 34, the NUL included
constexpr std::uint8_t kDBVersion = 1;
// Where the header's fields lie.
constexpr std::size_t kSignatureOffset = 0;
constexpr std::size_t kVersionOffset = 34;
constexpr long kRecordCountOffset = 35;  // unaligned
constexpr std::size_t kFirstRecordFieldOffset = 39;
constexpr std::size_t kDBHeaderSize = 41;
constexpr std::uint16_t kFirstRecordOffset = 41;
constexpr std::size_t kRecordFixedSize = 18;  // length byte, NUL and four 32-bit fields
static_assert(kSignatureSize == 34, "the signature is 33 characters and a NUL");

// One record as a reader holds it.
struct DBRecord {
    char address[256];  // the stored bytes and a NUL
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

// Little-endian fields, decoded and encoded byte by byte at any offset.
inline std::uint32_t load_u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint16_t load_u16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline void store_u32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

static_assert(kMaxRecordSize == 1 + 255 + kRecordFixedSize - 1, "the largest record: 255 address bytes");

// The 41-byte header as the writer writes it: firstRecord is always 41.
void encode_db_header(unsigned char (&header)[kDBHeaderSize], std::uint32_t recordCount);

// One record as it lies on disk, into out (room for kMaxRecordSize bytes):
// length byte, the length address bytes, NUL, the four fields. Returns its size.
std::size_t encode_record(unsigned char* out, const char* address, std::uint8_t length, std::uint32_t counterGood,
                          std::uint32_t counterBad, std::uint32_t lastGood, std::uint32_t lastBad);

// Adds 1 to a counter, stopping at the largest value instead of wrapping to 0.
constexpr std::uint32_t saturating_increment(std::uint32_t v) { return v == UINT32_MAX ? v : v + 1; }

// Creates the database at path when nothing exists there (header with
// recordCount 0), then validates signature, version and firstRecord > 40.
// Validation never writes. True when the database is usable.
bool db_bootstrap(const char* path);

// Copies a record as it lies in the file (length byte, address bytes, stored
// NUL, four fields) into record.
void decode_record(const unsigned char* bytes, DBRecord& record);

// A record as the scan hands it out, in place in the scan's block and valid
// until the scan's next step: its address bytes, and its counters decoded
// only when asked. The record's NUL and four fields follow the address, so
// the eight bytes from address() on can always be read, whatever length().
class RecordView {
public:
    RecordView() = default;
    explicit RecordView(const unsigned char* bytes) : bytes_(bytes) {}

    std::uint8_t length() const { return bytes_[0]; }
    const unsigned char* address() const { return bytes_ + 1; }
    void decode(DBRecord& record) const { decode_record(bytes_, record); }

private:
    const unsigned char* bytes_ = nullptr;
};

// Reads the records of a database in file order: at most recordCount, and
// only those that the file holds whole. Takes no lock: a record that a writer
// is appending meanwhile is read whole or, cut short, ends the scan.
class RecordScan {
public:
    explicit RecordScan(const char* path);
    RecordScan(const RecordScan&) = delete;
    RecordScan& operator=(const RecordScan&) = delete;

    // False when the file could not be opened.
    bool is_open() const { return static_cast<bool>(file_); }
    // Fills record with the next one; false at the end of the scan.
    bool next(DBRecord& record);
    // Points view at the next record; false at the end of the scan. Inline:
    // the header check calls it for every record.
    bool next(RecordView& view) {
        const unsigned char* bytes = next_bytes();
        if (bytes == nullptr) return false;
        view = RecordView(bytes);
        return true;
    }

private:
    // The next record as it lies in the file, valid until the next call; null at the end.
    const unsigned char* next_bytes() {
        if (remaining_ == 0) return nullptr;
        const unsigned char* bytes = reader_.data();
        const std::size_t available = reader_.available();
        if (available == 0 || available < bytes[0] + kRecordFixedSize) return next_bytes_after_fill();
        reader_.consume(bytes[0] + kRecordFixedSize);  // the bytes stay in place until the next fill
        --remaining_;
        return bytes;
    }
    const unsigned char* next_bytes_after_fill();

    File file_;
    std::uint32_t remaining_ = 0;
    BlockBuffer block_;
    BlockReader reader_{block_};
};

// An address to count: length bytes at bytes, not NUL-terminated.
struct AddressBytes {
    const char* bytes;
    unsigned long length;
};

// The most addresses counted under one lock and one open of the database.
constexpr std::size_t kMaxAddressesPerWrite = 128;

// Counts one learned address in the database at path: verdict 0 non-spam,
// 1 spam, anything else changes no counter. A known address (same length,
// same bytes) gets its counter and time rewritten in place; a new one is
// appended and recordCount raised. Returns 0 when the file could be opened
// for update, 1 when not (the database is never created here), when a
// write failed, or when firstRecord lies inside the header (damage).
int add_to_db(const char* path, const char* address, unsigned long length, short verdict, std::uint32_t now);

// Counts the addresses (at most kMaxAddressesPerWrite), in order, exactly as
// add_to_db would one after another (but for a database whose recordCount is
// already below its records: there one read cannot see what an earlier
// append of the same call made visible), with one read of the database: the
// writer lock (platform.h) is held and the file open from the first read to
// the last write. recordCount is read again right before it is raised. An
// append that fails leaves the file as it was before that append (the cut
// and recordCount put back) and ends the call with 1; the addresses counted
// before it stay counted. 1 also when the lock or the file cannot be had.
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
