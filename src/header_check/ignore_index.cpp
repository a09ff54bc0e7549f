#include "header_check/ignore_index.h"

#include <algorithm>
#include <cstring>

#include "text/text.h"

namespace veltrap {

bool IgnoreIndex::add(const char* line, std::size_t length) {
    if (length == 0) return true;  // an empty line names nothing
    if (count_ == kMaxLines || kTextSize - used_ < length) return false;
    unsigned char* text = text_ + used_;
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<unsigned char>(ascii_lower(line[i]));
    heads_[count_] = big_endian_word(text, length);
    places_[count_] = static_cast<std::uint32_t>(used_ << 9 | length);
    ++count_;
    used_ += length;
    return true;
}

bool IgnoreIndex::fill(IgnorePieces& pieces, bool fresh) {
    count_ = 0;
    used_ = 0;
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

bool IgnoreIndex::names_by_scan(const unsigned char* lowered, std::size_t length) const {
    const std::uint64_t head = big_endian_word(lowered, length);
    for (std::size_t i = 0; i < count_; ++i) {
        const std::size_t shorter = std::min(length_of(places_[i]), length);
        // The first eight bytes, as far as the shorter goes, decide most lines at once.
        const std::uint64_t mask = shorter >= 8 ? ~std::uint64_t{0} : ~(~std::uint64_t{0} >> (8 * shorter));
        if (((heads_[i] ^ head) & mask) != 0) continue;
        if (shorter <= 8 || bytes_equal(text_ + offset_of(places_[i]) + 8, lowered + 8, shorter - 8))
            return true;
    }
    return false;
}

void IgnoreIndex::answer(const char* const* addresses, bool* answers, std::size_t count) const {
    if (count_ == 0) return;
    for (std::size_t q = 0; q < count; ++q) {
        if (answers[q]) continue;
        // No line is longer than 256 characters, so the address's first 256 decide.
        unsigned char lowered[kIgnoreLineSize];
        std::size_t length = 0;
        for (const char* a = addresses[q]; length < kIgnoreLineSize - 1 && a[length] != '\0'; ++length)
            lowered[length] = static_cast<unsigned char>(ascii_lower(a[length]));
        answers[q] = names_by_scan(lowered, length);
    }
}

void IgnoreIndex::note(IgnoreQuestions& questions) const {
    for (std::size_t i = 0; i < count_; ++i)
        questions.note_line(text_ + offset_of(places_[i]), length_of(places_[i]), heads_[i]);
}

}  // namespace veltrap
