/*
 * Builds the bytes of the file's header and records in memory and checks a header that was read
 * back; reading and writing the file itself is left to the callers.
 */
#include "address_db/db_format.h"

#include <cstring>

namespace veltrap {

void encode_db_header(unsigned char (&header)[kDBHeaderSize], std::uint32_t recordCount) {
    std::memcpy(header + kSignatureOffset, szDBHeader, kSignatureSize);
    header[kVersionOffset] = kDBVersion;
    store_u32(header + kRecordCountOffset, recordCount);
    header[kFirstRecordFieldOffset] = static_cast<unsigned char>(kFirstRecordOffset & 0xFF);
    header[kFirstRecordFieldOffset + 1] = static_cast<unsigned char>(kFirstRecordOffset >> 8);
}

// A 7-byte address gives 25 bytes: the length at 0, the address from 1, the NUL at 8 and the
// fields at 9, 13, 17 and 21. A length of 0 is encoded too, although frames_record rejects it.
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

// A firstRecord above 41 passes as well, so records must be sought where the field says. The
// record count is not checked.
bool db_header_valid(const unsigned char (&header)[kDBHeaderSize]) {
    return std::memcmp(header + kSignatureOffset, szDBHeader, kSignatureSize) == 0 &&
           header[kVersionOffset] == kDBVersion && load_u16(header + kFirstRecordFieldOffset) >= kDBHeaderSize;
}

}  // namespace veltrap
