#include "address_db/record_scan.h"

#include <cstring>

#include "platform/platform.h"

namespace veltrap {

namespace {

// Bytes enough to judge a place the walk is not in step at: a record and the
// one after it.
constexpr std::size_t kLookAhead = 2 * kMaxRecordSize;
static_assert(kLookAhead <= BlockBuffer::kOwnSize, "the smallest block holds the look-ahead");

// The length of the address behind the length byte at bytes: address bytes
// up to a NUL, 1 to 255 of them, within the available bytes; 0 when there is
// no such address.
std::size_t address_run(const unsigned char* bytes, std::size_t available) {
    std::size_t k = 1;
    while (k < available && k <= kMaxAddressLength + 1 && is_address_byte(bytes[k])) ++k;
    return k < available && k <= kMaxAddressLength + 1 && bytes[k] == 0 ? k - 1 : 0;
}

// The walk is in step at bytes: the file ends there, or a record as learning
// writes it begins.
bool continues_at(const unsigned char* bytes, std::size_t available, bool fileEnds) {
    return (available == 0 && fileEnds) || learned_record_at(bytes, available);
}

// Records as learning writes them follow one another from bytes on, or one ends the file.
bool resynchronises_at(const unsigned char* bytes, std::size_t available, bool fileEnds) {
    if (!learned_record_at(bytes, available)) return false;
    const std::size_t size = bytes[0] + kRecordFixedSize;
    return continues_at(bytes + size, available - size, fileEnds);
}

}  // namespace

RecordScan::RecordScan(const char* path) : file_(path, "rb"), stream_(file_.get()) {
    if (stream_ == nullptr) return;
    std::setvbuf(stream_, nullptr, _IONBF, 0);  // the block reader is the buffer
    start();
}

RecordScan::RecordScan(std::FILE* stream) : stream_(stream) { start(); }

void RecordScan::start() {
    if (!seek_to(stream_, kFirstRecordOffset)) {
        ended_ = true;
        return;
    }
    reader_.start(stream_);
}

bool RecordScan::next(DBRecord& record) {
    const unsigned char* bytes = next_bytes();
    if (bytes == nullptr) return false;
    decode_record(bytes, record);
    return true;
}

const unsigned char* RecordScan::next_bytes_slowly() {
    note_last_record();
    bool searching = false;  // past a look-ahead's worth of bytes with no record
    while (!ended_) {
        const bool fileEnds = !reader_.fill(kLookAhead);
        unsigned char* bytes = reader_.mutable_data();
        const std::size_t available = reader_.available();
        if (available == 0) break;
        if (!searching) {
            if (in_step(bytes, available)) return take(bytes[0] + kRecordFixedSize);
            // The address says where the record ends, whatever its length byte says.
            const std::size_t k = address_run(bytes, available);
            if (k != 0 && k + kRecordFixedSize <= available &&
                continues_at(bytes + k + kRecordFixedSize, available - k - kRecordFixedSize, fileEnds)) {
                bytes[0] = static_cast<unsigned char>(k);  // in the block only
                return take(k + kRecordFixedSize);
            }
        }
        // Skip to where records follow one another again; judge only what the
        // look-ahead holds, and read on for the rest.
        std::size_t skip = searching ? 0 : 1;
        const std::size_t judged = fileEnds ? available : available - kLookAhead + 1;
        while (skip < judged && !resynchronises_at(bytes + skip, available - skip, fileEnds)) ++skip;
        if (skip >= judged && fileEnds) break;  // the file ends without another record
        searching = skip >= judged;
        reader_.consume(skip);
    }
    ended_ = true;
    reader_.consume(reader_.available());  // a finished walk stays finished
    return nullptr;
}

void decode_record(const unsigned char* bytes, DBRecord& record) {
    const std::size_t length = bytes[0];
    std::memcpy(record.address, bytes + 1, length);
    record.address[length] = '\0';  // the stored NUL byte is not trusted
    record.addressLength = static_cast<std::uint8_t>(length);
    const unsigned char* fields = bytes + 2 + length;
    record.counterGood = load_u32(fields);
    record.counterBad = load_u32(fields + 4);
    record.lastGood = load_u32(fields + 8);
    record.lastBad = load_u32(fields + 12);
}

}  // namespace veltrap
