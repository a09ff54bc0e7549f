#include "header_check/message_addresses.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "address_db/address_db.h"
#include "header_check/address_index.h"
#include "header_check/address_match.h"
#include "header_check/header_fields.h"
#include "text/text.h"

namespace veltrap {

namespace {

using namespace address_index;

constexpr std::uint32_t kTextBase = 0x01000193u;

// The text hash of n bytes: the polynomial of base kTextBase, first byte
// highest, modulo 2^32. Four bytes a step, the same sum as one at a time.
std::uint32_t text_hash(const unsigned char* text, std::size_t n) {
    constexpr std::uint32_t b1 = kTextBase, b2 = b1 * b1, b3 = b2 * b1, b4 = b2 * b2;
    std::uint32_t h = 0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        h = h * b4 + (text[i] * b3 + text[i + 1] * b2) + (text[i + 2] * b1 + text[i + 3]);
    for (; i < n; ++i) h = h * b1 + text[i];
    return h;
}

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
    std::memset(index.shortFilter, 0, sizeof index.shortFilter);
    MessageTokens& t = index.tokens;
    t.usable = true;
    t.count = 0;
    t.slotMask = kFirstTokenSlots - 1;
    t.longestLeft = 0;
    t.longestRight = 0;
    t.siteCount = 0;
    t.power[0] = 1;
    for (std::size_t k = 1; k <= kMaxTokenPart; ++k) t.power[k] = t.power[k - 1] * kTextBase;
    std::uint32_t valueNumber = 0;
    for_each_value(fields_, [&](const unsigned char* value) { index_value(value, ++valueNumber); });
    clear_round();
}

bool MessageAddresses::may_name_by_eight(RecordView record) const {
    const AddressIndex& index = index_;
    const std::size_t length = record.length();
    const unsigned char* address = record.address();
    if (length == 0 || !index.in_run(address[0])) return true;  // no run start to find it by
    // The eight bytes after the length byte lie inside the record, whose NUL
    // and four fields follow the address, which holds no NUL.
    std::uint32_t low = load_u32(address);
    std::uint32_t high = load_u32(address + 4);
    if (length < 4) {
        low &= (std::uint32_t{1} << (8 * length)) - 1;
        high = 0;
    } else if (length < 8) {
        high &= length == 4 ? 0 : (std::uint32_t{1} << (8 * (length - 4))) - 1;
    }
    return index.has_prefix(low, high, length < kPrefixLength ? length : kPrefixLength);
}

namespace {

std::uint32_t token_hash(std::uint32_t leftHash, std::size_t left, std::uint32_t rightHash, std::size_t right) {
    return mix(leftHash * 0x85EBCA77u ^ rotate_left(rightHash, 16) ^ static_cast<std::uint32_t>(left << 8 | right));
}

// A part before or after an "@", by its text hash and length.
std::uint32_t part_key(std::uint32_t hash, std::size_t length) {
    return mix(hash ^ static_cast<std::uint32_t>(length) * 0x9E3779B1u);
}

}  // namespace

// An address of the plain shape, L@D with L and D runs of address bytes,
// occurs in a value only around an "@" whose run before ends with L and
// whose run after begins with D, and it occurs there whole only when the two
// runs are L and D: when L@D is that "@"'s token. So an address that is no
// token is not named, and one that is a token is judged at the "@"s alone;
// where no run before an "@" is longer than L and none after one longer than
// D, every occurrence is whole, and a token is named.
MessageAddresses::TokenAnswer MessageAddresses::ask_tokens(const RecordView& record, PlainParts& parts) {
    const MessageTokens& t = index_.tokens;
    if (!t.usable) return TokenAnswer::other;
    // A learnable address holds address bytes and at most one "@".
    const unsigned char* address = record.address();
    const std::size_t length = record.length();
    std::size_t at = 0;
    while (at < length && address[at] != '@') ++at;
    if (at == 0 || at + 1 >= length) return TokenAnswer::other;
    const std::uint32_t localHash = text_hash(address, at);
    const std::uint32_t domainHash = text_hash(address + at + 1, length - at - 1);
    const std::size_t right = length - at - 1;
    parts = {token_hash(localHash, at, domainHash, right), domainHash, at};
    if (find_token(address, at, right, parts.hash) == UINT32_MAX) return TokenAnswer::unnamed;
    return at >= t.longestLeft && right >= t.longestRight ? TokenAnswer::named : TokenAnswer::plain;
}

// One pass over value: the run starts into the filters, and the token of
// every "@" that a run ends right before and another begins right after,
// worked out where that second run ends, with the sites of the value.
void MessageAddresses::index_value(const unsigned char* value, std::uint32_t valueNumber) {
    AddressIndex& index = index_;
    MessageTokens& t = index.tokens;
    const unsigned char* run = nullptr;     // where the run at p began, null outside a run
    const unsigned char* leftAt = nullptr;  // the "@" right before run, when a run ended at it
    const unsigned char* left = nullptr;    // where the run before leftAt began
    std::uint32_t leftHash = 0;
    Token last{nullptr, 0, 0, 0, 0};
    for (const unsigned char* p = value;; ++p) {
        const unsigned char c = *p;
        if (index.in_run(c)) {
            if (run == nullptr) {
                run = p;
                index.add_run_start(p);
            }
            continue;
        }
        if (run == nullptr) {
            leftAt = nullptr;  // an "@" with no run before it has no token
        } else {
            const std::size_t length = static_cast<std::size_t>(p - run);
            const bool token = leftAt != nullptr && leftAt + 1 == run;
            const bool part = token || c == '@';  // the run is a part of some token
            const std::uint32_t hash = part && length <= kMaxTokenPart ? text_hash(run, length) : 0;
            if (token) {
                const std::size_t leftLength = static_cast<std::size_t>(leftAt - left);
                if (leftLength > t.longestLeft) t.longestLeft = leftLength;
                if (length > t.longestRight) t.longestRight = length;
                if (!t.usable) {
                    // the automaton judges every address
                } else if (leftLength > kMaxTokenPart || length > kMaxTokenPart) {
                    add_site(leftAt, valueNumber, leftLength, leftHash, length);  // no token, but a place to look
                } else {
                    const std::uint32_t tokenHash = token_hash(leftHash, leftLength, hash, length);
                    // The same token as the one before adds nothing.
                    if (!(last.at != nullptr && last.hash == tokenHash && last.left == leftLength &&
                          last.right == length && bytes_equal(last.at - leftLength, left, leftLength + 1 + length))) {
                        last = {leftAt, tokenHash, 0, static_cast<std::uint8_t>(leftLength),
                                static_cast<std::uint8_t>(length)};
                        const std::uint32_t i = add_token(leftAt, leftLength, length, tokenHash);
                        if (t.usable && t.tokens[i].lastValue != valueNumber) {
                            t.tokens[i].lastValue = valueNumber;
                            add_site(leftAt, valueNumber, leftLength, leftHash, length);
                        }
                    }
                }
            }
            if (c == '@') {
                left = run;
                leftAt = p;
                leftHash = hash;
            } else {
                leftAt = nullptr;
            }
            run = nullptr;
        }
        if (c == 0) return;
    }
}

// The index of the token, added when it is new.
std::uint32_t MessageAddresses::add_token(const unsigned char* at, std::size_t left, std::size_t right,
                                          std::uint32_t hash) {
    MessageTokens& t = index_.tokens;
    const std::uint32_t found = find_token(at - left, left, right, hash);
    if (found != UINT32_MAX) return found;
    if (t.count == kMaxTokens) {
        t.usable = false;  // too many distinct tokens: the automaton judges every address
        return 0;
    }
    t.tokens[t.count] = {at, hash, 0, static_cast<std::uint8_t>(left), static_cast<std::uint8_t>(right)};
    put_token(t.count++);
    const std::uint32_t bit = hash >> (32 - kTokenFilterBitsLog2);
    t.filter[bit / 32] |= std::uint32_t{1} << (bit % 32);
    if (2 * t.count > t.slotMask + 1 && t.slotMask + 1 < kTokenSlots) {
        // Twice the room, the tokens put again.
        std::memset(t.slots, 0, (t.slotMask + 1) * sizeof t.slots[0]);
        t.slotMask = 2 * t.slotMask + 1;
        for (std::uint32_t k = 0; k < t.count; ++k) put_token(k);
    }
    return t.count - 1;
}

void MessageAddresses::put_token(std::uint32_t k) {
    MessageTokens& t = index_.tokens;
    std::uint32_t i = t.tokens[k].hash & t.slotMask;
    while (t.slots[i].token != 0) i = (i + 1) & t.slotMask;
    t.slots[i] = {t.tokens[k].hash, k + 1};
}

// The index of the token whose bytes from its run before to the end of its
// run after are text's, or UINT32_MAX.
std::uint32_t MessageAddresses::find_token(const unsigned char* text, std::size_t left, std::size_t right,
                                           std::uint32_t hash) const {
    const MessageTokens& t = index_.tokens;
    const std::uint32_t bit = hash >> (32 - kTokenFilterBitsLog2);
    if ((t.filter[bit / 32] & std::uint32_t{1} << (bit % 32)) == 0) return UINT32_MAX;
    for (std::uint32_t i = hash & t.slotMask; t.slots[i].token != 0; i = (i + 1) & t.slotMask) {
        if (t.slots[i].hash != hash) continue;
        const Token& token = t.tokens[t.slots[i].token - 1];
        if (token.left == left && token.right == right &&
            bytes_equal(token.at - left, text, left + 1 + right))
            return t.slots[i].token - 1;
    }
    return UINT32_MAX;
}

void MessageAddresses::add_site(const unsigned char* at, std::uint32_t valueNumber, std::size_t left,
                                std::uint32_t leftHash, std::size_t right) {
    MessageTokens& t = index_.tokens;
    if (t.siteCount == kMaxSites) {
        t.usable = false;  // too many places to look: the automaton judges every address
        return;
    }
    const auto counted = [](std::size_t run) {
        return static_cast<std::uint16_t>(run <= kMaxTokenPart ? run : kMaxTokenPart + 1);
    };
    t.sites[t.siteCount++] = {at, valueNumber, leftHash, counted(left), counted(right)};
}

// Adds the round's candidate i, of the plain shape, to the round's tables.
void MessageAddresses::add_plain(std::uint32_t i) {
    AddressIndex& index = index_;
    PlainRound& round = index.plain;
    Candidate& c = index.candidates[i];
    const unsigned char* text = index.text_of(c);
    const std::size_t at = c.at_sign, length = c.length;
    auto insert = [&](PlainTable& table, std::uint32_t key, auto same) {
        std::uint32_t slot = key & (kPlainSlots - 1);
        for (; table.slot[slot] != 0; slot = (slot + 1) & (kPlainSlots - 1))
            if (same(index.candidates[table.slot[slot] - 1])) return table.slot[slot] - 1;
        table.slot[slot] = i + 1;
        table.used[table.count++] = slot;
        table.add_to_filter(key);
        return i;
    };
    c.same = insert(round.whole, c.hash, [&](const Candidate& o) {
        return o.hash == c.hash && o.length == length && bytes_equal(index.text_of(o), text, length);
    });
    const std::size_t right = length - at - 1;
    insert(round.domain, part_key(c.domainHash, right), [&](const Candidate& o) {
        return o.domainHash == c.domainHash && o.length - o.at_sign - 1u == right &&
               bytes_equal(index.text_of(o) + o.at_sign + 1, text + at + 1, right);
    });
    round.localLength[at] = true;
    round.domainLength[right] = true;
    if (at > round.longestLocal) round.longestLocal = at;
    if (right > round.longestDomain) round.longestDomain = right;
    ++plainCount_;
}

// The candidate in table whose part or address same tells, or UINT32_MAX.
template <typename Same>
std::uint32_t MessageAddresses::find_plain(const PlainTable& table, std::uint32_t key, Same same) const {
    if (!table.may_hold(key)) return UINT32_MAX;
    for (std::uint32_t slot = key & (kPlainSlots - 1); table.slot[slot] != 0; slot = (slot + 1) & (kPlainSlots - 1))
        if (same(index_.candidates[table.slot[slot] - 1])) return table.slot[slot] - 1;
    return UINT32_MAX;
}

// The round's addresses of the plain shape, judged at a site: those that
// occur there are the pairs of a part that the run before ends with and one
// of the round's parts after an "@" that the run after begins with. The
// first occurrence of each in the value decides; it is whole when the two
// parts are the whole runs. For one part after the "@", the parts before
// are met from the longest down, and the first address already judged in
// this value ends them: each shorter one occurred wherever it did.
void MessageAddresses::walk_plain(const Site& site) {
    AddressIndex& index = index_;
    const PlainRound& round = index.plain;
    const std::uint32_t* power = index.tokens.power;
    struct Part {
        std::uint32_t hash;
        std::size_t length;
    };
    Part domains[kMaxTokenPart];
    const unsigned char* p = site.at;
    std::size_t domainCount = 0;
    std::uint32_t h = 0;
    for (std::size_t k = 1; k <= site.right && k <= round.longestDomain; ++k) {
        h = h * kTextBase + p[k];
        if (!round.domainLength[k]) continue;
        const unsigned char* part = p + 1;
        if (find_plain(round.domain, part_key(h, k), [&](const Candidate& o) {
                return o.domainHash == h && o.length - o.at_sign - 1u == k &&
                       bytes_equal(index.text_of(o) + o.at_sign + 1, part, k);
            }) != UINT32_MAX)
            domains[domainCount++] = {h, k};
    }
    if (domainCount == 0) return;
    // The text hash of the last k bytes before the "@" is the sum of
    // p[-j] * power[j - 1] for j up to k: for the longest k, the run's own
    // hash less its first bytes, or the sum itself, whichever is shorter;
    // then one subtraction a step down.
    const std::size_t longest = site.left < round.longestLocal ? site.left : round.longestLocal;
    const auto byte_term = [&](std::size_t j) { return p[-static_cast<std::ptrdiff_t>(j)] * power[j - 1]; };
    std::uint32_t longestHash = 0;
    if (site.left <= kMaxTokenPart && site.left - longest < longest) {
        longestHash = site.leftHash;
        for (std::size_t j = site.left; j > longest; --j) longestHash -= byte_term(j);
    } else {
        for (std::size_t j = 1; j <= longest; ++j) longestHash += byte_term(j);
    }
    for (std::size_t d = domainCount; d-- > 0;) {
        h = longestHash;
        for (std::size_t k = longest; k > 0; h -= byte_term(k), --k) {
            if (!round.localLength[k]) continue;
            const std::size_t length = k + 1 + domains[d].length;
            const unsigned char* start = p - k;
            const std::uint32_t hash = token_hash(h, k, domains[d].hash, domains[d].length);
            const std::uint32_t i = find_plain(round.whole, hash, [&](const Candidate& o) {
                return o.hash == hash && o.length == length && bytes_equal(index.text_of(o), start, length);
            });
            if (i == UINT32_MAX) continue;
            Candidate& c = index.candidates[i];
            if (c.lastValue == site.valueNumber) break;
            c.lastValue = site.valueNumber;
            if (k == site.left && domains[d].length == site.right) c.named = true;
        }
    }
}

void MessageAddresses::clear_plain() {
    PlainRound& round = index_.plain;
    for (PlainTable* table : {&round.whole, &round.domain}) {
        if (table->count > 0) std::memset(table->filter, 0, sizeof table->filter);
        for (std::uint32_t k = 0; k < table->count; ++k) table->slot[table->used[k]] = 0;
        table->count = 0;
    }
    std::memset(round.localLength, 0, sizeof round.localLength);
    std::memset(round.domainLength, 0, sizeof round.domainLength);
    round.longestLocal = 0;
    round.longestDomain = 0;
    plainCount_ = 0;
}

void MessageAddresses::clear_tokens() {
    MessageTokens& t = index_.tokens;
    std::memset(t.slots, 0, (t.slotMask + 1) * sizeof t.slots[0]);
    std::memset(t.filter, 0, sizeof t.filter);
    t.slotMask = kFirstTokenSlots - 1;
    t.count = 0;
}

bool MessageAddresses::has_room(const RecordView& record, bool plain) const {
    // An address in the automaton adds at most one node for each of its bytes.
    return count_ < kMaxCandidates && used_ + record.length() + kRecordFixedSize <= kArenaSize &&
           (plain || index_.automaton.nodeCount + record.length() <= kMaxNodes);
}

void MessageAddresses::add(const RecordView& view, const PlainParts* plain, bool named) {
    AddressIndex& index = index_;
    Candidate& c = index.candidates[count_];
    c.at = static_cast<std::uint32_t>(used_);
    std::memcpy(index.arena + used_, view.bytes(), view.length() + kRecordFixedSize);
    used_ += view.length() + kRecordFixedSize;
    const std::size_t length = view.length();  // the walk hands out no address with a NUL in it
    c.length = static_cast<std::uint16_t>(length);
    c.same = count_;
    c.lastValue = 0;
    c.named = named;
    c.plain = plain != nullptr;
    if (named) {
        // decided by the tokens
    } else if (plain != nullptr) {
        c.hash = plain->hash;
        c.domainHash = plain->domainHash;
        c.at_sign = static_cast<std::uint8_t>(plain->at);
        add_plain(count_);
    } else {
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
        a.firstChild[made] = kNone;
        if (node != 0 && a.firstChild[node] == kNone) {
            a.firstChild[node] = made;
            a.firstByte[node] = text[i];
        }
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

bool MessageAddresses::named(std::uint32_t i) const { return index_.candidates[index_.candidates[i].same].named; }

void MessageAddresses::walk_values_for_round() {
    const bool automaton = index_.automaton.nodeCount > 1;
    if (!automaton && plainCount_ == 0) return;
    if (automaton && !linked_) link_fail_nodes();
    if (automaton) {
        std::uint32_t valueNumber = 0;
        for_each_value(fields_, [&](const unsigned char* value) { walk_value(value, ++valueNumber); });
    }
    if (plainCount_ > 0) {
        const MessageTokens& t = index_.tokens;
        for (std::uint32_t k = 0; k < t.siteCount; ++k) walk_plain(t.sites[k]);
    }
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
    clear_plain();
    count_ = 0;
    used_ = 0;
    linked_ = false;
}

}  // namespace veltrap
