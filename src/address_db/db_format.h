// The address database file's byte layout, private to the code that reads
// or writes its bytes: storage itself, the check's candidate records, and the
// writers of whole files (veltrap-db, the benchmark's and the tests' builders).
//
//   header, 41 bytes: signature "Spamihilator Veltrapaddresswarden" and NUL (34),
//                     version 1 (1), recordCount (u32 LE, at the unaligned
//                     offset 35), firstRecord (u16 LE, written as 41)
//   records, back to back in the order first learned:
//                     addressLength (u8), address bytes, NUL,
//                     counterGood, counterBad (u32 LE), lastGood, lastBad (time, u32 LE)
#ifndef VELTRAP_DB_FORMAT_H
#define VELTRAP_DB_FORMAT_H

#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "address_db/address_db.h"

namespace veltrap {

constexpr char szDBHeader[] = "Spamihilator Veltrapaddresswarden";
constexpr std::size_t kSignatureSize = sizeof szDBHeader;  // 34, the NUL included
constexpr std::uint8_t kDBVersion = 1;
// Where the header's fields lie.
constexpr std::size_t kSignatureOffset = 0;
constexpr std::size_t kVersionOffset = 34;
constexpr long kRecordCountOffset = 35;  // unaligned
constexpr std::size_t kFirstRecordFieldOffset = 39;
constexpr std::size_t kDBHeaderSize = 41;
constexpr std::uint16_t kFirstRecordOffset = 41;
constexpr std::size_t kRecordFixedSize = 18;  // length byte, NUL and four 32-bit fields
static_assert(kSignatureSize == 34, "the signature is 33 characters and a NUL");

// The largest record on disk: length byte, the longest address, NUL, four fields.
constexpr std::size_t kMaxRecordSize = kMaxAddressLength + kRecordFixedSize;

// Little-endian fields, decoded and encoded byte by byte at any offset.
inline std::uint32_t load_u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint16_t load_u16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline void store_u32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// The 41-byte header as the writer writes it: firstRecord is always 41.
void encode_db_header(unsigned char (&header)[kDBHeaderSize], std::uint32_t recordCount);

// One record as it lies on disk, into out (room for kMaxRecordSize bytes):
// length byte, the length address bytes, NUL, the four fields. Returns its size.
std::size_t encode_record(unsigned char* out, const char* address, std::uint8_t length, std::uint32_t counterGood,
                          std::uint32_t counterBad, std::uint32_t lastGood, std::uint32_t lastBad);

// The validation of db_bootstrap on a header read whole: signature, version and
// firstRecord > 40. Learning writes only into a database that passes it.
bool db_header_valid(const unsigned char (&header)[kDBHeaderSize]);

// Copies a record as it lies in the file (length byte, address bytes, stored
// NUL, four fields) into record.
void decode_record(const unsigned char* bytes, DBRecord& record);

// The bytes at record (room for record[0] + 18 of them) are a sound record:
// a length byte above 0, that many address bytes (is_address_byte), then
// the NUL.
inline bool sound_record(const unsigned char* record) {
    const std::size_t length = record[0];
    if (length == 0 || record[1 + length] != 0) return false;
    for (std::size_t i = 1; i <= length; ++i)
        if (!is_address_byte(record[i])) return false;
    return true;
}

#if defined(__SSE2__)
// For each length of 0 to 63, 64 bytes: 0xFF at the places of an address of
// that length, 0 past them.
struct AddressPlaces {
    alignas(16) unsigned char bytes[64][64];
    constexpr AddressPlaces() : bytes() {
        for (int length = 0; length < 64; ++length)
            for (int i = 0; i < length; ++i) bytes[length][i] = 0xFF;
    }
};
inline constexpr AddressPlaces kAddressPlaces{};
#endif

// sound_record for a record in a walk's block, where the 64 bytes after its
// length byte can be read whatever its length (BlockBuffer::kReadSlack): with
// SSE2 an address of up to 63 bytes takes four 16-byte subtractions, masked
// to its places by a table row, one test for a byte outside 0x21 to 0x7E
// among them and no branch on its length.
inline bool sound_record_in_block(const unsigned char* record) {
#if defined(__SSE2__)
    const unsigned length = record[0];
    if (length - 1 < 63) {
        const __m128i* places = reinterpret_cast<const __m128i*>(kAddressPlaces.bytes[length]);
        // Less 0x21, an address byte is at most 0x5D; past the places, 0.
        const __m128i first = _mm_set1_epi8(0x21);
        const auto shifted = [&](int k) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + 1 + 16 * k));
            return _mm_and_si128(_mm_sub_epi8(bytes, first), _mm_load_si128(places + k));
        };
        const __m128i most = _mm_max_epu8(_mm_max_epu8(shifted(0), shifted(1)), _mm_max_epu8(shifted(2), shifted(3)));
        const __m128i over = _mm_subs_epu8(most, _mm_set1_epi8(0x5D));
        return record[1 + length] == 0 && _mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())) == 0xFFFF;
    }
#endif
    return sound_record(record);
}

}  // namespace veltrap

#endif
