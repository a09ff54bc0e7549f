#include "message_addresses.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "address_db.h"
#include "address_match.h"
#include "header_fields.h"
#include "text.h"

namespace veltrap {

namespace {

constexpr std::size_t kMaxAddressLength = 255;  // the longest address a record holds
constexpr std::size_t kMaxEntries = std::size_t{1} << 16;
constexpr std::size_t kMaxSlots = 2 * kMaxEntries;       // at most half full
constexpr std::size_t kFilterBitsPerSlot = 8;            // a probe-free first answer for most misses
constexpr std::size_t kMinSlots = 64;

struct Entry {
    std::uint32_t key;
    std::uint32_t length;  // 0: a free slot
    const unsigned char* bytes;
};

// A value's byte, unsigned, for table lookups.
const unsigned char* bytes_of(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

std::uint32_t rotate_left(std::uint32_t v, unsigned n) { return v << n | v >> (32 - n); }

// Mixes the length and the first and last four bytes: cheap for a record,
// and constant time for every substring of a value.
std::uint32_t key_of(const unsigned char* s, std::size_t length) {
    std::uint32_t head = 0;
    std::uint32_t tail = 0;
    if (length >= 4) {
        head = load_u32(s);
        tail = load_u32(s + length - 4);
    } else {
        for (std::size_t i = 0; i < length; ++i) head |= static_cast<std::uint32_t>(s[i]) << (8 * i);
        tail = head;
    }
    std::uint32_t h = head ^ rotate_left(tail * 0x85EBCA77u, 13) ^ static_cast<std::uint32_t>(length) * 0xC2B2AE3Du;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

// Calls fn(start, length) for every substring of value of at most 255 bytes
// that begins and ends a run of address characters; stops, returning false,
// as soon as fn returns false.
template <typename Fn>
bool for_each_bounded(const bool (&word)[256], const unsigned char* value, Fn fn) {
    for (std::size_t start = 0; value[start] != 0; ++start) {
        if (!word[value[start]] || (start > 0 && word[value[start - 1]])) continue;
        std::size_t i = start;
        for (;;) {
            while (word[value[i]] && i - start <= kMaxAddressLength) ++i;
            if (i - start > kMaxAddressLength) break;
            if (!fn(value + start, i - start)) return false;
            while (value[i] != 0 && !word[value[i]] && i - start < kMaxAddressLength) ++i;
            if (value[i] == 0 || i - start >= kMaxAddressLength) break;
        }
    }
    return true;
}

// The table of one message's bounded substrings: open addressing, sized per
// message, with a bit filter in front. Fixed storage, so no allocation.
struct SubstringTable {
    bool word[256];  // atext or "."
    Entry slots[kMaxSlots];
    std::uint32_t filter[kMaxSlots * kFilterBitsPerSlot / 32];
    std::uint32_t slotMask;
    std::uint32_t filterMask;

    void clear(std::size_t entries) {
        std::size_t size = kMinSlots;
        while (size < 2 * entries) size *= 2;
        slotMask = static_cast<std::uint32_t>(size - 1);
        filterMask = static_cast<std::uint32_t>(size * kFilterBitsPerSlot - 1);
        std::memset(slots, 0, size * sizeof slots[0]);
        std::memset(filter, 0, size * kFilterBitsPerSlot / 8);
    }

    std::uint32_t filter_bit(std::uint32_t key) const { return rotate_left(key, 16) & filterMask; }

    void insert(const unsigned char* s, std::size_t length) {
        const std::uint32_t key = key_of(s, length);
        std::uint32_t i = key & slotMask;
        for (; slots[i].length != 0; i = (i + 1) & slotMask)
            if (slots[i].key == key && slots[i].length == length && std::memcmp(slots[i].bytes, s, length) == 0)
                return;  // the same text again
        slots[i] = {key, static_cast<std::uint32_t>(length), s};
        const std::uint32_t bit = filter_bit(key);
        filter[bit / 32] |= std::uint32_t{1} << (bit % 32);
    }

    bool contains(const unsigned char* s, std::size_t length) const {
        const std::uint32_t key = key_of(s, length);
        const std::uint32_t bit = filter_bit(key);
        if ((filter[bit / 32] & std::uint32_t{1} << (bit % 32)) == 0) return false;
        for (std::uint32_t i = key & slotMask; slots[i].length != 0; i = (i + 1) & slotMask)
            if (slots[i].key == key && slots[i].length == length && std::memcmp(slots[i].bytes, s, length) == 0)
                return true;
        return false;
    }
};

SubstringTable gTable;

}  // namespace

MessageAddresses::MessageAddresses(const MSGHDR* hdr) : hdr_(hdr) {
    SubstringTable& table = gTable;
    for (int c = 0; c < 256; ++c) table.word[c] = is_atext(static_cast<char>(c)) || c == '.';

    // Count first, so that only as much of the table is cleared as this message needs.
    std::size_t entries = 0;
    const HDRFIELD* field = first_field(hdr);
    for (; field != nullptr; field = field->next) {
        std::size_t inValue = 0;
        const bool fits = for_each_bounded(table.word, bytes_of(field_value(*field)), [&](const unsigned char*, std::size_t) {
            return entries + ++inValue <= kMaxEntries;
        });
        if (!fits) break;
        entries += inValue;
    }
    unindexed_ = field;

    table.clear(entries);
    for (field = first_field(hdr); field != unindexed_; field = field->next)
        for_each_bounded(table.word, bytes_of(field_value(*field)), [&](const unsigned char* s, std::size_t length) {
            table.insert(s, length);
            return true;
        });
}

bool MessageAddresses::names(const char* address) const {
    const SubstringTable& table = gTable;
    const unsigned char* a = bytes_of(address);
    const std::size_t length = std::strlen(address);
    const bool indexable =
        length > 0 && length <= kMaxAddressLength && table.word[a[0]] && table.word[a[length - 1]];
    if (!indexable || table.contains(a, length)) return headers_name_address(hdr_, address);
    return fields_name_address(unindexed_, address);
}

}  // namespace veltrap
