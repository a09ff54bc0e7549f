// The ignore list held in memory for one check: its lines read once and
// lower-cased, so that asking whether a line agrees with an address as far
// as the shorter of the two goes (strcmp_nocase) costs a pass over memory
// instead of a read of the whole file. The storage is fixed; a list that
// does not fit is not held.
#ifndef VELTRAP_IGNORE_INDEX_H
#define VELTRAP_IGNORE_INDEX_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace veltrap {

class IgnoreIndex {
public:
    static constexpr std::size_t kMaxLines = 8192;
    static constexpr std::size_t kTextSize = 256 * 1024;

    // Reads every line of list, an unbuffered binary stream at its beginning,
    // in blocks of size bytes into buffer, in text mode (text_mode.h), in
    // the pieces that read_ignore_line gives, leaving out the lines that are
    // empty. False when
    // the lines do not fit; the index is then not to be asked.
    bool load(std::FILE* list, char* buffer, std::size_t size);

    // True when some line agrees with address, ASCII letters compared without
    // regard to case, as far as the shorter of the two goes: the line is a
    // prefix of the address or the address a prefix of the line.
    bool names(const char* address) const;

private:
    struct Line {
        std::uint32_t head;    // the first four bytes, big-endian, zero beyond the end
        std::uint32_t offset;  // into text_
        std::uint32_t length;
    };

    // Adds one line as read_ignore_line gives it; false when it does not fit.
    bool add(const char* line, std::size_t length);

    std::size_t count_ = 0;
    std::size_t used_ = 0;  // bytes of text_ in use
    Line lines_[kMaxLines];
    unsigned char text_[kTextSize];
};

}  // namespace veltrap

#endif
