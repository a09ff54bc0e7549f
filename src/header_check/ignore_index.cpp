#include "header_check/ignore_index.h"

#include <algorithm>
#include <cstring>

#include "text/text.h"

namespace veltrap {

namespace {

// The first eight bytes at text, big-endian, of the length bytes there, zero beyond them.
std::uint64_t big_endian_word(const unsigned char* text, std::size_t length) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 8; ++i) word = word << 8 | (i < length ? text[i] : 0u);
    return word;
}

// Few questions are answered faster by a pass over the lines than by sorting them first.
constexpr std::size_t kQuestionsBeforeSorting = 16;

}  // namespace

bool IgnoreIndex::add(const char* line, std::size_t length) {
    if (length == 0) return true;  // an empty line names nothing
    if (count_ == kMaxLines || kTextSize - used_ < length) return false;
    unsigned char* text = text_ + used_;
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<unsigned char>(ascii_lower(line[i]));
    lines_[count_++] = {key_of(text, length), static_cast<std::uint32_t>(used_), static_cast<std::uint32_t>(length)};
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

IgnoreIndex::Key IgnoreIndex::key_of(const unsigned char* text, std::size_t length) {
    return {big_endian_word(text, length), length > 8 ? big_endian_word(text + 8, length - 8) : 0};
}

// The line against text (whose key is key) in byte order, a prefix first.
int IgnoreIndex::compare(const Line& line, const Key& key, const unsigned char* text, std::size_t length) const {
    if (line.key != key) return line.key < key ? -1 : 1;
    // The same first sixteen bytes, as far as the shorter goes.
    const std::size_t shorter = std::min<std::size_t>(line.length, length);
    if (shorter > 16) {
        const int c = std::memcmp(text_ + line.offset + 16, text + 16, shorter - 16);
        if (c != 0) return c;
    }
    return line.length < length ? -1 : line.length > length ? 1 : 0;
}

// The lines in byte order; then for each, the shortest line that is a prefix
// of it. The lines that are prefixes of a line come right before it, each
// of the next, so a stack of them is all it takes.
void IgnoreIndex::sort_lines() {
    std::sort(lines_, lines_ + count_, [&](const Line& a, const Line& b) {
        return compare(a, b.key, text_ + b.offset, b.length) < 0;
    });
    std::uint32_t stack[kIgnoreLineSize];
    std::size_t depth = 0;
    for (std::size_t k = 0; k < count_; ++k) {
        const Line& line = lines_[k];
        while (depth > 0) {
            const Line& top = lines_[stack[depth - 1]];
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
    const Key key = key_of(lowered, length);
    for (std::size_t i = 0; i < count_; ++i) {
        const Line& line = lines_[i];
        const std::size_t shorter = std::min<std::size_t>(line.length, length);
        // The first eight bytes, as far as the shorter goes, decide most lines at once.
        const std::uint64_t mask = shorter >= 8 ? ~std::uint64_t{0} : ~(~std::uint64_t{0} >> (8 * shorter));
        if (((line.key.high ^ key.high) & mask) != 0) continue;
        if (shorter <= 8 || std::memcmp(text_ + line.offset + 8, lowered + 8, shorter - 8) == 0) return true;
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
    const Key key = key_of(lowered, length);
    const Line* first = std::lower_bound(lines_, lines_ + count_, 0u, [&](const Line& line, unsigned) {
        return compare(line, key, lowered, length) < 0;
    });
    const std::size_t k = static_cast<std::size_t>(first - lines_);
    if (k < count_) {
        const Line& line = lines_[k];
        if (line.length >= length && std::memcmp(text_ + line.offset, lowered, length) == 0) return true;
    }
    if (k == 0) return false;
    const Line& before = lines_[k - 1];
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
