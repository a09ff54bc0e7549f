// The storage and the hashing of a message's address index (message_addresses.h):
// byte classes, the bit filters of run starts, and one round of the records
// that may be named, with the table that finds them by their text. Fixed
// sizes, so that a check allocates nothing.
#ifndef VELTRAP_ADDRESS_INDEX_H
#define VELTRAP_ADDRESS_INDEX_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "address_db/address_db.h"
#include "text/little_endian.h"

namespace veltrap {

constexpr unsigned char kRunByte = 1;  // atext or "."
constexpr unsigned kQuickBitsLog2 = 16;

inline std::uint32_t quick_bit(std::uint32_t firstFour) { return (firstFour * 0x9E3779B1u) >> (32 - kQuickBitsLog2); }

namespace address_index {

constexpr unsigned char kRun = kRunByte;

constexpr std::size_t kPrefixLength = 8;  // bytes of a run start in the filter
constexpr unsigned kFilterBitsLog2 = 17;
// One round: the records held until the headers are walked for them.
constexpr std::size_t kMaxCandidates = std::size_t{1} << 15;
constexpr std::size_t kTableSlots = 2 * kMaxCandidates;  // at most half full
constexpr std::size_t kArenaSize = std::size_t{3} << 19;  // 1.5 MB of record bytes
constexpr std::uint32_t kNoSlot = UINT32_MAX;
constexpr unsigned kRoundQuickBitsLog2 = 18;  // the first four bytes of the round's addresses

inline std::uint32_t round_quick_bit(std::uint32_t firstFour) {
    return (firstFour * 0x9E3779B1u) >> (32 - kRoundQuickBitsLog2);
}

inline std::uint32_t rotate_left(std::uint32_t v, unsigned n) { return v << n | v >> (32 - n); }

inline std::uint32_t mix(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

// The first eight bytes of a text, zero beyond its end, as two words.
inline std::uint32_t prefix_key(std::uint32_t low, std::uint32_t high) {
    return mix(low * 0x9E3779B1u ^ rotate_left(high * 0x85EBCA77u, 15));
}

// Keeps the bytes of word below its first zero byte, and reports whether it had one.
inline bool cut_at_zero(std::uint32_t& word) {
    const std::uint32_t zeros = (word - 0x01010101u) & ~word & 0x80808080u;  // exact for the lowest zero byte
    if (zeros == 0) return false;
    word &= ((zeros & (0u - zeros)) >> 7) - 1;
    return true;
}

// Length and the first and last four bytes: constant time for every substring.
inline std::uint32_t substring_key(const unsigned char* s, std::size_t length) {
    std::uint32_t head = 0;
    std::uint32_t tail = 0;
    if (length >= 4) {
        head = load_u32(s);
        tail = load_u32(s + length - 4);
    } else {
        for (std::size_t i = 0; i < length; ++i) head |= static_cast<std::uint32_t>(s[i]) << (8 * i);
        tail = head;
    }
    return mix(head ^ rotate_left(tail * 0x85EBCA77u, 13) ^ static_cast<std::uint32_t>(length) * 0xC2B2AE3Du);
}

// A record held in the round: its bytes in the arena, its address as the
// check compares it (the stored bytes up to the first NUL), and what the walk
// of the headers found.
struct Candidate {
    std::uint32_t key;
    std::uint32_t at;         // where its record lies in the arena
    std::uint32_t slot;       // its slot in the table; kNoSlot when it takes the answer of same
    std::uint32_t same;       // the first candidate of the round with the same address (itself when first)
    std::uint32_t lastValue;  // 1 + the index of the value whose first occurrence was judged last
    std::uint16_t length;     // the address's bytes up to the first NUL
    bool named;
};

// The fixed storage of one message's index: no allocation on the host's path.
// The check storage pool (check_storage.h) holds one for each check that runs at once.
struct AddressIndex {
    unsigned char byteClass[256];
    std::uint32_t quick[(std::size_t{1} << kQuickBitsLog2) / 32];
    std::uint32_t filter[(std::size_t{1} << kFilterBitsLog2) / 32];
    // The round. The table is empty between rounds: a round clears the slots it took.
    Candidate candidates[kMaxCandidates];
    std::uint32_t table[kTableSlots];  // 1 + the index of a candidate; 0 a free slot
    unsigned char arena[kArenaSize];
    bool firstByte[256];   // the first bytes of the round's addresses
    bool lastByte[256];    // and their last bytes
    bool lengthUsed[kMaxAddressLength + 1];  // and their lengths
    std::uint32_t roundQuick[(std::size_t{1} << kRoundQuickBitsLog2) / 32];  // by round_quick_bit

    bool in_run(unsigned char c) const { return (byteClass[c] & kRun) != 0; }

    void add_prefix(std::uint32_t low, std::uint32_t high) {
        const std::uint32_t bit = prefix_key(low, high) >> (32 - kFilterBitsLog2);
        filter[bit / 32] |= std::uint32_t{1} << (bit % 32);
    }
    bool has_prefix(std::uint32_t low, std::uint32_t high) const {
        const std::uint32_t bit = prefix_key(low, high) >> (32 - kFilterBitsLog2);
        return (filter[bit / 32] & std::uint32_t{1} << (bit % 32)) != 0;
    }

    // Every run start of value: its first four bytes, and its first one to eight.
    void add_run_starts(const unsigned char* value) {
        for (std::size_t start = 0; value[start] != 0; ++start) {
            if (!in_run(value[start]) || (start > 0 && in_run(value[start - 1]))) continue;
            std::uint32_t low = 0, high = 0;
            for (std::size_t k = 0; k < kPrefixLength && value[start + k] != 0; ++k) {
                const std::uint32_t b = value[start + k];
                if (k < 4)
                    low |= b << (8 * k);
                else
                    high |= b << (8 * (k - 4));
                add_prefix(low, high);
                if (k == 3) {
                    const std::uint32_t bit = quick_bit(low);
                    quick[bit / 32] |= std::uint32_t{1} << (bit % 32);
                }
            }
        }
    }

    const unsigned char* text_of(const Candidate& c) const { return arena + c.at + 1; }

    // The candidate whose address is the length bytes at s, or null.
    Candidate* find(const unsigned char* s, std::size_t length, std::uint32_t key) {
        for (std::uint32_t i = key & (kTableSlots - 1); table[i] != 0; i = (i + 1) & (kTableSlots - 1)) {
            Candidate& c = candidates[table[i] - 1];
            if (c.key == key && c.length == length && std::memcmp(text_of(c), s, length) == 0) return &c;
        }
        return nullptr;
    }
};

}  // namespace address_index

using address_index::AddressIndex;

}  // namespace veltrap

#endif
