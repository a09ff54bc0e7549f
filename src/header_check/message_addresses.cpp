#include "header_check/message_addresses.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "address_db/address_db.h"
#include "header_check/address_index.h"
#include "header_check/address_match.h"
#include "header_check/header_fields.h"

namespace veltrap {

namespace {

using namespace address_index;

// Calls fn(value) for the value of every header field, in order.
template <typename Fn>
void for_each_value(const HeaderFields& fields, Fn fn) {
    for (const HDRFIELD& field : fields) fn(reinterpret_cast<const unsigned char*>(field_value(field)));
}

}  // namespace

MessageAddresses::MessageAddresses(const HeaderFields& fields, AddressIndex& storage)
    : fields_(fields), index_(storage), byteClass_(storage.byteClass), quickFilter_(storage.quick) {
    AddressIndex& index = index_;
    for (int c = 0; c < 256; ++c) index.byteClass[c] = part_of_address(static_cast<char>(c)) ? kRun : 0;
    std::memset(index.quick, 0, sizeof index.quick);
    std::memset(index.filter, 0, sizeof index.filter);
    for_each_value(fields_, [&](const unsigned char* value) { index.add_run_starts(value); });
    clear_round();
}

bool MessageAddresses::may_name_by_eight(RecordView record) const {
    const AddressIndex& index = index_;
    const std::size_t length = record.length();
    const unsigned char* address = record.address();
    if (length == 0 || !index.in_run(address[0])) return true;  // no run start to find it by
    // The eight bytes after the length byte lie inside the record, whose NUL
    // and four fields follow the address; the address ends at its length or
    // at a NUL within.
    std::uint32_t low = load_u32(address);
    std::uint32_t high = load_u32(address + 4);
    if (length < 4) {
        low &= (std::uint32_t{1} << (8 * length)) - 1;
        high = 0;
    } else if (length < 8) {
        high &= length == 4 ? 0 : (std::uint32_t{1} << (8 * (length - 4))) - 1;
    }
    if (cut_at_zero(low))
        high = 0;
    else
        cut_at_zero(high);
    return index.has_prefix(low, high);
}

bool MessageAddresses::has_room(const RecordView& record) const {
    return count_ < kMaxCandidates && used_ + record.length() + kRecordFixedSize <= kArenaSize;
}

void MessageAddresses::add(const RecordView& view) {
    AddressIndex& index = index_;
    DBRecord record;
    view.decode(record);
    Candidate& c = index.candidates[count_];
    c.at = static_cast<std::uint32_t>(used_);
    used_ += encode_record(index.arena + used_, record.address, record.addressLength, record.counterGood,
                           record.counterBad, record.lastGood, record.lastBad);
    const unsigned char* text = index.text_of(c);
    const std::size_t length = std::strlen(record.address);
    c.length = static_cast<std::uint16_t>(length);
    c.slot = kNoSlot;
    c.same = count_;
    c.lastValue = 0;
    c.named = false;
    if (length > 0) {
        c.key = substring_key(text, length);
        std::uint32_t i = c.key & (kTableSlots - 1);
        for (; index.table[i] != 0; i = (i + 1) & (kTableSlots - 1)) {
            const Candidate& other = index.candidates[index.table[i] - 1];
            if (other.key == c.key && other.length == length && std::memcmp(index.text_of(other), text, length) == 0)
                break;
        }
        if (index.table[i] != 0) {
            c.same = index.table[i] - 1;  // the same address again: it takes the first one's answer
        } else {
            index.table[i] = count_ + 1;
            c.slot = i;
            index.firstByte[text[0]] = true;
            index.lastByte[text[length - 1]] = true;
            index.lengthUsed[length] = true;
            if (length >= 4) {
                const std::uint32_t bit = round_quick_bit(load_u32(text));
                index.roundQuick[bit / 32] |= std::uint32_t{1} << (bit % 32);
            }
        }
    }
    ++count_;
}

bool MessageAddresses::named(std::uint32_t i) {
    const Candidate& c = index_.candidates[index_.candidates[i].same];
    return c.length == 0 ? empty_address_named() : c.named;
}

// The empty address occurs at the start of every value, and counts where the
// value begins with no address byte, or is empty.
bool MessageAddresses::empty_address_named() {
    if (emptyNamed_ < 0) {
        emptyNamed_ = 0;
        for_each_value(fields_, [&](const unsigned char* value) {
            if (!index_.in_run(value[0])) emptyNamed_ = 1;
        });
    }
    return emptyNamed_ == 1;
}

void MessageAddresses::walk_values_for_round() {
    std::uint8_t shortLengths[3];
    std::uint8_t longLengths[kMaxAddressLength + 1];
    std::size_t shortCount = 0, longCount = 0;
    for (std::size_t length = 1; length <= kMaxAddressLength; ++length) {
        if (!index_.lengthUsed[length]) continue;
        if (length < 4)
            shortLengths[shortCount++] = static_cast<std::uint8_t>(length);
        else
            longLengths[longCount++] = static_cast<std::uint8_t>(length);
    }
    if (shortCount + longCount == 0) return;
    std::uint32_t valueNumber = 0;
    for_each_value(fields_, [&](const unsigned char* value) {
        const std::size_t valueLength = std::strlen(reinterpret_cast<const char*>(value));
        ++valueNumber;
        for (std::size_t i = 0; i < shortCount; ++i) judge_windows(value, valueLength, shortLengths[i], valueNumber);
        if (longCount > 0) judge_long_windows(value, valueLength, longLengths, longCount, valueNumber);
    });
}

// The first occurrence of an address in a value decides: it counts when
// neither the byte before it nor the one after it is an address byte.
void MessageAddresses::judge_occurrence(Candidate* c, const unsigned char* value, std::size_t at,
                                        std::size_t length, std::uint32_t valueNumber) {
    if (c == nullptr || c->lastValue == valueNumber) return;
    c->lastValue = valueNumber;
    if ((at == 0 || !index_.in_run(value[at - 1])) && !index_.in_run(value[at + length])) c->named = true;
}

// Looks up every substring of value of the given length in the round's table.
void MessageAddresses::judge_windows(const unsigned char* value, std::size_t valueLength, std::size_t length,
                                     std::uint32_t valueNumber) {
    AddressIndex& index = index_;
    for (std::size_t at = 0; at + length <= valueLength; ++at) {
        if (!index.firstByte[value[at]] || !index.lastByte[value[at + length - 1]]) continue;
        judge_occurrence(index.find(value + at, length, substring_key(value + at, length)), value, at, length,
                         valueNumber);
    }
}

// The same for every length of four bytes or more (lengths ascending), at
// the positions whose first four bytes begin an address of the round.
void MessageAddresses::judge_long_windows(const unsigned char* value, std::size_t valueLength,
                                          const std::uint8_t* lengths, std::size_t lengthCount,
                                          std::uint32_t valueNumber) {
    AddressIndex& index = index_;
    for (std::size_t at = 0; at + 4 <= valueLength; ++at) {
        if (!index.firstByte[value[at]]) continue;
        const std::uint32_t bit = round_quick_bit(load_u32(value + at));
        if ((index.roundQuick[bit / 32] & std::uint32_t{1} << (bit % 32)) == 0) continue;
        for (std::size_t i = 0; i < lengthCount && at + lengths[i] <= valueLength; ++i) {
            const std::size_t length = lengths[i];
            if (!index.lastByte[value[at + length - 1]]) continue;
            judge_occurrence(index.find(value + at, length, substring_key(value + at, length)), value, at, length,
                             valueNumber);
        }
    }
}

void MessageAddresses::clear_round() {
    AddressIndex& index = index_;
    for (std::uint32_t i = 0; i < count_; ++i) {
        const Candidate& c = index.candidates[i];
        if (c.slot == kNoSlot) continue;
        index.table[c.slot] = 0;
        if (c.length >= 4) index.roundQuick[round_quick_bit(load_u32(index.text_of(c))) / 32] = 0;
    }
    std::memset(index.firstByte, 0, sizeof index.firstByte);
    std::memset(index.lastByte, 0, sizeof index.lastByte);
    std::memset(index.lengthUsed, 0, sizeof index.lengthUsed);
    count_ = 0;
    used_ = 0;
}

}  // namespace veltrap
