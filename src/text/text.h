// Character and string helpers shared by the scanner and the header check.
#ifndef VELTRAP_TEXT_H
#define VELTRAP_TEXT_H

namespace veltrap {

// Lower-cases the ASCII letters A to Z; every other byte stays as it is.
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True for the ASCII atext characters of an internet address: letters, digits
// and ! # $ % & ' * + - / = ? ^ _ ` { | } ~. False for every other byte,
// including all bytes from 0x80 up.
bool is_atext(char c);

// Compares two strings ASCII case-insensitively as far as the shorter one goes:
// -1 or 1 at the first differing pair, 0 when either string ends first without
// a difference. A string and any prefix of it compare equal, and the empty
// string equals every string; callers rely on that prefix rule.
int strcmp_nocase(const char* a, const char* b);

}  // namespace veltrap

#endif
