// The ignore list held in memory for one check: its lines lower-cased and
// sorted, so that asking whether a line agrees with an address as far as the
// shorter of the two goes (strcmp_nocase) costs a binary search instead of a
// read of the whole file. The storage is fixed; a list that does not fit is
// not indexed.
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

    // Reads every line of list, a text stream at its beginning, with
    // read_ignore_line, leaving out the lines that are empty. False when the
    // lines do not fit; the index is then not to be asked.
    bool load(std::FILE* list);

    // True when some line agrees with address, ASCII letters compared without
    // regard to case, as far as the shorter of the two goes: the line is a
    // prefix of the address or the address a prefix of the line.
    bool names(const char* address) const;

private:
    struct Line {
        std::uint32_t offset;  // into text_
        std::uint32_t length;
        std::int32_t parent;  // the longest line that is a prefix of this one, or -1
    };
    struct Text {
        const unsigned char* bytes;
        std::size_t length;
    };
    Text text_of(std::size_t line) const { return {text_ + lines_[line].offset, lines_[line].length}; }
    void sort_and_link();

    std::size_t count_ = 0;
    Line lines_[kMaxLines];
    unsigned char text_[kTextSize];
};

// The module's one index, reloaded by every check that needs it: the plug-in
// checks one message at a time.
IgnoreIndex& ignore_index();

}  // namespace veltrap

#endif
