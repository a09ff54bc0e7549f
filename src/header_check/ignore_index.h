// The ignore list held in memory for one check: its lines read once and
// lower-cased, so that asking whether a line agrees with an address as far
// as the shorter of the two goes (strcmp_nocase) costs a lookup instead of a
// read of the whole file. The storage is fixed; a list that does not fit is
// held in parts, one after another, each asked in turn.
#ifndef VELTRAP_IGNORE_INDEX_H
#define VELTRAP_IGNORE_INDEX_H

#include <cstddef>
#include <cstdint>

#include "header_check/ignore_pieces.h"
#include "header_check/ignore_questions.h"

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

    bool empty() const { return count_ == 0; }

    // For each of the count addresses: sets answers[i] when some line held
    // agrees with it, ASCII letters compared without regard to case, as far
    // as the shorter of the two goes: the line is a prefix of the address or
    // the address a prefix of the line. Leaves the other answers as they are.
    // One pass over the lines for each question: for a few questions.
    void answer(const char* const* addresses, bool* answers, std::size_t count) const;

    // The same for many questions: notes each line held in questions.
    void note(IgnoreQuestions& questions) const;

private:
    // Where a line's text lies in text_: its offset << 9 | its length.
    static std::size_t offset_of(std::uint32_t place) { return place >> 9; }
    static std::size_t length_of(std::uint32_t place) { return place & 511u; }
    bool add(const char* line, std::size_t length);
    bool names_by_scan(const unsigned char* lowered, std::size_t length) const;

    std::size_t count_ = 0;
    std::size_t used_ = 0;  // bytes of text_ in use
    bool pending_ = false;  // a line that did not fit waits in pendingText_
    char pendingText_[kIgnoreLineSize];
    std::size_t pendingLength_ = 0;
    std::uint64_t heads_[kMaxLines];   // each line's first eight bytes (big_endian_word)
    std::uint32_t places_[kMaxLines];
    unsigned char text_[kTextSize];
};

}  // namespace veltrap

#endif
