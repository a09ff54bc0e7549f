#include "fieldwise_db.h"

#include <cstring>

#include "platform/file_handle.h"

namespace oracle {

using veltrap::DBRecord;
using veltrap::File;
using veltrap::load_u16;
using veltrap::load_u32;

namespace {

bool read_count_and_start(std::FILE* f, std::uint32_t& count, std::uint16_t& start) {
    unsigned char bytes[6];
    if (std::fseek(f, veltrap::kRecordCountOffset, SEEK_SET) != 0 || std::fread(bytes, 1, sizeof bytes, f) != sizeof bytes)
        return false;
    count = load_u32(bytes);
    start = load_u16(bytes + 4);
    return true;
}

bool write_u32_at(std::FILE* f, long offset, std::uint32_t value) {
    unsigned char bytes[4];
    veltrap::store_u32(bytes, value);
    return std::fseek(f, offset, SEEK_SET) == 0 && std::fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
}

}  // namespace

FieldwiseScan::FieldwiseScan(const char* path) : file_(path, "rb") {
    if (!file_) return;
    std::uint32_t count = 0;
    std::uint16_t start = 0;
    if (!read_count_and_start(file_.get(), count, start) || std::fseek(file_.get(), start, SEEK_SET) != 0) return;
    remaining_ = count;
}

bool FieldwiseScan::next(DBRecord& record) {
    if (remaining_ == 0) return false;
    std::FILE* f = file_.get();
    unsigned char fields[16];
    const int length = std::fgetc(f);
    if (length == EOF || std::fread(record.address, 1, static_cast<std::size_t>(length) + 1, f) !=
                             static_cast<std::size_t>(length) + 1 ||
        std::fread(fields, 1, sizeof fields, f) != sizeof fields) {
        remaining_ = 0;
        return false;
    }
    record.address[length] = '\0';
    record.addressLength = static_cast<std::uint8_t>(length);
    record.counterGood = load_u32(fields);
    record.counterBad = load_u32(fields + 4);
    record.lastGood = load_u32(fields + 8);
    record.lastBad = load_u32(fields + 12);
    --remaining_;
    return true;
}

std::vector<DBRecord> scan_fieldwise(const char* path) {
    std::vector<DBRecord> records;
    FieldwiseScan scan(path);
    DBRecord record{};
    while (scan.next(record)) records.push_back(record);
    return records;
}

int add_to_db_fieldwise(const char* path, const char* address, unsigned long length, short verdict,
                        std::uint32_t now) {
    if (length > 255) length = 255;
    File file(path, "r+b");
    if (!file) return 1;
    std::FILE* f = file.get();

    std::uint32_t count = 0;
    std::uint16_t start = 0;
    if (!read_count_and_start(f, count, start)) return 1;
    if (start < veltrap::kFirstRecordOffset) return 1;  // the header itself is no record

    long appendAt = -1;
    bool framed = true;  // each record so far: an address, then its NUL
    long position = start;
    if (std::fseek(f, position, SEEK_SET) != 0) return 1;
    unsigned char record[273];
    // As learning writes a record: a length above 0, address bytes from '!'
    // to '~' and the NUL after them, checked as far as got bytes go.
    const auto as_learned = [&](int stored, std::size_t got) {
        if (stored == 0) return false;
        for (int k = 0; k < stored && static_cast<std::size_t>(k) < got; ++k)
            if (record[k] < '!' || record[k] > '~') return false;
        return got <= static_cast<std::size_t>(stored) || record[stored] == 0;
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        const int stored = std::fgetc(f);
        if (stored == EOF) break;
        const std::size_t rest = static_cast<std::size_t>(stored) + veltrap::kRecordFixedSize - 1;
        const std::size_t got = std::fread(record, 1, rest, f);
        if (got != rest) {
            // Out of step, the "cut-short record" may be whole ones; and a
            // tail no learning began is no interrupted append.
            if (framed && as_learned(stored, got)) appendAt = position;
            break;
        }
        if (!as_learned(stored, rest)) framed = false;
        if (static_cast<unsigned long>(stored) == length && std::memcmp(record, address, length) == 0) {
            const long fields = position + 2 + static_cast<long>(length);
            const unsigned char* counters = record + length + 1;
            bool ok = true;
            if (verdict == 0) {
                ok = write_u32_at(f, fields, veltrap::saturating_increment(load_u32(counters))) &&
                     write_u32_at(f, fields + 8, now);
            } else if (verdict == 1) {
                ok = write_u32_at(f, fields + 4, veltrap::saturating_increment(load_u32(counters + 4))) &&
                     write_u32_at(f, fields + 12, now);
            }
            ok = std::fflush(f) == 0 && ok;
            return file.close() && ok ? 0 : 1;
        }
        position += static_cast<long>(rest) + 1;
    }

    if (!write_u32_at(f, veltrap::kRecordCountOffset, veltrap::saturating_increment(count))) return 1;
    if (appendAt >= 0) {
        if (!veltrap::truncate_file(f, appendAt) || std::fseek(f, appendAt, SEEK_SET) != 0) return 1;
    } else if (std::fseek(f, 0, SEEK_END) != 0) {
        return 1;
    }
    unsigned char* out = record;
    *out++ = static_cast<unsigned char>(length);
    std::memcpy(out, address, length);
    out += length;
    *out++ = '\0';
    veltrap::store_u32(out, verdict == 0 ? 1 : 0);
    veltrap::store_u32(out + 4, verdict == 1 ? 1 : 0);
    veltrap::store_u32(out + 8, now);
    veltrap::store_u32(out + 12, now);
    out += 16;
    const std::size_t size = static_cast<std::size_t>(out - record);
    const bool written = std::fwrite(record, 1, size, f) == size;
    return file.close() && written ? 0 : 1;
}

}  // namespace oracle
