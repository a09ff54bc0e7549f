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
    TextModeReader reader(list, buffer, size);
    char piece[kIgnoreLineSize];
    std::size_t length = 0;
    while (read_ignore_line(reader, piece, length))
        if (!add(piece, length)) return false;
    return true;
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
