/*
 * Fills one DBCheck in two stages: the header's bytes are judged, then each step of the walk is
 * added to running totals. Both functions add to counts already in check, so it must start out
 * fresh.
 */
#include "address_db/db_verify.h"

#include "address_db/db_format.h"

namespace veltrap {

namespace {

// More wrong signature bytes than this are no damage but another file.
constexpr int kMendableSignatureBytes = 4;

}  // namespace

void judge_header(const unsigned char* bytes, std::size_t size, DBCheck& check) {
    check.fileSize = static_cast<std::int64_t>(size);
    if (size < kDBHeaderSize) {
        check.header = HeaderFault::too_short;
        return;
    }
    for (std::size_t i = 0; i < kSignatureSize; ++i)
        if (bytes[kSignatureOffset + i] != static_cast<unsigned char>(szDBHeader[i])) ++check.signatureBytesWrong;
    // Four wrong bytes leave header at none; a fifth makes it bad_signature, which the version
    // test below does not overwrite.
    if (check.signatureBytesWrong > kMendableSignatureBytes) check.header = HeaderFault::bad_signature;
    check.version = bytes[kVersionOffset];
    if (check.header == HeaderFault::none && check.version != kDBVersion) check.header = HeaderFault::bad_version;
    check.recordCount = load_u32(bytes + kRecordCountOffset);
    check.firstRecord = load_u16(bytes + kFirstRecordFieldOffset);
}

void count_step(const WalkStep& step, const DBRecord& record, DBCheck& check) {
    if (keeps_record(step.finding)) {
        ++check.records;
        if (step.finding != Finding::record) ++check.mendedRecords;
        // record is read only for a kept step, since the walk decodes it for no other. An
        // unlearnable one still counts in records.
        if (!learnable_address(record)) {
            ++check.unlearnable;
            check.unlearnableBytes += step.size;
        }
    } else {
        // Junk and cut_short steps add only to droppedBytes and findings.
        if (step.finding == Finding::bad_address || step.finding == Finding::overrun) ++check.droppedRecords;
        check.droppedBytes += step.size;
    }
    if (step.finding != Finding::record) ++check.findings;
}

}  // namespace veltrap
