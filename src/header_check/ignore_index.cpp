#include "header_check/ignore_index.h"

#include <algorithm>
#include <cstring>

#include "header_check/ignore_list.h"
#include "text/text.h"

namespace veltrap {

namespace {

std::uint32_t head_of(const unsigned char* text, std::size_t length) {
    std::uint32_t head = 0;
    for (std::size_t i = 0; i < 4; ++i) head = head << 8 | (i < length ? text[i] : 0u);
    return head;
}

}  // namespace

bool IgnoreIndex::add(const char* piece, std::size_t size) {
    // As a string the piece ends at its first NUL, and then loses a trailing line break.
    const void* nul = std::memchr(piece, '\0', size);
    std::size_t length = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - piece) : size;
    if (nul == nullptr && length > 0 && piece[length - 1] == '\n') --length;
    if (length == 0) return true;  // an empty line names nothing
    if (count_ == kMaxLines || kTextSize - used_ < length) return false;
    unsigned char* text = text_ + used_;
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<unsigned char>(ascii_lower(piece[i]));
    lines_[count_++] = {head_of(text, length), static_cast<std::uint32_t>(used_), static_cast<std::uint32_t>(length)};
    used_ += length;
    return true;
}

bool IgnoreIndex::load(std::FILE* list) {
    count_ = 0;
    used_ = 0;
    // The text stream is read in blocks and cut into the pieces that fgets with
    // kIgnoreLineSize bytes gives: up to and including a line break, or 256
    // characters. The stream itself does the text-mode reading (CR LF, Ctrl-Z),
    // exactly as for fgets.
    char piece[kIgnoreLineSize];
    std::size_t pieceSize = 0;
    std::size_t got;
    while ((got = std::fread(block_, 1, sizeof block_, list)) > 0) {
        for (std::size_t i = 0; i < got; ++i) {
            piece[pieceSize++] = block_[i];
            if (block_[i] == '\n' || pieceSize == kIgnoreLineSize - 1) {
                if (!add(piece, pieceSize)) return false;
                pieceSize = 0;
            }
        }
    }
    return add(piece, pieceSize);
}

bool IgnoreIndex::names(const char* address) const {
    // No line is longer than 256 characters, so the address's first 256 decide.
    unsigned char lowered[kIgnoreLineSize];
    std::size_t length = 0;
    for (; length < kIgnoreLineSize - 1 && address[length] != '\0'; ++length)
        lowered[length] = static_cast<unsigned char>(ascii_lower(address[length]));
    const std::uint32_t head = head_of(lowered, length);

    for (std::size_t i = 0; i < count_; ++i) {
        const Line& line = lines_[i];
        const std::size_t shorter = std::min<std::size_t>(line.length, length);
        // The first four bytes, as far as the shorter goes, decide most lines at once.
        const std::uint32_t mask = shorter >= 4 ? ~0u : ~(~0u >> (8 * shorter));
        if (((line.head ^ head) & mask) != 0) continue;
        if (shorter <= 4 || std::memcmp(text_ + line.offset + 4, lowered + 4, shorter - 4) == 0) return true;
    }
    return false;
}

}  // namespace veltrap
