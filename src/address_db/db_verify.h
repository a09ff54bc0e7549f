// What veltrap-db's verify and repair make of a database: the header judged
// on its own, and an account of every step of the one record walk
// (record_scan.h), which the tool reads the records through like every
// other reader. A damaged byte costs at most the record it lies in, and the
// account names every record that repair would not keep.
#ifndef VELTRAP_DB_VERIFY_H
#define VELTRAP_DB_VERIFY_H

#include <cstddef>
#include <cstdint>

#include "address_db/record_scan.h"

namespace veltrap {

enum class HeaderFault : std::uint8_t {
    none,
    too_short,      // fewer than 41 bytes
    bad_signature,  // more bytes of szDBHeader wrong than a damage explains: not a database
    bad_version,    // a version other than 1
};

// What a walk found: the header as judge_header found it, the steps as
// count_step added them up.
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
    // Records kept whose address learning could not have written
    // (learnable_address): the check never counts them, and repair drops them.
    std::uint32_t unlearnable = 0;
    std::int64_t unlearnableBytes = 0;

    // True when the file can hold records at all (signature and version are
    // ours). The walk reads the records behind any header of 41 bytes.
    bool readable() const { return header == HeaderFault::none; }
    bool damaged() const {
        return header != HeaderFault::none || signatureBytesWrong != 0 || firstRecord != kFirstRecordOffset ||
               records != recordCount || findings != 0 || unlearnable != 0;
    }
};

// Judges the first size bytes of a file (the header, when size is 41) into
// check; the writer always puts the first record at 41, and a firstRecord
// that says otherwise is a damaged byte more likely than a header of another
// size.
void judge_header(const unsigned char* bytes, std::size_t size, DBCheck& check);

// Adds one step of the walk, and the record it keeps, to check.
void count_step(const WalkStep& step, const DBRecord& record, DBCheck& check);

}  // namespace veltrap

#endif
