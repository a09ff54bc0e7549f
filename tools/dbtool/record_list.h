// Records held as they lie in a database file: back to back in their on-disk
// form, with where each begins; a million records take about their file
// size. What a command reads from its input (an import, the addresses of
// messages), and the manager's list of a database's records.
#ifndef VELTRAP_DBTOOL_RECORD_LIST_H
#define VELTRAP_DBTOOL_RECORD_LIST_H

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "address_db/address_db.h"

namespace dbtool {

using veltrap::DBRecord;

class RecordList {
public:
    std::size_t size() const { return starts_.size(); }
    bool empty() const { return starts_.empty(); }
    void reserve(std::size_t records, std::size_t bytes) {
        starts_.reserve(records);
        bytes_.reserve(bytes);
    }

    void push_back(const DBRecord& r);
    DBRecord operator[](std::size_t i) const;
    // Rewrites the counters and times of record i (its address stays).
    void set_fields(std::size_t i, const DBRecord& r);
    // The address of record i, as its bytes.
    std::string address(std::size_t i) const;
    // The address of record i in place: its length bytes at the pointer.
    const char* address_at(std::size_t i, std::size_t& length) const {
        length = static_cast<unsigned char>(bytes_[starts_[i]]);
        return bytes_.data() + starts_[i] + 1;
    }
    bool address_is(std::size_t i, const char* address, std::size_t length) const;

    // The records as a database file holds them behind its header.
    const std::string& bytes() const { return bytes_; }

    // Reading the records in order, each decoded as it is reached.
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = DBRecord;
        using difference_type = std::ptrdiff_t;
        using pointer = const DBRecord*;
        using reference = DBRecord;
        const_iterator(const RecordList& list, std::size_t i) : list_(&list), i_(i) {}
        DBRecord operator*() const { return (*list_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator!=(const const_iterator& other) const { return i_ != other.i_; }

    private:
        const RecordList* list_;
        std::size_t i_;
    };
    const_iterator begin() const { return {*this, 0}; }
    const_iterator end() const { return {*this, size()}; }

private:
    std::string bytes_;
    std::vector<std::uint32_t> starts_;  // a record list is never larger than a database file
};

// Finds a record of a list by its address: an open-addressing table of the
// records' places, a few bytes per record.
class AddressIndex {
public:
    explicit AddressIndex(const RecordList& list);
    static constexpr std::size_t npos = SIZE_MAX;
    // The place of the record with these address bytes, or npos.
    std::size_t find(const char* address, std::size_t length) const;
    // Adds the list's last record, just appended.
    void add_last();

private:
    std::size_t slot_of(const char* address, std::size_t length) const;
    void add(std::size_t i);
    void grow();

    const RecordList& list_;
    std::vector<std::uint32_t> table_;  // a record's place + 1; 0 for an empty slot
    std::size_t used_ = 0;
};

// For each address of a list, the record a walk of a database meets first
// with its bytes (the one the plug-in finds and learning counts), and its
// place among the records the walk keeps: a few dozen bytes per address,
// whatever the size of the database.
class FirstRecords {
public:
    explicit FirstRecords(const RecordList& addresses) : index_(addresses), found_(addresses.size()) {}
    static constexpr std::size_t npos = AddressIndex::npos;

    struct Found {
        static constexpr std::uint64_t kNone = UINT64_MAX;
        std::uint64_t place = kNone;  // among the records kept; kNone while none was found
        std::uint32_t counterGood = 0, counterBad = 0, lastGood = 0, lastBad = 0;
        bool known() const { return place != kNone; }
    };

    // The walk's next record.
    void see(const DBRecord& r) {
        const std::size_t i = index_.find(r.address, r.addressLength);
        if (i != npos && !found_[i].known()) found_[i] = {seen_, r.counterGood, r.counterBad, r.lastGood, r.lastBad};
        ++seen_;
    }
    // The list's first place of an address (every copy of it shares its
    // Found), or npos when the list does not hold it.
    std::size_t first(const char* address, std::size_t length) const { return index_.find(address, length); }
    std::size_t first(const std::string& address) const { return first(address.data(), address.size()); }
    Found& operator[](std::size_t first) { return found_[first]; }
    const Found& operator[](std::size_t first) const { return found_[first]; }
    // The list's places of the addresses the walk found, in the order of
    // their records in the file.
    std::vector<std::size_t> found_in_file_order() const;

private:
    AddressIndex index_;
    std::vector<Found> found_;
    std::uint64_t seen_ = 0;
};

// The record of address with found's counters and times.
inline DBRecord record_of(const std::string& address, const FirstRecords::Found& found) {
    DBRecord r{};
    std::memcpy(r.address, address.data(), address.size());
    r.addressLength = static_cast<std::uint8_t>(address.size());
    r.counterGood = found.counterGood;
    r.counterBad = found.counterBad;
    r.lastGood = found.lastGood;
    r.lastBad = found.lastBad;
    return r;
}

// found's counters and times set from r.
inline void set_counts(FirstRecords::Found& found, const DBRecord& r) {
    found.counterGood = r.counterGood;
    found.counterBad = r.counterBad;
    found.lastGood = r.lastGood;
    found.lastBad = r.lastBad;
}

}  // namespace dbtool

#endif
