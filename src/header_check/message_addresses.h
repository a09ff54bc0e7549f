// The whole addresses that a message's header values can name, worked out
// once per message, so that a stored address costs a lookup instead of a
// search through every value.
//
// A stored address that begins with an atext character or "." can count in a
// value only where a run of such characters begins (the byte before is none
// of them, or there is none). So the first four and the first eight bytes at
// every run start go into two bit filters, and a record whose first bytes are
// not there is named by no value: that first test takes a few operations per
// record. An address that also ends with such a character can count only
// where a run ends as well, so the substrings of at most 255 bytes that begin
// and end a run go into a table; only an address found there is judged by the
// whole-address rule itself, first occurrence and all. The table holds at
// first only the substrings made of atext, "." and "@", which is what learned
// addresses are made of, and takes every such substring once an address of
// other bytes asks. Addresses of other shapes, and values that do not fit in
// the fixed table, are searched directly.
#ifndef VELTRAP_MESSAGE_ADDRESSES_H
#define VELTRAP_MESSAGE_ADDRESSES_H

#include <cstddef>
#include <cstdint>

#include "address_db/address_db.h"
#include "header_check/address_index.h"
#include "header_check/header_fields.h"

namespace veltrap {

class MessageAddresses {
public:
    // Indexes the values of fields into storage, which is this check's alone
    // while the object lives (check_storage.h).
    MessageAddresses(const HeaderFields& fields, AddressIndex& storage);
    MessageAddresses(const MessageAddresses&) = delete;
    MessageAddresses& operator=(const MessageAddresses&) = delete;

    // The first test, on a record as the scan gives it: false only when no
    // header value can name its address. Inline, since every record takes it:
    // an address of four or more bytes that starts with four run bytes is
    // looked up by them at once.
    bool may_name(const RecordView& record) const {
        if (record.length() >= 4) {
            const std::uint32_t first = load_u32(record.address());
            const bool zeroFree = ((first - 0x01010101u) & ~first & 0x80808080u) == 0;
            if (zeroFree && (byteClass_[first & 0xFFu] & kRunByte) != 0 && !quick_has(first)) return false;
        }
        return may_name_by_eight(record);
    }

    // The answer of fields_name_address(fields, address).
    bool names(const char* address);

private:
    bool quick_has(std::uint32_t firstFour) const {
        const std::uint32_t bit = quick_bit(firstFour);
        return (quickFilter_[bit / 32] & std::uint32_t{1} << (bit % 32)) != 0;
    }
    bool may_name_by_eight(const RecordView& record) const;
    void index_substrings();

    HeaderFields fields_;
    AddressIndex& index_;
    const unsigned char* byteClass_;       // kRunByte, kAddressByte for each byte
    const std::uint32_t* quickFilter_;     // the first four bytes at run starts
    bool everySubstring_ = false;          // the table takes substrings of any bytes
    HeaderFields unindexed_;  // the first header the table could not take, and all after it
};

}  // namespace veltrap

#endif
