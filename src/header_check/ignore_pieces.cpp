#include "header_check/ignore_pieces.h"

#include <cstring>

namespace veltrap {

bool IgnorePieces::next_byte(char& c) {
    if (at_ == got_) {
        if (ended_) return false;
        got_ = std::fread(buffer_, 1, size_, list_);
        at_ = 0;
        if (got_ == 0) {
            ended_ = true;
            return false;
        }
    }
    c = buffer_[at_++];
    return true;
}

const char* IgnorePieces::piece_done(std::size_t& length) {
    piece_[held_] = '\0';
    held_ = 0;
    length = std::strlen(piece_);
    if (length > 0 && piece_[length - 1] == '\n') --length;
    return piece_;
}

bool IgnorePieces::next(const char*& text, std::size_t& length) {
    char c;
    while (!ended_ || at_ < got_ || carriageReturn_) {
        if (!next_byte(c)) {
            if (carriageReturn_) {  // a CR at the very end stays
                carriageReturn_ = false;
                piece_[held_++] = '\r';
            }
            break;
        }
        if (carriageReturn_) {
            carriageReturn_ = false;
            if (c != '\n') {
                piece_[held_++] = '\r';
                if (held_ == kIgnoreLineSize - 1) {
                    --at_;  // the byte after the CR starts the next piece
                    text = piece_done(length);
                    return true;
                }
            }
        }
        if (c == '\x1a') {
            ended_ = true;
            at_ = got_;
            break;
        }
        if (c == '\r') {
            carriageReturn_ = true;
            continue;
        }
        piece_[held_++] = c;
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
