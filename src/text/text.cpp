/*
 * Classifies address characters and compares strings by ASCII rules alone, whatever the locale.
 */
#include "text/text.h"

namespace veltrap {

bool is_atext(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-':
        case '/': case '=': case '?': case '^': case '_': case '`': case '{': case '|': case '}':
        case '~':
            return true;
        default:
            return false;
    }
}

int strcmp_nocase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        // Compared as unsigned bytes, so that 0x80 and up sort after the ASCII letters also where
        // char is signed.
        const int diff = static_cast<unsigned char>(ascii_lower(*a)) - static_cast<unsigned char>(ascii_lower(*b));
        if (diff != 0) return diff < 0 ? -1 : 1;
    }
    return 0;
}

}  // namespace veltrap
