// The whole-file walk of a database held in memory: every record that can be
// read, and every kind of damage met on the way. The plug-in's own scan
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
    long offset = 0;  // where it begins in the file
    long size = 0;    // the bytes it covers
    // length_mended: the length byte's value; bad_address: offset of the
    // first byte an address cannot hold, or -1 for an empty address;
    // overrun: where the record begins that cuts this one short.
    long detail = 0;
};

// What a walk found. Complete once DBWalk::next has returned false.
struct DBCheck {
    long fileSize = 0;
    HeaderFault header = HeaderFault::none;
    int signatureBytesWrong = 0;  // 1 to 4 are mended; more make the file no database
    std::uint8_t version = 0;
    std::uint32_t recordCount = 0;  // as the header says
    std::uint16_t firstRecord = 0;  // as the header says; the walk always begins at 41

    std::uint32_t records = 0;         // records kept, mended ones among them
    std::uint32_t mendedRecords = 0;   // length_mended and terminator_mended
    std::uint32_t droppedRecords = 0;  // bad_address and overrun
    long droppedBytes = 0;             // bytes of every step that keeps no record
    std::uint32_t findings = 0;        // steps other than a sound record

    // True when the file can hold records at all (signature and version are
    // ours). The walk reads the records behind any header of 41 bytes.
    bool readable() const { return header == HeaderFault::none; }
    bool damaged() const {
        return header != HeaderFault::none || signatureBytesWrong != 0 || firstRecord != kFirstRecordOffset ||
               records != recordCount || findings != 0;
    }
};

// Walks the size bytes of a whole database file in order. The bytes must
// outlive the walk.
class DBWalk {
public:
    DBWalk(const unsigned char* bytes, std::size_t size);

    // The next step; fills record when the step keeps one (keeps_record).
    // False at the end of the walk.
    bool next(WalkStep& step, DBRecord& record);
    const DBCheck& check() const { return check_; }

private:
    std::size_t address_run(std::size_t at) const;
    bool sound_at(std::size_t at) const;
    bool continues_at(std::size_t at) const;
    bool holds_sound_record(std::size_t from, std::size_t end) const;
    bool resynchronises_at(std::size_t at) const;
    std::size_t truest_start(std::size_t from, std::size_t end) const;
    bool learnable_at(std::size_t at) const;
    bool plain_address_at(std::size_t at) const;
    bool recoverable_at(std::size_t at) const;
    bool cut_short_at(std::size_t at) const;
    void classify(WalkStep& step, std::size_t& recordLength) const;

    const unsigned char* bytes_;
    std::size_t size_;
    std::size_t position_ = 0;
    bool done_ = true;
    mutable std::size_t stretchFrom_ = 0, stretchEnd_ = 0;  // the stretch of address bytes last found
    DBCheck check_;
};

}  // namespace veltrap

#endif
