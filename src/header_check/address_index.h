// The storage of a message's address index (message_addresses.h): byte
// classes, the bit filters of run starts, and one round of the records that
// may be named, with the automaton that finds all of them in one pass over a
// value. Fixed sizes, so that a check allocates nothing.
#ifndef VELTRAP_ADDRESS_INDEX_H
#define VELTRAP_ADDRESS_INDEX_H

#include <cstddef>
#include <cstdint>

#include "address_db/address_db.h"
#include "text/little_endian.h"

namespace veltrap {

constexpr unsigned char kRunByte = 1;  // atext or "."
constexpr unsigned kQuickBitsLog2 = 16;

inline std::uint32_t quick_bit(std::uint32_t firstFour) { return (firstFour * 0x9E3779B1u) >> (32 - kQuickBitsLog2); }

namespace address_index {

constexpr unsigned char kRun = kRunByte;

constexpr std::size_t kPrefixLength = 8;  // bytes of a run start in the filter
constexpr unsigned kFilterBitsLog2 = 17;
// One round: the records held until the headers are walked for them.
constexpr std::size_t kMaxCandidates = std::size_t{1} << 15;
constexpr std::size_t kArenaSize = std::size_t{3} << 19;  // 1.5 MB of record bytes
// The round's automaton: a trie of its addresses, a node for each distinct
// prefix, the root node 0.
constexpr std::size_t kMaxNodes = std::size_t{1} << 17;
constexpr std::size_t kEdgeSlots = 2 * kMaxNodes;  // at most half full
constexpr std::uint32_t kNone = 0;                 // no node but the root; no candidate

inline std::uint32_t rotate_left(std::uint32_t v, unsigned n) { return v << n | v >> (32 - n); }

inline std::uint32_t mix(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

// The first eight bytes of a text, zero beyond its end, as two words.
inline std::uint32_t prefix_key(std::uint32_t low, std::uint32_t high) {
    return mix(low * 0x9E3779B1u ^ rotate_left(high * 0x85EBCA77u, 15));
}

// A record held in the round: its bytes in the arena, its address as the
// check compares it (the stored bytes up to the first NUL), and what the walk
// of the headers found.
struct Candidate {
    std::uint32_t at;         // where its record lies in the arena
    std::uint32_t same;       // the first candidate of the round with the same address (itself when first)
    std::uint32_t lastValue;  // 1 + the index of the value whose first occurrence was judged last
    std::uint16_t length;     // the address's bytes up to the first NUL
    std::uint32_t hash;       // plain: the hash of the whole address as a token
    std::uint32_t domainHash;  // plain: the text hash of the part after the "@"
    std::uint8_t at_sign;     // plain: where its "@" is
    bool plain;               // of the plain shape and a token of the message: judged at its "@"s
    bool named;
};

// The round's addresses as an Aho-Corasick automaton. A node stands for a
// prefix of some address; its fail node for the longest proper suffix of that
// prefix that is a node too, its output node for the longest such suffix that
// is a whole address. The edges are a hash table keyed by node and byte.
struct Automaton {
    std::uint32_t nodeCount;
    std::uint32_t rootChild[256];        // the edges from the root, at once
    std::uint32_t parent[kMaxNodes];
    std::uint8_t byte[kMaxNodes];        // of the edge from the parent
    std::uint8_t depth[kMaxNodes];       // the prefix's length, up to 255
    std::uint32_t candidate[kMaxNodes];  // 1 + the candidate whose address ends here, or kNone
    std::uint32_t fail[kMaxNodes];
    std::uint32_t output[kMaxNodes];
    std::uint32_t edgeSlot[kMaxNodes];   // where the edge into the node lies in the table
    std::uint32_t firstChild[kMaxNodes];  // the node's first child, kNone when it has none
    std::uint8_t firstByte[kMaxNodes];    // and the byte to it: most nodes have one child
    std::uint32_t order[kMaxNodes];      // the nodes by depth, to work out fail nodes
    std::uint32_t edgeKey[kEdgeSlots];   // 1 + (node << 8 | byte); 0 a free slot
    std::uint32_t edgeChild[kEdgeSlots];

    static std::uint32_t key_of(std::uint32_t node, unsigned char c) { return (node << 8 | c) + 1; }
    static std::uint32_t slot_of(std::uint32_t key) { return mix(key) & (kEdgeSlots - 1); }

    // The child of node by c, or kNone.
    std::uint32_t child(std::uint32_t node, unsigned char c) const {
        if (node == 0) return rootChild[c];
        if (firstChild[node] == kNone) return kNone;
        if (firstByte[node] == c) return firstChild[node];
        const std::uint32_t key = key_of(node, c);
        for (std::uint32_t i = slot_of(key); edgeKey[i] != 0; i = (i + 1) & (kEdgeSlots - 1))
            if (edgeKey[i] == key) return edgeChild[i];
        return kNone;
    }

    // The node after node on byte c, following fail nodes.
    std::uint32_t step(std::uint32_t node, unsigned char c) const {
        for (;;) {
            const std::uint32_t next = child(node, c);
            if (next != kNone || node == 0) return next;
            node = fail[node];
        }
    }
};

// The whole-address tokens of a message: at every "@" of a value, the run of
// address bytes right before it and the one right after, so that an address
// of the plain shape (address bytes with one "@" between them) is named
// only where it is such a token. The distinct tokens are held in a table
// that points into the values.
constexpr std::size_t kTokenSlots = std::size_t{1} << 17;  // at most half full
constexpr std::size_t kMaxTokens = kTokenSlots / 2;
constexpr std::size_t kFirstTokenSlots = std::size_t{1} << 10;  // the table doubles as tokens come
constexpr unsigned kTokenFilterBitsLog2 = 17;
constexpr std::size_t kMaxTokenPart = 255;  // longer runs name no stored address whole

struct Token {
    const unsigned char* at;  // the "@"
    std::uint32_t hash;
    std::uint32_t lastValue;   // 1 + the index of the last value it was met in
    std::uint8_t left, right;  // the runs' lengths
};
struct TokenSlot {
    std::uint32_t hash;
    std::uint32_t token;  // 1 + its index in the tokens; 0: a free slot
};

// An "@" of a value with a run before and after it, the first in its value
// with those runs: where the round's addresses of the plain shape are judged.
// A later "@" with the same runs holds only what occurred at the first.
constexpr std::size_t kMaxSites = std::size_t{1} << 16;
struct Site {
    const unsigned char* at;
    std::uint32_t valueNumber;  // 1 + the index of its value
    std::uint32_t leftHash;     // the text hash of the run before, when it is no longer than kMaxTokenPart
    std::uint16_t left, right;  // the runs' lengths, counted up to kMaxTokenPart + 1
};

struct MessageTokens {
    bool usable;  // false when the message holds more distinct tokens or sites than the tables
    std::size_t longestLeft, longestRight;  // the longest runs before and after an "@"
    std::uint32_t count;
    std::uint32_t slotMask;  // the table's size less one
    Token tokens[kMaxTokens];
    TokenSlot slots[kTokenSlots];  // free between checks
    // Of the tokens' hashes, asked before the table; empty between checks.
    std::uint32_t filter[(std::size_t{1} << kTokenFilterBitsLog2) / 32];
    std::uint32_t siteCount;
    Site sites[kMaxSites];
    std::uint32_t power[kMaxTokenPart + 1];  // of the text hash's base
};

// The round's addresses of the plain shape that are tokens of the message:
// by the whole address and by the part after the "@", each a table of 1 + a
// candidate's index, keyed by text hashes; and the lengths of their parts.
constexpr std::size_t kPlainSlots = 2 * kMaxCandidates;  // at most half full
constexpr unsigned kPlainFilterBitsLog2 = 18;  // a bit filter of the keys, in cache, asked first
struct PlainTable {
    std::uint32_t slot[kPlainSlots];
    std::uint32_t used[kMaxCandidates];
    std::uint32_t count;
    std::uint32_t filter[(std::size_t{1} << kPlainFilterBitsLog2) / 32];

    static std::uint32_t filter_bit(std::uint32_t key) { return key >> (32 - kPlainFilterBitsLog2); }
    void add_to_filter(std::uint32_t key) {
        filter[filter_bit(key) / 32] |= std::uint32_t{1} << (filter_bit(key) % 32);
    }
    bool may_hold(std::uint32_t key) const {
        return (filter[filter_bit(key) / 32] & std::uint32_t{1} << (filter_bit(key) % 32)) != 0;
    }
};
struct PlainRound {
    PlainTable whole, domain;
    bool localLength[kMaxTokenPart + 1];
    bool domainLength[kMaxTokenPart + 1];
    std::size_t longestLocal, longestDomain;
};

// The fixed storage of one message's index: no allocation on the host's path.
// The check storage pool (check_storage.h) holds one for each check that runs at once.
struct AddressIndex {
    unsigned char byteClass[256];
    std::uint32_t quick[(std::size_t{1} << kQuickBitsLog2) / 32];
    // The first eight bytes at run starts; apart, the first one to seven,
    // which only the few shorter addresses ask, so that a long message
    // leaves the first filter sparse.
    std::uint32_t filter[(std::size_t{1} << kFilterBitsLog2) / 32];
    std::uint32_t shortFilter[(std::size_t{1} << kFilterBitsLog2) / 32];
    // The round. The automaton is empty between rounds: a round clears the edges it took.
    Candidate candidates[kMaxCandidates];
    std::uint32_t pending[kMaxCandidates];  // the named candidates of a judged round, in order
    const char* questions[kMaxCandidates];  // and their addresses, for the ignore list
    bool answers[kMaxCandidates];
    unsigned char arena[kArenaSize];
    Automaton automaton;
    MessageTokens tokens;
    PlainRound plain;

    bool in_run(unsigned char c) const { return (byteClass[c] & kRun) != 0; }

    // The first length bytes of a text (eight at most), as two words.
    void add_prefix(std::uint32_t low, std::uint32_t high, std::size_t length) {
        std::uint32_t* const bits = length == kPrefixLength ? filter : shortFilter;
        const std::uint32_t bit = prefix_key(low, high) >> (32 - kFilterBitsLog2);
        bits[bit / 32] |= std::uint32_t{1} << (bit % 32);
    }
    bool has_prefix(std::uint32_t low, std::uint32_t high, std::size_t length) const {
        const std::uint32_t* const bits = length == kPrefixLength ? filter : shortFilter;
        const std::uint32_t bit = prefix_key(low, high) >> (32 - kFilterBitsLog2);
        return (bits[bit / 32] & std::uint32_t{1} << (bit % 32)) != 0;
    }

    // A run start of a value: its first four bytes, and its first one to eight.
    void add_run_start(const unsigned char* start) {
        std::uint32_t low = 0, high = 0;
        for (std::size_t k = 0; k < kPrefixLength && start[k] != 0; ++k) {
            const std::uint32_t b = start[k];
            if (k < 4)
                low |= b << (8 * k);
            else
                high |= b << (8 * (k - 4));
            add_prefix(low, high, k + 1);
            if (k == 3) {
                const std::uint32_t bit = quick_bit(low);
                quick[bit / 32] |= std::uint32_t{1} << (bit % 32);
            }
        }
    }

    const unsigned char* text_of(const Candidate& c) const { return arena + c.at + 1; }
};

}  // namespace address_index

using address_index::AddressIndex;

}  // namespace veltrap

#endif
