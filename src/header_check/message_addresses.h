// The whole addresses that a message's header values name, judged for many
// records at once, so that a record costs a lookup instead of a search
// through every value.
//
// A stored address that begins with an atext character or "." can count in a
// value only where a run of such characters begins (the byte before is none
// of them, or there is none). So one pass over the values puts the first
// four and the first eight bytes at every run start (the first one to seven
// apart) into bit filters, and a record whose first bytes are not there is
// named by no value: that first test takes a few operations per record. The
// same pass notes the message's tokens, the runs of address bytes around
// each of its "@"s, and its sites, the first "@" of each token in each
// value. A record that passes and whose address has the plain shape
// (address bytes with one "@" between them) is judged by the tokens: it can
// occur only at an "@", and whole only where it is the token. One that is no
// token is not named, one that no longer run can hold is named at once. The
// others are held, in database order, in a round of fixed size. A full
// round, and the last one, is judged: the plain addresses at the sites, the
// others by an Aho-Corasick automaton of theirs, run once over each value,
// which meets every address of the round where it ends. The first
// occurrence of an address in a value decides, by the whole-address rule,
// whether that value names it; at each place the addresses are met from the
// longest down, and the look there stops at the first one already judged in
// that value, since every shorter one is a part of it and so was met before.
// So a message of any shape costs a pass over its values, and a few per
// round, plus a step for each address's first occurrence in a value, never a
// search per record.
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
    ~MessageAddresses() {
        clear_round();
        clear_tokens();
    }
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

    // Holds a record that may be named, of an address learning could have
    // written (learnable_address), until its round is judged; a full round
    // is judged first (see judge).
    template <typename Round>
    void hold(const RecordView& record, Round& round) {
        PlainParts parts;
        const TokenAnswer answer = ask_tokens(record, parts);
        if (answer == TokenAnswer::unnamed) return;
        const bool plain = answer == TokenAnswer::plain;
        if (!has_room(record, answer != TokenAnswer::other)) judge(round);
        add(record, plain ? &parts : nullptr, answer == TokenAnswer::named);
    }

    // Judges the records held, in the order they were held: those that a
    // header value names, as fields_name_address(fields, address) would
    // answer, go to round.ask(const char* const* addresses, bool* answers, n)
    // together, then to round.found(const DBRecord&, bool answer) one by
    // one, in order. Then a new round starts.
    template <typename Round>
    void judge(Round& round) {
        walk_values_for_round();
        std::uint32_t taken = 0;
        for (std::uint32_t i = 0; i < count_; ++i) {
            if (!named(i)) continue;
            index_.pending[taken] = i;
            index_.questions[taken] = reinterpret_cast<const char*>(index_.text_of(index_.candidates[i]));
            ++taken;
        }
        DBRecord record;
        if (taken > 0) round.ask(index_.questions, index_.answers, taken);
        for (std::uint32_t k = 0; k < taken; ++k) {
            decode_record(index_.arena + index_.candidates[index_.pending[k]].at, record);
            round.found(static_cast<const DBRecord&>(record), index_.answers[k]);
        }
        clear_round();
    }

private:
    bool quick_has(std::uint32_t firstFour) const {
        const std::uint32_t bit = quick_bit(firstFour);
        return (quickFilter_[bit / 32] & std::uint32_t{1} << (bit % 32)) != 0;
    }
    // What the message's tokens tell of an address: of the plain shape and
    // no token, so not named; a token with parts no run is longer than, so
    // named; another token, judged at the message's "@"s (its parts' hashes
    // in parts); or of another shape, judged by the automaton.
    struct PlainParts {
        std::uint32_t hash, domainHash;
        std::size_t at;
    };
    enum class TokenAnswer { unnamed, named, plain, other };
    TokenAnswer ask_tokens(const RecordView& record, PlainParts& parts);
    void index_value(const unsigned char* value, std::uint32_t valueNumber);
    std::uint32_t add_token(const unsigned char* at, std::size_t left, std::size_t right, std::uint32_t hash);
    void add_site(const unsigned char* at, std::uint32_t valueNumber, std::size_t left, std::uint32_t leftHash,
                  std::size_t right);
    void put_token(std::uint32_t k);
    std::uint32_t find_token(const unsigned char* text, std::size_t left, std::size_t right,
                             std::uint32_t hash) const;
    void clear_tokens();
    void add_plain(std::uint32_t i);
    template <typename Same>
    std::uint32_t find_plain(const address_index::PlainTable& table, std::uint32_t key, Same same) const;
    void walk_plain(const address_index::Site& site);
    void clear_plain();
    bool may_name_by_eight(RecordView record) const;
    bool has_room(const RecordView& record, bool plain) const;
    void add(const RecordView& record, const PlainParts* plain, bool named);
    std::uint32_t insert(const unsigned char* text, std::size_t length);
    void link_fail_nodes();
    bool named(std::uint32_t i) const;
    void walk_values_for_round();
    void walk_value(const unsigned char* value, std::uint32_t valueNumber);
    void clear_round();

    HeaderFields fields_;
    AddressIndex& index_;
    const unsigned char* byteClass_;    // kRunByte for each byte
    const std::uint32_t* quickFilter_;  // the first four bytes at run starts
    std::uint32_t count_ = 0;           // records held in the round
    std::size_t used_ = 0;              // arena bytes they take
    bool linked_ = false;               // whether the round's fail nodes are worked out
    std::uint32_t plainCount_ = 0;      // candidates of the plain shape in the round
};

}  // namespace veltrap

#endif
