// The record walk's test of a record's framing, inline for its fast path:
// a length byte above 0, that many address bytes, then the NUL.
#ifndef VELTRAP_RECORD_FRAMING_H
#define VELTRAP_RECORD_FRAMING_H

#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "address_db/address_db.h"

namespace veltrap {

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

#if defined(__SSE2__)
// 0xFF at the places of the 16 bytes from 16 * k on that an address of
// length bytes (up to 127) takes, 0 past them.
inline __m128i address_places(unsigned length, unsigned k) {
    const __m128i at = _mm_add_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                    _mm_set1_epi8(static_cast<char>(16 * k)));
    return _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(length)), at);
}

// sound_record_in_block for an address of 64 to 127 bytes, after whose
// length byte the block holds 128: eight 16-byte subtractions, masked to the
// places worked out from the length. Apart, so that the walk's step for the
// usual address stays small.
[[gnu::noinline]] inline bool sound_long_record_in_block(const unsigned char* record) {
    const unsigned length = record[0];
    const __m128i first = _mm_set1_epi8(0x21);
    __m128i most = _mm_setzero_si128();
    for (unsigned k = 0; k < 8; ++k) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + 1 + 16 * k));
        most = _mm_max_epu8(most, _mm_and_si128(_mm_sub_epi8(bytes, first), address_places(length, k)));
    }
    const __m128i over = _mm_subs_epu8(most, _mm_set1_epi8(0x5D));
    return record[1 + length] == 0 && _mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())) == 0xFFFF;
}
#endif

// sound_record for a record in a walk's block, where the 64 bytes after its
// length byte can be read whatever its length, and 128 for an address of 64
// bytes or more (BlockBuffer::kReadSlack): with SSE2 an address of up to 63
// bytes takes four 16-byte subtractions, masked to its places by a table
// row, one test for a byte outside 0x21 to 0x7E among them and no branch on
// its length; one of up to 127 bytes takes eight.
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
    if (length - 64 < 64) return sound_long_record_in_block(record);
#endif
    return sound_record(record);
}

// The address bytes (is_address_byte) that learning never writes: all but
// atext, "." and "@".
inline constexpr char kUnlearnableAddressBytes[] = "\"(),:;<>[\\]";
constexpr bool unlearnable_address_byte(unsigned char c) {
    for (const char u : kUnlearnableAddressBytes)
        if (u != '\0' && static_cast<unsigned char>(u) == c) return true;
    return false;
}
constexpr bool unlearnable_bytes_are_the_rest() {
    for (unsigned c = 0x21; c < 0x7F; ++c)
        if (unlearnable_address_byte(static_cast<unsigned char>(c)) ==
            (is_atext(static_cast<char>(c)) || c == '.' || c == '@'))
            return false;
    return true;
}
static_assert(unlearnable_bytes_are_the_rest(), "the address bytes learning never writes, and no others");

// learnable_address for a sound record in a walk's block, whose bytes are
// address bytes and after whose length byte the block holds 64 bytes, and
// 128 for an address of 64 bytes or more (BlockBuffer::kReadSlack): with
// SSE2 an address of up to 127 bytes is tested 16 bytes at a time for a
// byte learning never writes and for the "@"s.
inline bool learnable_in_block(const unsigned char* record) {
    const unsigned length = record[0];
#if defined(__SSE2__)
    if (length - 1 < 127) {
        unsigned ats = 0;
        __m128i unlearnable = _mm_setzero_si128();
        for (unsigned k = 0; 16 * k < length; ++k) {
            // Past the address, 0: none of the bytes asked for.
            const __m128i bytes = _mm_and_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + 1 + 16 * k)), address_places(length, k));
            const unsigned here = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('@'))));
            ats += here != 0 ? (here & (here - 1)) != 0 ? 2 : 1 : 0;
            for (const char u : kUnlearnableAddressBytes)
                if (u != '\0') unlearnable = _mm_or_si128(unlearnable, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(u)));
        }
        if (_mm_movemask_epi8(unlearnable) != 0) return false;
        return learnable_shape(ats, length);
    }
#endif
    return learnable_address(reinterpret_cast<const char*>(record + 1), length);
}

}  // namespace veltrap

#endif
