/*
 * Gathers characters into one member buffer, so the text that next hands out holds only until next
 * is called again.
 */
#include "header_check/ignore_pieces.h"

namespace veltrap {

const char* IgnorePieces::piece_done(std::size_t& length) {
    piece_[held_] = '\0';
    held_ = 0;
    length = 0;
    while (piece_[length] != '\0') ++length;  // a NUL inside ends the piece's string
    if (length > 0 && piece_[length - 1] == '\n') --length;
    return piece_;
}

bool IgnorePieces::next(const char*& text, std::size_t& length) {
    for (int c; (c = text_.get()) != EOF;) {
        piece_[held_++] = static_cast<char>(c);
        // A line of exactly 256 characters fills a piece, and its break then comes alone as an
        // empty one.
        if (c == '\n' || held_ == kIgnoreLineSize - 1) {
            text = piece_done(length);
            return true;
        }
    }
    if (held_ == 0) return false;
    text = piece_done(length);
    return true;
}

}  // namespace veltrap
