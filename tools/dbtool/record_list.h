// The records the tool works on, held as they lie in a database file: back
// to back in their on-disk form, with where each begins. A million records
// take about their file size, and the list is a new file's body as it is.
#ifndef VELTRAP_DBTOOL_RECORD_LIST_H
#define VELTRAP_DBTOOL_RECORD_LIST_H

#include <cstdint>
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

}  // namespace dbtool

#endif
