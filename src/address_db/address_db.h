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
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The validation of bootstrap on a header read whole: signature, version and
// firstRecord > 40. Learning writes only into a database that passes it.
bool db_header_valid(const unsigned char (&header)[kDBHeaderSize]);

// Copies a record as it lies in the file (length byte, address bytes, stored
// NUL, four fields) into record.
void decode_record(const unsigned char* bytes, DBRecord& record);

// A byte that a stored address may hold: what the scanner learns, and what
// an import takes.
constexpr bool is_address_byte(unsigned char c) { return c > 0x20 && c < 0x7F; }

// Whether any of the n bytes at p is 0, four at a time.
inline bool has_zero_byte(const unsigned char* p, std::size_t n) {
    if (n < 4) {
        for (std::size_t i = 0; i < n; ++i)
            if (p[i] == 0) return true;
        return false;
    }
    std::uint32_t flags = 0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const std::uint32_t w = load_u32(p + i);
        flags |= (w - 0x01010101u) & ~w;
    }
    const std::uint32_t last = load_u32(p + n - 4);  // the last bytes again, when n is no multiple of 4
    flags |= (last - 0x01010101u) & ~last;
    return (flags & 0x80808080u) != 0;
}

// Whether any of the length address bytes at address is 0, where the
// record's NUL and fields follow them (17 bytes from address on can be read
// whatever length): with SSE2 an address of up to 48 bytes takes three
// 16-byte compares (the first 16 bytes, the next 16 and the last 16, the
// bytes past its end masked off) and no branch on its length.
inline bool address_has_zero_byte(const unsigned char* address, std::size_t length) {
#if defined(__SSE2__)
    if (length <= 48) {
        const __m128i zero = _mm_setzero_si128();
        const unsigned n = static_cast<unsigned>(length);
        const unsigned inFirst = n < 16 ? n : 16;
        const unsigned inSecond = n > 32 ? 16 : n > 16 ? n - 16 : 0;
        const std::size_t secondAt = n > 16 ? 16 : 0;
        const std::size_t lastAt = n > 16 ? n - 16 : 0;
        const auto zeros = [&](std::size_t at) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(address + at));
            return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
        };
        const unsigned firstMask = (1u << inFirst) - 1;  // also the last 16's
        const unsigned secondMask = (1u << inSecond) - 1;
        return (((zeros(0) | zeros(lastAt)) & firstMask) | (zeros(secondAt) & secondMask)) != 0;
    }
#endif
    return has_zero_byte(address, length);
}

// The bytes at record (room for record[0] + 18 of them) are framed as a
// record: a length byte above 0, that many address bytes none of which is
// NUL, then the NUL. What a walk in step meets at every record: a length
// byte damaged upwards finds the record's own NUL among the bytes it frames.
inline bool frames_record(const unsigned char* record) {
    const std::size_t length = record[0];
    return length != 0 && record[1 + length] == 0 && !address_has_zero_byte(record + 1, length);
}

// A record as learning writes it, whole within the available bytes: framed,
// and every address byte one that an address may hold. The walk takes up
// again after damage only where such records follow one another.
inline bool learned_record_at(const unsigned char* bytes, std::size_t available) {
    if (available == 0 || bytes[0] + kRecordFixedSize > available || !frames_record(bytes)) return false;
    for (std::size_t i = 1; i <= bytes[0]; ++i)
        if (!is_address_byte(bytes[i])) return false;
    return true;
}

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

// A record as the walk hands it out, in place in the walk's block and valid
// until the walk's next step: its address bytes, and its counters decoded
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

// The one walk of a database's records, in file order, for every reader: the
// check, the export, AddToDB's search and the tool. It begins at offset 41,
// where the writer puts the first record, and goes on to the end of the file,
// whatever recordCount and firstRecord say. In step it tests each record's
// framing only. Where the bytes are no framed record it looks ahead at most
// two records: a record whose address runs to its NUL and is followed by
// another record (or the end of the file) is read with that length, whatever
// its length byte says; else the walk skips to the next offset from which
// records as learning writes them follow one another (or one ends the file).
// Whatever follows the last record read holds none: an interrupted append,
// or junk. Takes no lock: a record a writer is appending meanwhile is read
// whole or, cut short, ends the walk.
class RecordScan {
public:
    explicit RecordScan(const char* path);
    // Walks stream, open for reading, which the caller keeps open.
    explicit RecordScan(std::FILE* stream);
    RecordScan(const RecordScan&) = delete;
    RecordScan& operator=(const RecordScan&) = delete;

    // False when the file could not be opened.
    bool is_open() const { return stream_ != nullptr; }
    // Fills record with the next one; false at the end of the walk.
    bool next(DBRecord& record);
    // Points view at the next record; false at the end of the walk. Inline:
    // the header check calls it for every record.
    bool next(RecordView& view) {
        const unsigned char* bytes = next_bytes();
        if (bytes == nullptr) return false;
        view = RecordView(bytes);
        return true;
    }
    // The file offset of the record last handed out (-1 before the first).
    std::int64_t offset() const { return last_ != nullptr ? offset_of(last_) : lastAt_; }
    // Where the last record handed out ends: offset 41 before the first.
    std::int64_t records_end() const {
        return last_ != nullptr ? offset_of(last_) + last_[0] + static_cast<std::int64_t>(kRecordFixedSize) : lastEnd_;
    }

private:
    const unsigned char* next_bytes() {
        const unsigned char* bytes = reader_.data();
        const std::size_t available = reader_.available();
        if (available != 0 && available >= bytes[0] + kRecordFixedSize && frames_record(bytes))
            return take(bytes[0] + kRecordFixedSize);
        return next_bytes_slowly();
    }
    const unsigned char* next_bytes_slowly();
    // Hands out the size bytes at the reader's place as a record; they stay
    // in place until the next fill. The one store per record is the pointer.
    const unsigned char* take(std::size_t size) {
        const unsigned char* bytes = reader_.data();
        last_ = bytes;
        reader_.consume(size);
        return bytes;
    }
    std::int64_t offset_of(const unsigned char* p) const {
        return kFirstRecordOffset + static_cast<std::int64_t>(reader_.distance_of(p));
    }
    // Keeps where the last record lies before a fill moves the block's bytes.
    void note_last_record() {
        if (last_ == nullptr) return;
        lastAt_ = offset();
        lastEnd_ = records_end();
        last_ = nullptr;
    }
    void start();

    File file_;
    std::FILE* stream_ = nullptr;
    const unsigned char* last_ = nullptr;  // the record last handed out, while it is in the block
    std::int64_t lastAt_ = -1;
    std::int64_t lastEnd_ = kFirstRecordOffset;
    bool ended_ = false;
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
// same bytes, the first such record the walk reads) gets its counter and
// time rewritten in place; a new one goes right after the last record the
// walk reads, in place of whatever tail follows it (which holds no record),
// and recordCount is raised. Returns 0 when the file could be opened for
// update, 1 when not (the database is never created here), when a write
// failed, or when the header fails bootstrap's validation (nothing is
// written then).
int add_to_db(const char* path, const char* address, unsigned long length, short verdict, std::uint32_t now);

// Counts the addresses (at most kMaxAddressesPerWrite), in order, exactly as
// add_to_db would one after another, with one walk of the database: the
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
