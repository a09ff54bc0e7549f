#include "db_verify.h"

#include <cstring>

namespace veltrap {

namespace {

// A record behind recordCount counts only when it looks like one the writer
// wrote: an address of at least one byte without NUL, then NUL. So zero bytes
// left by a crash, or any other junk, stay in the tail. Only the available
// bytes of a record the file cuts short are looked at.
bool plausible_record(int length, const unsigned char* rest, std::size_t available) {
    if (length == 0) return false;
    const std::size_t addressLength = static_cast<std::size_t>(length);
    if (std::memchr(rest, '\0', addressLength < available ? addressLength : available) != nullptr) return false;
    return available <= addressLength || rest[addressLength] == '\0';
}

}  // namespace

DBWalk::DBWalk(const char* path) : file_(path, "rb") {
    if (!file_) return;
    std::FILE* f = file_.get();
    std::setvbuf(f, buffer_, _IOFBF, sizeof buffer_);
    if (std::fseek(f, 0, SEEK_END) != 0) return;
    check_.fileSize = std::ftell(f);
    unsigned char header[kDBHeaderSize];
    if (check_.fileSize < static_cast<long>(kDBHeaderSize) || std::fseek(f, 0, SEEK_SET) != 0 ||
        std::fread(header, 1, sizeof header, f) != sizeof header) {
        check_.header = HeaderFault::too_short;
        return;
    }
    if (std::memcmp(header, szDBHeader, kSignatureSize) != 0) {
        check_.header = HeaderFault::bad_signature;
        return;
    }
    check_.version = header[34];
    if (check_.version != kDBVersion) {
        check_.header = HeaderFault::bad_version;
        return;
    }
    check_.recordCount = load_u32(header + kRecordCountOffset);
    check_.firstRecord = load_u16(header + 39);
    check_.recordsStart = check_.firstRecord;
    if (check_.firstRecord < kFirstRecordOffset || check_.firstRecord > check_.fileSize) {
        check_.header = HeaderFault::bad_first_record;
        check_.recordsStart = kFirstRecordOffset;  // where the writer always puts them
    }
    position_ = check_.endOfRecords = check_.recordsStart;
    if (std::fseek(f, position_, SEEK_SET) != 0) return;
    phase_ = Phase::counted;
}

void DBWalk::end_with_tail(bool cutShort) {
    check_.tailBytes = check_.fileSize - check_.endOfRecords;
    check_.tailCutShort = check_.tailBytes > 0 && cutShort;
    phase_ = Phase::done;
}

bool DBWalk::next(DBRecord& record) {
    if (phase_ == Phase::done) return false;
    const bool counted = phase_ == Phase::counted && check_.countedRecords < check_.recordCount;
    if (!counted) phase_ = Phase::extra;

    const long left = check_.fileSize - position_;
    std::FILE* f = file_.get();
    const int length = left > 0 ? std::fgetc(f) : EOF;
    if (length == EOF) {
        end_with_tail(counted);
        return false;
    }
    const long size = length + static_cast<long>(kRecordFixedSize);
    const std::size_t available = static_cast<std::size_t>((left < size ? left : size) - 1);
    unsigned char bytes[kMaxRecordSize];  // the record as decode_record takes it
    bytes[0] = static_cast<unsigned char>(length);
    unsigned char* rest = bytes + 1;
    if (std::fread(rest, 1, available, f) != available) {
        end_with_tail(counted);
        return false;
    }
    // A counted record is read as the plug-in reads it, whatever its bytes.
    const bool plausible = counted || plausible_record(length, rest, available);
    if (left < size || !plausible) {
        end_with_tail(plausible);
        return false;
    }
    if (rest[length] != '\0' && check_.badTerminators++ == 0) check_.firstBadTerminator = position_;

    decode_record(bytes, record);

    position_ += size;
    check_.endOfRecords = position_;
    ++(counted ? check_.countedRecords : check_.extraRecords);
    return true;
}

bool verify_db(const char* path, DBCheck& out) {
    DBWalk walk(path);
    if (!walk.is_open()) return false;
    DBRecord record;
    while (walk.next(record)) {
    }
    out = walk.check();
    return true;
}

}  // namespace veltrap
