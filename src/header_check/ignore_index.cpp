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

bool IgnoreIndex::add(const char* line, std::size_t length) {
    if (length == 0) return true;  // an empty line names nothing
    if (count_ == kMaxLines || kTextSize - used_ < length) return false;
    unsigned char* text = text_ + used_;
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<unsigned char>(ascii_lower(line[i]));
    lines_[count_++] = {head_of(text, length), static_cast<std::uint32_t>(used_), static_cast<std::uint32_t>(length)};
    used_ += length;
    return true;
}

bool IgnoreIndex::load(std::FILE* list, char* buffer, std::size_t size) {
    count_ = 0;
    used_ = 0;
    // The pieces of fgets on the text stream: at most 256 characters, up to
    // and with a line break; a NUL inside ends the piece's string.
    char piece[kIgnoreLineSize];
    std::size_t held = 0;
    auto piece_done = [&] {
        piece[held] = '\0';
        held = 0;
        std::size_t length = std::strlen(piece);
        if (length > 0 && piece[length - 1] == '\n') --length;
        return add(piece, length);
    };
    auto take = [&](char c) {
        piece[held++] = c;
        return (c != '\n' && held < kIgnoreLineSize - 1) || piece_done();
    };
    bool carriageReturn = false;  // a CR waiting for the byte after it, perhaps in the next block
    bool ended = false;           // at a Ctrl-Z
    for (std::size_t got; !ended && (got = std::fread(buffer, 1, size, list)) > 0;) {
        for (std::size_t i = 0; i < got && !ended; ++i) {
            const char c = buffer[i];
            if (carriageReturn) {
                carriageReturn = false;
                if (c == '\n') {
                    if (!take('\n')) return false;
                    continue;
                }
                if (!take('\r')) return false;
            }
            if (c == '\x1a')
                ended = true;
            else if (c == '\r')
                carriageReturn = true;
            else if (!take(c))
                return false;
        }
    }
    if (carriageReturn && !take('\r')) return false;
    return held == 0 || piece_done();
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
