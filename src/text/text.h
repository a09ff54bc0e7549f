// Character and string helpers shared by the scanner and the header check.
#ifndef VELTRAP_TEXT_H
#define VELTRAP_TEXT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace veltrap {

// Lower-cases the ASCII letters A to Z; every other byte stays as it is.
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether a and b are the same bytes but for the case of ASCII letters.
constexpr bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

namespace text_detail {
struct AtextTable {
    bool byte[256] = {};
    constexpr AtextTable() {
        for (int c = 'A'; c <= 'Z'; ++c) byte[c] = byte[c - 'A' + 'a'] = true;
        for (int c = '0'; c <= '9'; ++c) byte[c] = true;
        for (const char c : "!#$%&'*+-/=?^_`{|}~") byte[static_cast<unsigned char>(c)] = true;
        byte[0] = false;  // the string's NUL
    }
};
inline constexpr AtextTable kAtext{};
}  // namespace text_detail

// True for the ASCII atext characters of an internet address: letters, digits
// and ! # $ % & ' * + - / = ? ^ _ ` { | } ~. False for every other byte,
// including all bytes from 0x80 up.
constexpr bool is_atext(char c) { return text_detail::kAtext.byte[static_cast<unsigned char>(c)]; }

// Whether the n bytes at a and at b are the same: eight at a time, inline,
// where the C runtime's memcmp would be a call that may go a byte at a time.
inline bool bytes_equal(const void* a, const void* b, std::size_t n) {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t u, v;
        std::memcpy(&u, x + i, 8);
        std::memcpy(&v, y + i, 8);
        if (u != v) return false;
    }
    for (; i < n; ++i)
        if (x[i] != y[i]) return false;
    return true;
}

// Compares two strings ASCII case-insensitively as far as the shorter one goes:
// -1 or 1 at the first differing pair, 0 when either string ends first without
// a difference. A string and any prefix of it compare equal, and the empty
// string equals every string; callers rely on that prefix rule.
int strcmp_nocase(const char* a, const char* b);

}  // namespace veltrap

#endif
