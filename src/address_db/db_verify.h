// The whole-file walk of a database, held in memory or read from a stream as
// it goes: every record that can be read, and every kind of damage met on
// the way. The plug-in's own scan
// stops at recordCount and trusts every length byte; this walk goes on to
// the end of the file and resynchronises after damage, so that a damaged
// byte costs at most the record it lies in, and it keeps no record that a
// learning or an import could not have written.
//
// A record is told by its address: bytes from 0x21 to 0x7E (what the scanner
// learns, and what an import takes) up to a NUL. So the address itself says
// how long it is, and the length byte only has to agree with it.
#ifndef VELTRAP_DB_VERIFY_H
#define VELTRAP_DB_VERIFY_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "address_db/db_format.h"

namespace veltrap {

enum class HeaderFault : std::uint8_t {
    none,
    too_short,      // fewer than 41 bytes
    bad_signature,  // more bytes of szDBHeader wrong than a damage explains: not a database
    bad_version,    // a version other than 1
};

// What the walk meets at one place in the file.
enum class Finding : std::uint8_t {
    record,             // a sound record: kept
    length_mended,      // the length byte disagrees with the address before its NUL: kept, length mended
    terminator_mended,  // the byte after the address is not NUL: kept, NUL restored
    bad_address,        // a record whose address is empty or holds a NUL or control byte: dropped
    overrun,            // a record whose fields another record begins among: dropped
    junk,               // bytes that hold no record: dropped
    cut_short,          // the beginning of a record the file ends inside: dropped
};

constexpr bool keeps_record(Finding f) {
    return f == Finding::record || f == Finding::length_mended || f == Finding::terminator_mended;
}

struct WalkStep {
    Finding finding = Finding::record;
    std::int64_t offset = 0;  // where it begins in the file
    std::int64_t size = 0;    // the bytes it covers
    // length_mended: the length byte's value; bad_address: offset of the
    // first byte an address cannot hold, or -1 for an empty address;
    // overrun: where the record begins that cuts this one short.
    std::int64_t detail = 0;
};

// What a walk found. Complete once DBWalk::next has returned false.
struct DBCheck {
    std::int64_t fileSize = 0;
    HeaderFault header = HeaderFault::none;
    int signatureBytesWrong = 0;  // 1 to 4 are mended; more make the file no database
    std::uint8_t version = 0;
    std::uint32_t recordCount = 0;  // as the header says
    std::uint16_t firstRecord = 0;  // as the header says; the walk always begins at 41

    std::uint32_t records = 0;         // records kept, mended ones among them
    std::uint32_t mendedRecords = 0;   // length_mended and terminator_mended
    std::uint32_t droppedRecords = 0;  // bad_address and overrun
    std::int64_t droppedBytes = 0;     // bytes of every step that keeps no record
    std::uint32_t findings = 0;        // steps other than a sound record

    // True when the file can hold records at all (signature and version are
    // ours). The walk reads the records behind any header of 41 bytes.
    bool readable() const { return header == HeaderFault::none; }
    bool damaged() const {
        return header != HeaderFault::none || signatureBytesWrong != 0 || firstRecord != kFirstRecordOffset ||
               records != recordCount || findings != 0;
    }
};

// Called with each block of a stream's bytes as the walk reads it, in order.
using WalkReadFn = void (*)(void* context, const unsigned char* bytes, std::size_t size);

// Walks a whole database file in order: the size bytes in memory (which
// must outlive the walk), or a stream read from where it stands to its end
// through a window of the caller's (at least kSmallestWindow bytes), so that
// the walk holds no more than the window whatever the file's size.
class DBWalk {
public:
    // How far past the start of a step the walk may look; a window holds
    // twice as much.
    static constexpr std::size_t kLookAhead = 4096;
    static constexpr std::size_t kSmallestWindow = 2 * kLookAhead;

    DBWalk(const unsigned char* bytes, std::size_t size);
    // onRead, when given, sees every byte of the stream once, as it is read.
    DBWalk(std::FILE* stream, unsigned char* window, std::size_t windowSize, WalkReadFn onRead = nullptr,
           void* context = nullptr);
    DBWalk(const DBWalk&) = delete;
    DBWalk& operator=(const DBWalk&) = delete;

    // The next step; fills record when the step keeps one (keeps_record).
    // False at the end of the walk, which has then read the whole stream.
    bool next(WalkStep& step, DBRecord& record);
    const DBCheck& check() const { return check_; }
    // The stream could not be read to its end: the walk ended early.
    bool read_failed() const { return readFailed_; }
    // The first bytes of the last step (at most kMaxRecordSize, fewer where
    // the file ends), for a step that is not junk; valid until the next step.
    const unsigned char* step_bytes(std::size_t& available) const;

private:
    using Offset = std::uint64_t;  // a place in the file
    static constexpr Offset kSizeUnknown = UINT64_MAX;

    unsigned char byte(Offset at) const { return data_[at - base_]; }
    void read_header();
    void fill_from(Offset keep);
    Offset address_run(Offset at) const;
    bool sound_at(Offset at) const;
    bool continues_at(Offset at) const;
    bool holds_sound_record(Offset from, Offset end) const;
    bool resynchronises_at(Offset at) const;
    Offset truest_start(Offset from, Offset end) const;
    bool learnable_at(Offset at) const;
    bool plain_address_at(Offset at) const;
    bool recoverable_at(Offset at) const;
    bool cut_short_at(Offset at) const;
    void classify(WalkStep& step, Offset& recordLength);

    // The bytes the walk holds: the file's [base_, end_) at data_. size_ is
    // the file's size once its end has been read.
    const unsigned char* data_;
    Offset base_ = 0, end_ = 0, size_ = kSizeUnknown;
    std::FILE* stream_ = nullptr;
    unsigned char* window_ = nullptr;
    std::size_t windowSize_ = 0;
    WalkReadFn onRead_ = nullptr;
    void* context_ = nullptr;
    bool readFailed_ = false;

    Offset position_ = 0;
    std::int64_t lastSize_ = 0;  // of the last step, which ends at position_
    bool done_ = true;
    // The stretch of address bytes last found: [stretchFrom_, stretchEnd_),
    // ending there when stretchEnded_, else running on at least that far.
    mutable Offset stretchFrom_ = 0, stretchEnd_ = 0;
    mutable bool stretchEnded_ = false;
    DBCheck check_;
};

}  // namespace veltrap

#endif
