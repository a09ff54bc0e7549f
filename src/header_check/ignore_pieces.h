// The ignore list's pieces, read in binary as the text stream would give them.
#ifndef VELTRAP_IGNORE_PIECES_H
#define VELTRAP_IGNORE_PIECES_H

#include <cstddef>
#include <cstdio>

namespace veltrap {

// Room for one piece of a line: 256 characters (the line break counting as
// one) and a NUL. A longer line comes in several pieces, each a line of its own.
constexpr std::size_t kIgnoreLineSize = 257;

// The pieces of an ignore list as the text stream gives them (each CR LF one
// line break, a Ctrl-Z its end, pieces of at most 256 characters with their
// line break, a NUL inside ending a piece's string), read from an unbuffered
// binary stream in blocks into a buffer of the caller's.
class IgnorePieces {
public:
    // Starts at the beginning of list, which stands at its beginning.
    void start(std::FILE* list, char* buffer, std::size_t size) {
        *this = IgnorePieces();
        list_ = list;
        buffer_ = buffer;
        size_ = size;
    }

    // The next piece, without its trailing line break; false at the end.
    bool next(const char*& text, std::size_t& length);

private:
    bool next_byte(char& c);
    const char* piece_done(std::size_t& length);

    std::FILE* list_ = nullptr;
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::size_t got_ = 0, at_ = 0;  // the block in buffer_, and the next byte of it
    bool carriageReturn_ = false;   // a CR waiting for the byte after it
    bool ended_ = false;            // at a Ctrl-Z or the end of the file
    char piece_[kIgnoreLineSize];
    std::size_t held_ = 0;
};

}  // namespace veltrap

#endif
