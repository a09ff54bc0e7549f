// The ignore list's pieces, read in binary as the text stream would give them.
#ifndef VELTRAP_IGNORE_PIECES_H
#define VELTRAP_IGNORE_PIECES_H

#include <cstddef>
#include <cstdio>

#include "platform/text_mode.h"

namespace veltrap {

// Room for one piece of a line: 256 characters (the line break counting as
// one) and a NUL. A longer line comes in several pieces, each a line of its own.
constexpr std::size_t kIgnoreLineSize = 257;

// The pieces of an ignore list as the text stream gives them (read by
// TextModeReader: each CR LF one line break, a Ctrl-Z its end), pieces of
// at most 256 characters with their line break, a NUL inside ending a
// piece's string; read from an unbuffered binary stream in blocks into a
// buffer of the caller's.
class IgnorePieces {
public:
    // Starts at the beginning of list, which stands at its beginning.
    void start(std::FILE* list, char* buffer, std::size_t size) {
        text_ = TextModeReader(list, buffer, size);
        held_ = 0;
    }

    // The next piece, without its trailing line break; false at the end.
    bool next(const char*& text, std::size_t& length);

private:
    const char* piece_done(std::size_t& length);

    TextModeReader text_;
    char piece_[kIgnoreLineSize];
    std::size_t held_ = 0;
};

}  // namespace veltrap

#endif
