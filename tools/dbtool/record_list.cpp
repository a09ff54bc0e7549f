/*
 * Packs records back to back into one byte string and finds them again by address. A record goes
 * in encoded and comes out decoded from its noted start, so no record objects are held. The index
 * stores places, not addresses, and compares keys with the list's own bytes: the list must outlive
 * it, and a record appended later is found only after add_last. FirstRecords builds on both to
 * note the first record a walk meets for each address.
 */
#include "record_list.h"

#include <algorithm>
#include <cstring>

namespace dbtool {

void RecordList::push_back(const DBRecord& r) {
    unsigned char encoded[veltrap::kMaxRecordSize];
    const std::size_t size = veltrap::encode_record(encoded, r.address, r.addressLength, r.counterGood, r.counterBad,
                                                    r.lastGood, r.lastBad);
    // The length before the append is where the new record begins, so it is noted first.
    starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    bytes_.append(reinterpret_cast<const char*>(encoded), size);
}

DBRecord RecordList::operator[](std::size_t i) const {
    DBRecord r;
    veltrap::decode_record(reinterpret_cast<const unsigned char*>(bytes_.data()) + starts_[i], r);
    return r;
}

// The address in r is ignored. The stored one is decoded into a copy first, since encoding writes
// the whole record again over the bytes it came from.
void RecordList::set_fields(std::size_t i, const DBRecord& r) {
    DBRecord changed = (*this)[i];
    changed.counterGood = r.counterGood;
    changed.counterBad = r.counterBad;
    changed.lastGood = r.lastGood;
    changed.lastBad = r.lastBad;
    veltrap::encode_record(reinterpret_cast<unsigned char*>(&bytes_[starts_[i]]), changed.address,
                           changed.addressLength, changed.counterGood, changed.counterBad, changed.lastGood,
                           changed.lastBad);  // the same size, in place
}

std::string RecordList::address(std::size_t i) const {
    return bytes_.substr(starts_[i] + 1, static_cast<unsigned char>(bytes_[starts_[i]]));
}

bool RecordList::address_is(std::size_t i, const char* address, std::size_t length) const {
    // A record begins with its address length in one byte. Comparing that first keeps memcmp
    // inside the stored address.
    const char* stored = bytes_.data() + starts_[i];
    return static_cast<unsigned char>(stored[0]) == length && std::memcmp(stored + 1, address, length) == 0;
}

namespace {

std::size_t hash_of(const char* address, std::size_t length) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (std::size_t i = 0; i < length; ++i) h = (h ^ static_cast<unsigned char>(address[i])) * 16777619u;
    // FNV's low bits, which pick the slot, hear little of the bytes' high
    // bits: mixed down, addresses that differ only in a digit spread out.
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    return h;
}

}  // namespace

// Made as large as the list needs at once: no growing while it is filled.
AddressIndex::AddressIndex(const RecordList& list) : list_(list) {
    // A power of two, so that a mask can pick the slot, and at least twice the records: 100
    // records take 256 slots, as 128 is still below 200.
    std::size_t slots = 64;
    while (slots < 2 * list.size()) slots *= 2;
    table_.assign(slots, 0);
    for (std::size_t i = 0; i < list.size(); ++i) add(i);
}

// Gives the slot holding the address or, failing that, the empty slot where it belongs. The probe
// ends because at least half the slots stay empty.
std::size_t AddressIndex::slot_of(const char* address, std::size_t length) const {
    const std::size_t mask = table_.size() - 1;
    std::size_t slot = hash_of(address, length) & mask;
    while (table_[slot] != 0 && !list_.address_is(table_[slot] - 1, address, length)) slot = (slot + 1) & mask;
    return slot;
}

std::size_t AddressIndex::find(const char* address, std::size_t length) const {
    const std::uint32_t entry = table_[slot_of(address, length)];
    return entry == 0 ? npos : entry - 1;
}

void AddressIndex::add_last() { add(list_.size() - 1); }

// The first record of an address is the one found, as the plug-in finds it.
void AddressIndex::add(std::size_t i) {
    // Grown before the slot is looked up, as growing moves the entries. With 64 slots, a 33rd
    // address (66 > 64) doubles them.
    if (2 * (used_ + 1) > table_.size()) grow();
    std::size_t length = 0;
    const char* address = list_.address_at(i, length);
    std::uint32_t& entry = table_[slot_of(address, length)];
    if (entry != 0) return;
    entry = static_cast<std::uint32_t>(i + 1);
    ++used_;
}

void AddressIndex::grow() {
    std::vector<std::uint32_t> old(table_.size() * 2, 0);
    old.swap(table_);
    const std::size_t mask = table_.size() - 1;
    // The entries all have different addresses, so any empty slot on the way will do, with nothing
    // to compare.
    for (const std::uint32_t entry : old) {
        if (entry == 0) continue;
        std::size_t length = 0;
        const char* address = list_.address_at(entry - 1, length);
        std::size_t slot = hash_of(address, length) & mask;
        while (table_[slot] != 0) slot = (slot + 1) & mask;
        table_[slot] = entry;
    }
}

std::vector<std::size_t> FirstRecords::found_in_file_order() const {
    std::vector<std::size_t> places;
    // A repeated address comes out once: only its first place in the list is ever filled in.
    for (std::size_t i = 0; i < found_.size(); ++i)
        if (found_[i].known()) places.push_back(i);
    std::sort(places.begin(), places.end(), [&](std::size_t a, std::size_t b) { return found_[a].place < found_[b].place; });
    return places;
}

}  // namespace dbtool
