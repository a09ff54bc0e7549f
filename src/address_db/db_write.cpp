/*
 * Encodes header and records one after another into a single buffered stream; the first short
 * write ends the loop and makes the result false.
 */
#include "db_write.h"

namespace veltrap {

bool write_db(const char* path, const DBRecord* records, std::size_t count) {
    // recordCount is a 32-bit field: a larger count is refused before the open truncates an
    // existing file.
    if (count > UINT32_MAX) return false;
    char streamBuffer[16 * 1024];  // declared before the stream, so that it outlives it
    File file(path, "wb");
    if (!file) return false;
    std::FILE* f = file.get();
    std::setvbuf(f, streamBuffer, _IOFBF, sizeof streamBuffer);

    unsigned char header[kDBHeaderSize];
    encode_db_header(header, static_cast<std::uint32_t>(count));
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    unsigned char bytes[kMaxRecordSize];
    for (std::size_t i = 0; ok && i < count; ++i) {
        const DBRecord& r = records[i];
        const std::size_t size = encode_record(bytes, r.address, r.addressLength, r.counterGood, r.counterBad,
                                               r.lastGood, r.lastBad);
        ok = std::fwrite(bytes, 1, size, f) == size;
    }
    ok = ok && flush_to_disk(f);
    // close() stands first so that it runs even when ok is already false.
    return file.close() && ok;
}

}  // namespace veltrap
