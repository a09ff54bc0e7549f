// The whole addresses that a message's header values name, judged for many
// records at once, so that a record costs a lookup instead of a search
// through every value.
//
// A stored address that begins with an atext character or "." can count in a
// value only where a run of such characters begins (the byte before is none
// of them, or there is none). So the first four and the first eight bytes at
// every run start go into two bit filters, and a record whose first bytes are
// not there is named by no value: that first test takes a few operations per
// record. The records that pass are held, in database order, in a round of
// fixed size. A full round, and the last one, is judged by one walk of the
// header values. At every position whose first four bytes begin an address
// of the round, the substrings of each length the round holds are looked up
// in its table; addresses shorter than four bytes take a walk of their own.
// The first occurrence of an address in a value decides, by the
// whole-address rule, whether that value names it. So a message of any size
// costs one walk of its values per round, never a search per record.
#ifndef VELTRAP_MESSAGE_ADDRESSES_H
#define VELTRAP_MESSAGE_ADDRESSES_H

#include <cstddef>
#include <cstdint>

#include "address_db/record_scan.h"
#include "header_check/address_index.h"
#include "header_check/header_fields.h"

namespace veltrap {

class MessageAddresses {
public:
    // Indexes the values of fields into storage, which is this check's alone
    // while the object lives (check_storage.h).
    MessageAddresses(const HeaderFields& fields, AddressIndex& storage);
    // Leaves the storage's table empty for the next check, judged or not.
    ~MessageAddresses() { clear_round(); }
    MessageAddresses(const MessageAddresses&) = delete;
    MessageAddresses& operator=(const MessageAddresses&) = delete;

    // The first test, on a record as the scan gives it: false only when no
    // header value can name its address. Inline, since every record takes it:
    // an address of four or more bytes that starts with a run byte is looked
    // up by its first four bytes at once (the walk hands out no address with
    // a NUL in it).
    bool may_name(RecordView record) const {
        if (record.length() >= 4) {
            const std::uint32_t first = load_u32(record.address());
            if ((byteClass_[first & 0xFFu] & kRunByte) != 0 && !quick_has(first)) return false;
        }
        return may_name_by_eight(record);
    }

    // Holds a record that may be named until its round is judged; a full
    // round is judged first (see judge).
    template <typename Found>
    void hold(const RecordView& record, Found& found) {
        if (!has_room(record)) judge(found);
        add(record);
    }

    // Judges the records held: calls found(const DBRecord&) for each one that
    // a header value names, as fields_name_address(fields, address) would
    // answer, in the order they were held; then starts a new round.
    template <typename Found>
    void judge(Found& found) {
        walk_values_for_round();
        DBRecord record;
        for (std::uint32_t i = 0; i < count_; ++i) {
            if (!named(i)) continue;
            decode_record(index_.arena + index_.candidates[i].at, record);
            found(static_cast<const DBRecord&>(record));
        }
        clear_round();
    }

private:
    bool quick_has(std::uint32_t firstFour) const {
        const std::uint32_t bit = quick_bit(firstFour);
        return (quickFilter_[bit / 32] & std::uint32_t{1} << (bit % 32)) != 0;
    }
    bool may_name_by_eight(RecordView record) const;
    bool has_room(const RecordView& record) const;
    void add(const RecordView& record);
    bool named(std::uint32_t i);
    bool empty_address_named();
    void walk_values_for_round();
    void judge_windows(const unsigned char* value, std::size_t valueLength, std::size_t length,
                       std::uint32_t valueNumber);
    void judge_long_windows(const unsigned char* value, std::size_t valueLength, const std::uint8_t* lengths,
                            std::size_t lengthCount, std::uint32_t valueNumber);
    void judge_occurrence(address_index::Candidate* c, const unsigned char* value, std::size_t at,
                          std::size_t length, std::uint32_t valueNumber);
    void clear_round();

    HeaderFields fields_;
    AddressIndex& index_;
    const unsigned char* byteClass_;    // kRunByte for each byte
    const std::uint32_t* quickFilter_;  // the first four bytes at run starts
    std::uint32_t count_ = 0;           // records held in the round
    std::size_t used_ = 0;              // arena bytes they take
    int emptyNamed_ = -1;               // whether the empty address is named; -1 not yet asked
};

}  // namespace veltrap

#endif
