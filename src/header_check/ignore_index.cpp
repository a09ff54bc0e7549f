#include "header_check/ignore_index.h"

#include <algorithm>
#include <cstring>

#include "text/text.h"

namespace veltrap {

namespace {

std::uint32_t head_of(const unsigned char* text, std::size_t length) {
    std::uint32_t head = 0;
    for (std::size_t i = 0; i < 4; ++i) head = head << 8 | (i < length ? text[i] : 0u);
    return head;
}

// Few questions are answered faster by a pass over the lines than by sorting them first.
constexpr std::size_t kQuestionsBeforeSorting = 16;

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

bool IgnoreIndex::fill(IgnorePieces& pieces, bool fresh) {
    count_ = 0;
    used_ = 0;
    sorted_ = false;
    if (fresh) pending_ = false;
    if (pending_) {
        pending_ = false;
        add(pendingText_, pendingLength_);
    }
    const char* text;
    std::size_t length;
    while (pieces.next(text, length)) {
        if (!add(text, length)) {
            std::memcpy(pendingText_, text, length);
            pendingLength_ = length;
            pending_ = true;
            return false;
        }
    }
    return true;
}

int IgnoreIndex::compare(const Line& line, const unsigned char* text, std::size_t length) const {
    const std::size_t shorter = std::min<std::size_t>(line.length, length);
    const int c = std::memcmp(text_ + line.offset, text, shorter);
    if (c != 0) return c;
    return line.length < length ? -1 : line.length > length ? 1 : 0;
}

// The lines in byte order; then for each, the shortest line that is a prefix
// of it. The lines that are prefixes of a line come right before it, each
// of the next, so a stack of them is all it takes.
void IgnoreIndex::sort_lines() {
    for (std::size_t i = 0; i < count_; ++i) order_[i] = static_cast<std::uint32_t>(i);
    std::sort(order_, order_ + count_, [&](std::uint32_t a, std::uint32_t b) {
        return compare(lines_[a], text_ + lines_[b].offset, lines_[b].length) < 0;
    });
    std::uint32_t stack[kIgnoreLineSize];
    std::size_t depth = 0;
    for (std::size_t k = 0; k < count_; ++k) {
        const Line& line = lines_[order_[k]];
        while (depth > 0) {
            const Line& top = lines_[order_[stack[depth - 1]]];
            if (top.length <= line.length && std::memcmp(text_ + top.offset, text_ + line.offset, top.length) == 0)
                break;
            --depth;
        }
        shortest_[k] = depth > 0 ? shortest_[stack[depth - 1]] : static_cast<std::uint16_t>(line.length);
        if (depth < kIgnoreLineSize) stack[depth++] = static_cast<std::uint32_t>(k);
    }
    sorted_ = true;
}

bool IgnoreIndex::names_by_scan(const unsigned char* lowered, std::size_t length) const {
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

// A line that the address begins with, or one that begins with the address.
// The first line not before the address in byte order begins with it when
// any does. Every line the address begins with is a prefix of the last line
// not after it (a longer one would lie between the two), so that one decides:
// it names the address when its shortest prefix line lies within the bytes
// it shares with the address.
bool IgnoreIndex::names_by_order(const unsigned char* lowered, std::size_t length) const {
    const std::uint32_t* first = std::lower_bound(order_, order_ + count_, 0u, [&](std::uint32_t i, std::uint32_t) {
        return compare(lines_[i], lowered, length) < 0;
    });
    const std::size_t k = static_cast<std::size_t>(first - order_);
    if (k < count_) {
        const Line& line = lines_[order_[k]];
        if (line.length >= length && std::memcmp(text_ + line.offset, lowered, length) == 0) return true;
    }
    if (k == 0) return false;
    const Line& before = lines_[order_[k - 1]];
    const std::size_t shorter = std::min<std::size_t>(before.length, length);
    std::size_t shared = 0;
    while (shared < shorter && text_[before.offset + shared] == lowered[shared]) ++shared;
    return shortest_[k - 1] <= shared;
}

void IgnoreIndex::answer(const char* const* addresses, bool* answers, std::size_t count) {
    if (count_ == 0) return;
    if (!sorted_ && count > kQuestionsBeforeSorting) sort_lines();
    for (std::size_t q = 0; q < count; ++q) {
        if (answers[q]) continue;
        // No line is longer than 256 characters, so the address's first 256 decide.
        unsigned char lowered[kIgnoreLineSize];
        std::size_t length = 0;
        for (const char* a = addresses[q]; length < kIgnoreLineSize - 1 && a[length] != '\0'; ++length)
            lowered[length] = static_cast<unsigned char>(ascii_lower(a[length]));
        answers[q] = sorted_ ? names_by_order(lowered, length) : names_by_scan(lowered, length);
    }
}

}  // namespace veltrap
