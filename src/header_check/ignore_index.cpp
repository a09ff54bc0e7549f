#include "ignore_index.h"

#include <algorithm>
#include <cstring>

#include "ignore_list.h"

namespace veltrap {

namespace {

constexpr unsigned char ascii_lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Byte-wise order of lower-cased texts; a prefix sorts before what extends it.
int compare(const unsigned char* a, std::size_t aLength, const unsigned char* b, std::size_t bLength) {
    const int c = std::memcmp(a, b, std::min(aLength, bLength));
    if (c != 0) return c;
    return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

bool is_prefix(const unsigned char* p, std::size_t pLength, const unsigned char* s, std::size_t sLength) {
    return pLength <= sLength && std::memcmp(p, s, pLength) == 0;
}

IgnoreIndex gIgnoreIndex;

}  // namespace

IgnoreIndex& ignore_index() { return gIgnoreIndex; }

bool IgnoreIndex::load(std::FILE* list) {
    count_ = 0;
    std::size_t used = 0;
    char line[kIgnoreLineSize];
    std::size_t length = 0;
    while (read_ignore_line(list, line, length)) {
        if (length == 0) continue;  // an empty line names nothing
        if (count_ == kMaxLines || kTextSize - used < length) return false;
        for (std::size_t i = 0; i < length; ++i) text_[used + i] = ascii_lower(static_cast<unsigned char>(line[i]));
        lines_[count_++] = {static_cast<std::uint32_t>(used), static_cast<std::uint32_t>(length), -1};
        used += length;
    }
    sort_and_link();
    return true;
}

void IgnoreIndex::sort_and_link() {
    std::sort(lines_, lines_ + count_, [this](const Line& a, const Line& b) {
        return compare(text_ + a.offset, a.length, text_ + b.offset, b.length) < 0;
    });
    // In sorted order the lines that are prefixes of a line form a chain
    // starting at its predecessor or one of the predecessor's prefixes.
    for (std::size_t i = 0; i < count_; ++i) {
        const Text line = text_of(i);
        std::int32_t candidate = static_cast<std::int32_t>(i) - 1;
        while (candidate >= 0) {
            const Text c = text_of(static_cast<std::size_t>(candidate));
            if (is_prefix(c.bytes, c.length, line.bytes, line.length)) break;
            candidate = lines_[candidate].parent;
        }
        lines_[i].parent = candidate;
    }
}

bool IgnoreIndex::names(const char* address) const {
    // No line is longer than 256 characters, so the address's first 256 decide.
    unsigned char lowered[kIgnoreLineSize];
    std::size_t length = 0;
    for (; length < kIgnoreLineSize - 1 && address[length] != '\0'; ++length)
        lowered[length] = ascii_lower(static_cast<unsigned char>(address[length]));

    // The first line not below the address: the address is a prefix of some
    // line exactly when it is a prefix of this one.
    std::size_t low = 0, high = count_;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const Text m = text_of(middle);
        if (compare(m.bytes, m.length, lowered, length) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    if (low < count_) {
        const Text next = text_of(low);
        if (is_prefix(lowered, length, next.bytes, next.length)) return true;
    }
    // Every line that is a prefix of the address is the last line below it
    // or on that line's chain of prefixes.
    for (std::int32_t i = static_cast<std::int32_t>(low) - 1; i >= 0; i = lines_[i].parent) {
        const Text line = text_of(static_cast<std::size_t>(i));
        if (is_prefix(line.bytes, line.length, lowered, length)) return true;
    }
    return false;
}

}  // namespace veltrap
