#include "address_db.h"

#include <cstring>
#include <ctime>

#include "module_state.h"

namespace veltrap {

namespace {

// recordCount and firstRecord, read from offset 35.
struct CountAndStart {
    std::uint32_t recordCount;
    std::uint16_t firstRecord;
};

bool read_count_and_start(std::FILE* f, CountAndStart& out) {
    unsigned char bytes[6];
    if (std::fseek(f, kRecordCountOffset, SEEK_SET) != 0 || std::fread(bytes, 1, sizeof bytes, f) != sizeof bytes)
        return false;
    out.recordCount = load_u32(bytes);
    out.firstRecord = load_u16(bytes + 4);
    return true;
}

bool write_u32_at(std::FILE* f, long offset, std::uint32_t value) {
    unsigned char bytes[4];
    store_u32(bytes, value);
    return std::fseek(f, offset, SEEK_SET) == 0 && std::fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
}

bool create_empty_db(const char* path) {
    File f(path, "wb");
    if (!f) return false;
    unsigned char header[kDBHeaderSize];
    encode_db_header(header, 0);
    const bool written = std::fwrite(header, 1, sizeof header, f.get()) == sizeof header;
    return f.close() && written;
}

}  // namespace

void encode_db_header(unsigned char (&header)[kDBHeaderSize], std::uint32_t recordCount) {
    std::memcpy(header, szDBHeader, kSignatureSize);
    header[34] = kDBVersion;
    store_u32(header + kRecordCountOffset, recordCount);
    header[39] = static_cast<unsigned char>(kFirstRecordOffset & 0xFF);
    header[40] = static_cast<unsigned char>(kFirstRecordOffset >> 8);
}

std::size_t encode_record(unsigned char* out, const char* address, std::uint8_t length, std::uint32_t counterGood,
                          std::uint32_t counterBad, std::uint32_t lastGood, std::uint32_t lastBad) {
    out[0] = length;
    std::memcpy(out + 1, address, length);
    unsigned char* fields = out + 1 + length;
    *fields++ = '\0';
    store_u32(fields, counterGood);
    store_u32(fields + 4, counterBad);
    store_u32(fields + 8, lastGood);
    store_u32(fields + 12, lastBad);
    return kRecordFixedSize + length;
}

bool db_bootstrap(const char* path) {
    if (path[0] == '\0') return false;
    if (!file_exists(path) && !create_empty_db(path)) return false;

    File f(path, "rb");
    if (!f) return false;
    unsigned char header[kDBHeaderSize];
    if (std::fread(header, 1, sizeof header, f.get()) != sizeof header) return false;
    if (std::memcmp(header, szDBHeader, kSignatureSize) != 0) return false;
    if (header[34] != kDBVersion) return false;
    return load_u16(header + 39) > 40;
}

RecordScan::RecordScan(const char* path) : file_(path, "rb") {
    if (!file_) return;
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);  // the block reader is the buffer
    CountAndStart header{};
    if (!read_count_and_start(file_.get(), header) || std::fseek(file_.get(), header.firstRecord, SEEK_SET) != 0)
        return;
    reader_.start(file_.get());
    remaining_ = header.recordCount;
}

bool RecordScan::next(DBRecord& record) {
    const unsigned char* bytes = next_bytes();
    if (bytes == nullptr) return false;
    decode_record(bytes, record);
    return true;
}

const unsigned char* RecordScan::next_bytes_after_fill() {
    // The length byte, the address with its NUL, then the four fields.
    if (!reader_.fill(1) || !reader_.fill(reader_.data()[0] + kRecordFixedSize)) {
        remaining_ = 0;
        return nullptr;
    }
    const unsigned char* bytes = reader_.data();
    reader_.consume(bytes[0] + kRecordFixedSize);  // the bytes stay in place until the next fill
    --remaining_;
    return bytes;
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

int add_to_db(const char* path, const char* address, unsigned long length, short verdict, std::uint32_t now) {
    if (length > 255) length = 255;
    File file(path, "r+b");
    if (!file) return 1;
    std::FILE* f = file.get();
    std::setvbuf(f, nullptr, _IONBF, 0);  // the block reader is the buffer

    CountAndStart header{};
    if (!read_count_and_start(f, header)) return 1;  // no header to find the records by

    // Search for the address; remember where a cut-short last record begins.
    long appendAt = -1;  // -1: the end of the file
    long position = header.firstRecord;
    if (std::fseek(f, position, SEEK_SET) != 0) return 1;
    BlockReader reader;
    reader.start(f);
    for (std::uint32_t i = 0; i < header.recordCount; ++i) {
        if (!reader.fill(1)) break;
        const std::size_t stored = reader.data()[0];
        const std::size_t size = stored + kRecordFixedSize;
        if (!reader.fill(size)) {
            appendAt = position;  // an interrupted append: the new record takes its place
            break;
        }
        const unsigned char* record = reader.data() + 1;
        if (stored == length && std::memcmp(record, address, length) == 0) {
            const long fields = position + 2 + static_cast<long>(length);
            const unsigned char* counters = record + length + 1;
            bool ok = true;
            if (verdict == 0) {
                ok = write_u32_at(f, fields, saturating_increment(load_u32(counters))) &&
                     write_u32_at(f, fields + 8, now);
            } else if (verdict == 1) {
                ok = write_u32_at(f, fields + 4, saturating_increment(load_u32(counters + 4))) &&
                     write_u32_at(f, fields + 12, now);
            }
            ok = std::fflush(f) == 0 && ok;
            return file.close() && ok ? 0 : 1;
        }
        reader.consume(size);
        position += static_cast<long>(size);
    }

    // A short read from a failing device is no cut-short record: cutting the
    // file there would throw away every record behind it.
    if (std::ferror(f)) return 1;

    // A new address: raise recordCount, then write the record behind the others.
    if (!write_u32_at(f, kRecordCountOffset, saturating_increment(header.recordCount))) return 1;
    if (appendAt >= 0) {
        if (!truncate_file(f, appendAt) || std::fseek(f, appendAt, SEEK_SET) != 0) return 1;
    } else if (std::fseek(f, 0, SEEK_END) != 0) {
        return 1;
    }
    unsigned char record[kMaxRecordSize];
    const std::size_t size = encode_record(record, address, static_cast<std::uint8_t>(length), verdict == 0 ? 1 : 0,
                                           verdict == 1 ? 1 : 0, now, now);
    const bool written = std::fwrite(record, 1, size, f) == size;
    return file.close() && written ? 0 : 1;
}

int AddToDB(const char* address, unsigned long length, short verdict) {
    return add_to_db(strDBFile, address, length, verdict, static_cast<std::uint32_t>(std::time(nullptr)));
}

}  // namespace veltrap
