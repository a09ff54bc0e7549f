#include "header_check/ignore_questions.h"

#include <algorithm>
#include <cstring>

#include "header_check/ignore_pieces.h"
#include "text/text.h"

namespace veltrap {

namespace {

constexpr std::size_t kKeyBytes = 12;

unsigned char lower(char c) { return static_cast<unsigned char>(ascii_lower(c)); }

constexpr std::uint64_t kOnes = 0x0101010101010101u;

std::uint64_t word_at(const void* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// Eight bytes, the ASCII letters A to Z lower-cased, all at once: a byte
// below 0x80 whose low seven bits lie from "A" to "Z" gains 0x20.
constexpr std::uint64_t lowered(std::uint64_t word) {
    const std::uint64_t seven = word & (0x7f * kOnes);
    const std::uint64_t fromA = seven + (0x80 - 'A') * kOnes;
    const std::uint64_t pastZ = seven + (0x80 - 'Z' - 1) * kOnes;
    return word | ((fromA & ~pastZ & ~word & (0x80 * kOnes)) >> 2);
}

// lowered is ascii_lower for every byte in every place, whatever its neighbours.
constexpr bool lowered_is_ascii_lower() {
    for (unsigned place = 0; place < 8; ++place)
        for (unsigned c = 0; c < 256; ++c)
            for (const unsigned other : {0x00u, 0x41u, 0x7Fu, 0xFFu}) {
                std::uint64_t word = other * kOnes;
                word &= ~(std::uint64_t{0xFF} << (8 * place));
                word |= std::uint64_t{c} << (8 * place);
                const std::uint64_t got = lowered(word) >> (8 * place) & 0xFF;
                if (got != static_cast<unsigned char>(ascii_lower(static_cast<char>(c)))) return false;
            }
    return true;
}
static_assert(lowered_is_ascii_lower(), "eight bytes lower-cased at once as ascii_lower lower-cases one");

std::uint64_t lower_word(const char* p) { return lowered(word_at(p)); }

// The first place from from on, below end, where a lower-cased differs from
// b: lower-cased already, or an address lower-cased too. Eight bytes at a
// time while they agree, then byte by byte.
std::size_t mismatch(const char* a, const unsigned char* b, std::size_t from, std::size_t end) {
    std::size_t i = from;
    while (i + 8 <= end && lower_word(a + i) == word_at(b + i)) i += 8;
    while (i < end && lower(a[i]) == b[i]) ++i;
    return i;
}
std::size_t mismatch(const char* a, const char* b, std::size_t from, std::size_t end) {
    std::size_t i = from;
    while (i + 8 <= end && lower_word(a + i) == lower_word(b + i)) i += 8;
    while (i < end && lower(a[i]) == lower(b[i])) ++i;
    return i;
}

// The bytes two words share from their first (most significant) byte.
std::size_t shared_bytes(std::uint64_t a, std::uint64_t b, std::size_t bytes) {
    std::size_t n = 0;
    while (n < bytes && (a >> (8 * (bytes - 1 - n)) & 0xffu) == (b >> (8 * (bytes - 1 - n)) & 0xffu)) ++n;
    return n;
}

}  // namespace

void IgnoreQuestions::start(const char* const* addresses, std::size_t count) {
    addresses_ = addresses;
    count_ = count;
    for (std::size_t q = 0; q < count; ++q) {
        // No line is longer than 256 characters, so the address's first 256 decide.
        const char* a = addresses[q];
        std::size_t length = 0;
        while (length < kIgnoreLineSize - 1 && a[length] != '\0') ++length;
        // The key in registers, a byte at a time, zero past the address's end.
        std::uint64_t high = 0;
        std::uint32_t low = 0;
        for (std::size_t i = 0; i < 8; ++i) high = high << 8 | (i < length ? lower(a[i]) : 0u);
        for (std::size_t i = 8; i < kKeyBytes; ++i) low = low << 8 | (i < length ? lower(a[i]) : 0u);
        entries_[q] = {high, low, static_cast<std::uint32_t>(q << 9 | length)};
    }
    std::sort(entries_, entries_ + count, [&](const Entry& a, const Entry& b) {
        if (a.high != b.high) return a.high < b.high;
        if (a.low != b.low) return a.low < b.low;
        const std::size_t la = length_of(a), lb = length_of(b), shorter = std::min(la, lb);
        const char* ta = text_of(a);
        const char* tb = text_of(b);
        const std::size_t i = mismatch(ta, tb, std::min(kKeyBytes, shorter), shorter);
        return i < shorter ? lower(ta[i]) < lower(tb[i]) : la < lb;
    });
    for (std::size_t k = 0; k < count; ++k) {
        std::size_t same = 0;
        if (k > 0) {
            const Entry& a = entries_[k - 1];
            const Entry& b = entries_[k];
            const std::size_t shorter = std::min(length_of(a), length_of(b));
            same = std::min(shorter, a.high != b.high ? shared_bytes(a.high, b.high, 8)
                                     : a.low != b.low ? 8 + shared_bytes(a.low, b.low, 4)
                                                      : kKeyBytes);
            if (same == kKeyBytes) same = mismatch(text_of(a), text_of(b), same, shorter);
        }
        sharedBefore_[k] = static_cast<std::uint16_t>(same);
        prefixLine_[k] = 0;
        lineAfter_[k] = 0;
    }
}

// The question against text (whose key is high, low) in byte order, a prefix first.
int IgnoreQuestions::compare(const Entry& e, std::uint64_t high, std::uint32_t low, const unsigned char* text,
                             std::size_t length) const {
    if (e.high != high) return e.high < high ? -1 : 1;
    if (e.low != low) return e.low < low ? -1 : 1;
    const std::size_t own = length_of(e), shorter = std::min(own, length);
    const char* t = text_of(e);
    const std::size_t i = mismatch(t, text, std::min(kKeyBytes, shorter), shorter);
    if (i < shorter) return lower(t[i]) < text[i] ? -1 : 1;
    return own < length ? -1 : own > length ? 1 : 0;
}

std::size_t IgnoreQuestions::shared(const Entry& e, const unsigned char* text, std::size_t length) const {
    return mismatch(text_of(e), text, 0, std::min(length_of(e), length));
}

// The first question not before the line begins with it when any does; the
// questions that begin with it follow that one. Every question that is a
// prefix of the line is a prefix of the question right before it (which
// lies between the two), no longer than the bytes that one shares with it.
void IgnoreQuestions::note_line(const unsigned char* line, std::size_t length, std::uint64_t head) {
    const std::uint32_t low = length > 8 ? static_cast<std::uint32_t>(big_endian_word(line + 8, length - 8) >> 32) : 0;
    const Entry* first = std::lower_bound(entries_, entries_ + count_, 0u, [&](const Entry& e, unsigned) {
        return compare(e, head, low, line, length) < 0;
    });
    const std::size_t k = static_cast<std::size_t>(first - entries_);
    if (k < count_ && shared(*first, line, length) == length &&
        (prefixLine_[k] == 0 || length < prefixLine_[k]))
        prefixLine_[k] = static_cast<std::uint16_t>(length);
    if (k > 0) {
        const std::uint16_t after = static_cast<std::uint16_t>(shared(entries_[k - 1], line, length) + 1);
        if (after > lineAfter_[k - 1]) lineAfter_[k - 1] = after;
    }
}

// Upward, the shortest line still a prefix of each question (a line that is
// a prefix of one question and not of the next is a prefix of no later
// one); downward, the most bytes a line right after shares with each, cut
// to the bytes the questions between share.
void IgnoreQuestions::finish(bool* answers) const {
    std::size_t line = 0;
    for (std::size_t k = 0; k < count_; ++k) {
        if (line > sharedBefore_[k]) line = 0;
        if (prefixLine_[k] != 0 && (line == 0 || prefixLine_[k] < line)) line = prefixLine_[k];
        if (line != 0) answers[entries_[k].ref >> 9] = true;
    }
    std::size_t after = 0;
    for (std::size_t k = count_; k-- > 0;) {
        if (k + 1 < count_) after = std::min<std::size_t>(after, sharedBefore_[k + 1] + 1u);
        after = std::max<std::size_t>(after, lineAfter_[k]);
        if (length_of(entries_[k]) < after) answers[entries_[k].ref >> 9] = true;
    }
}

}  // namespace veltrap
