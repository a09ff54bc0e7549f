// The questions of one round asked of the ignore list, sorted once: their
// lower-cased first twelve bytes as a key, so that each line of the list
// finds the questions it names by one search among them, however many
// parts the list is read in. The storage is fixed.
#ifndef VELTRAP_IGNORE_QUESTIONS_H
#define VELTRAP_IGNORE_QUESTIONS_H

#include <cstddef>
#include <cstdint>

namespace veltrap {

// The first eight bytes at text, big-endian, of the length bytes there, zero
// beyond them: where two such words differ, they are in their texts' byte order.
inline std::uint64_t big_endian_word(const unsigned char* text, std::size_t length) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 8; ++i) word = word << 8 | (i < length ? text[i] : 0u);
    return word;
}

class IgnoreQuestions {
public:
    static constexpr std::size_t kMaxQuestions = 32768;

    // Takes the count addresses (at most kMaxQuestions), which stay in
    // place until finish, and forgets the lines noted before.
    void start(const char* const* addresses, std::size_t count);

    // Notes the line (lower-cased, 1 to 256 bytes; head its first eight,
    // big-endian, zero beyond its end): which questions it is a prefix of,
    // and which are prefixes of it.
    void note_line(const unsigned char* line, std::size_t length, std::uint64_t head);

    // Sets answers[i] for each question that a noted line agrees with,
    // ASCII-case-insensitively as far as the shorter of the two goes.
    void finish(bool* answers) const;

private:
    // The question's first twelve bytes, lower-cased, big-endian, zero
    // beyond its end; where two keys differ, they are in byte order.
    struct Entry {
        std::uint64_t high;
        std::uint32_t low;
        std::uint32_t ref;  // the question's number << 9 | its length, at most 256
    };
    static std::size_t length_of(const Entry& e) { return e.ref & 511u; }
    const char* text_of(const Entry& e) const { return addresses_[e.ref >> 9]; }
    int compare(const Entry& e, std::uint64_t high, std::uint32_t low, const unsigned char* text,
                std::size_t length) const;
    std::size_t shared(const Entry& e, const unsigned char* text, std::size_t length) const;

    const char* const* addresses_ = nullptr;
    std::size_t count_ = 0;
    Entry entries_[kMaxQuestions];  // in byte order, a prefix first
    // By sorted place: the bytes each question shares with the one before;
    // the shortest noted line that is a prefix of it and has no question
    // before it in order (0: none); one more than the most bytes a noted
    // line shares with it that sorts right after it (0: none).
    std::uint16_t sharedBefore_[kMaxQuestions];
    std::uint16_t prefixLine_[kMaxQuestions];
    std::uint16_t lineAfter_[kMaxQuestions];
};

}  // namespace veltrap

#endif
