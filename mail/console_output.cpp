/*
 * Turns arbitrary bytes into plain ASCII text, with hex escapes.
 */
#include "console_output.h"

namespace mail {

std::string printable(std::string_view bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char ch : bytes) {
        // Unsigned, so that 0xE9 shifts to 14 and gives \xe9 instead of a negative index.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F) {
            out += ch;
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

}  // namespace mail
