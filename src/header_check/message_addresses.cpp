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
    // An address adds at most one node for each of its bytes.
    return count_ < kMaxCandidates && used_ + record.length() + kRecordFixedSize <= kArenaSize &&
           index_.automaton.nodeCount + record.length() <= kMaxNodes;
}

void MessageAddresses::add(const RecordView& view) {
    AddressIndex& index = index_;
    DBRecord record;
    view.decode(record);
    Candidate& c = index.candidates[count_];
    c.at = static_cast<std::uint32_t>(used_);
    used_ += encode_record(index.arena + used_, record.address, record.addressLength, record.counterGood,
                           record.counterBad, record.lastGood, record.lastBad);
    const std::size_t length = std::strlen(record.address);
    c.length = static_cast<std::uint16_t>(length);
    c.same = count_;
    c.lastValue = 0;
    c.named = false;
    if (length > 0) {
        Automaton& automaton = index.automaton;
        const std::uint32_t node = insert(index.text_of(c), length);
        if (automaton.candidate[node] != kNone)
            c.same = automaton.candidate[node] - 1;  // the same address again: it takes the first one's answer
        else
            automaton.candidate[node] = count_ + 1;
    }
    ++count_;
    linked_ = false;
}

// The node of the length bytes at text, made with the nodes of its prefixes
// where they are not yet there.
std::uint32_t MessageAddresses::insert(const unsigned char* text, std::size_t length) {
    Automaton& a = index_.automaton;
    std::uint32_t node = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint32_t next = a.child(node, text[i]);
        if (next != kNone) {
            node = next;
            continue;
        }
        const std::uint32_t made = a.nodeCount++;
        a.parent[made] = node;
        a.byte[made] = text[i];
        a.depth[made] = static_cast<std::uint8_t>(i + 1);
        a.candidate[made] = kNone;
        if (node == 0) {
            a.rootChild[text[i]] = made;
            a.edgeSlot[made] = kEdgeSlots;  // no slot in the table
        } else {
            const std::uint32_t key = Automaton::key_of(node, text[i]);
            std::uint32_t slot = Automaton::slot_of(key);
            while (a.edgeKey[slot] != 0) slot = (slot + 1) & (kEdgeSlots - 1);
            a.edgeKey[slot] = key;
            a.edgeChild[slot] = made;
            a.edgeSlot[made] = slot;
        }
        node = made;
    }
    return node;
}

// The fail and output nodes of every node, parents before children: the
// nodes in order of depth.
void MessageAddresses::link_fail_nodes() {
    Automaton& a = index_.automaton;
    std::uint32_t start[kMaxAddressLength + 2] = {};
    for (std::uint32_t v = 1; v < a.nodeCount; ++v) ++start[a.depth[v] + 1];
    for (std::size_t d = 1; d < sizeof start / sizeof start[0]; ++d) start[d] += start[d - 1];
    for (std::uint32_t v = 1; v < a.nodeCount; ++v) a.order[start[a.depth[v]]++] = v;
    for (std::uint32_t k = 0; k + 1 < a.nodeCount; ++k) {
        const std::uint32_t v = a.order[k];
        const std::uint32_t up = a.parent[v];
        const std::uint32_t f = up == 0 ? 0 : a.step(a.fail[up], a.byte[v]);
        a.fail[v] = f;
        a.output[v] = a.candidate[f] != kNone ? f : a.output[f];
    }
    linked_ = true;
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
    if (index_.automaton.nodeCount <= 1) return;  // no address but perhaps the empty one
    if (!linked_) link_fail_nodes();
    std::uint32_t valueNumber = 0;
    for_each_value(fields_, [&](const unsigned char* value) { walk_value(value, ++valueNumber); });
}

// One pass of the automaton over value. Where addresses end, they are met
// from the longest down; the first occurrence of each in the value decides:
// it counts when neither the byte before it nor the one after it is an
// address byte. An address already judged in this value ends the look at
// this byte: the shorter ones ending here are its suffixes, met before.
void MessageAddresses::walk_value(const unsigned char* value, std::uint32_t valueNumber) {
    AddressIndex& index = index_;
    const Automaton& a = index.automaton;
    std::uint32_t node = 0;
    for (std::size_t at = 0; value[at] != 0; ++at) {
        node = a.step(node, value[at]);
        for (std::uint32_t hit = a.candidate[node] != kNone ? node : a.output[node]; hit != 0; hit = a.output[hit]) {
            Candidate& c = index.candidates[a.candidate[hit] - 1];
            if (c.lastValue == valueNumber) break;
            c.lastValue = valueNumber;
            const std::size_t begin = at + 1 - c.length;
            if ((begin == 0 || !index.in_run(value[begin - 1])) && !index.in_run(value[at + 1])) c.named = true;
        }
    }
}

void MessageAddresses::clear_round() {
    Automaton& a = index_.automaton;
    for (std::uint32_t v = 1; v < a.nodeCount; ++v) {
        if (a.edgeSlot[v] == kEdgeSlots)
            a.rootChild[a.byte[v]] = kNone;
        else
            a.edgeKey[a.edgeSlot[v]] = 0;
    }
    a.nodeCount = 1;
    a.candidate[0] = kNone;
    a.fail[0] = 0;
    a.output[0] = 0;
    count_ = 0;
    used_ = 0;
    linked_ = false;
}

}  // namespace veltrap
