// The ignore list held in memory for one check: its lines read once and
// lower-cased, so that asking whether a line agrees with an address as far
// as the shorter of the two goes (strcmp_nocase) costs a lookup instead of a
// read of the whole file. The storage is fixed; a list that does not fit is
// held in parts, one after another, each asked in turn.
#ifndef VELTRAP_IGNORE_INDEX_H
#define VELTRAP_IGNORE_INDEX_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "header_check/ignore_pieces.h"

namespace veltrap {

class IgnoreIndex {
public:
    static constexpr std::size_t kMaxLines = 32768;
    static constexpr std::size_t kTextSize = 1024 * 1024;

    // Holds the next lines of pieces, leaving out the lines that are empty,
    // as many as fit. True when the list ended within them; else a line that
    // did not fit is kept for the next fill, unless fresh (pieces started
    // anew) drops it.
    bool fill(IgnorePieces& pieces, bool fresh);

    // For each of the count addresses: sets answers[i] when some line held
    // agrees with it, ASCII letters compared without regard to case, as far
    // as the shorter of the two goes: the line is a prefix of the address or
    // the address a prefix of the line. Leaves the other answers as they are.
    void answer(const char* const* addresses, bool* answers, std::size_t count);

private:
    // Sixteen bytes, big-endian, zero beyond the text's end: where two keys
    // differ, they are in their texts' byte order.
    struct Key {
        std::uint64_t high, low;
        bool operator!=(const Key& other) const { return high != other.high || low != other.low; }
        bool operator<(const Key& other) const { return high != other.high ? high < other.high : low < other.low; }
    };
    struct Line {
        Key key;               // of the first sixteen bytes
        std::uint32_t offset;  // into text_
        std::uint32_t length;
    };

    static Key key_of(const unsigned char* text, std::size_t length);
    bool add(const char* line, std::size_t length);
    bool names_by_scan(const unsigned char* lowered, std::size_t length) const;
    bool names_by_order(const unsigned char* lowered, std::size_t length) const;
    void sort_lines();
    int compare(const Line& line, const Key& key, const unsigned char* text, std::size_t length) const;

    std::size_t count_ = 0;
    std::size_t used_ = 0;  // bytes of text_ in use
    bool sorted_ = false;
    bool pending_ = false;  // a line that did not fit waits in pendingText_
    char pendingText_[kIgnoreLineSize];
    std::size_t pendingLength_ = 0;
    Line lines_[kMaxLines];              // in byte order, once sorted
    std::uint16_t shortest_[kMaxLines];  // once sorted: the length of the shortest line that is a prefix of each
    unsigned char text_[kTextSize];
};

}  // namespace veltrap

#endif
