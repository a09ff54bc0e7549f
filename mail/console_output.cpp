/*
 * Turns untrusted bytes into terminal text in one pass, either keeping ASCII alone or also keeping
 * well-formed UTF-8 characters, with the rest written as hex escapes.
 */
#include "console_output.h"

namespace mail {

namespace {

void put_escaped(std::string& out, unsigned char c) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

// The length of the UTF-8 sequence at the start of bytes that encodes a
// character from U+00A0 on (no C1 control, no overlong form, no surrogate);
// 0 when there is none.
std::size_t printable_utf8_at(std::string_view bytes) {
    const unsigned char lead = static_cast<unsigned char>(bytes[0]);
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    // A sequence cut off by the end of the text counts as none, so the loop below stays within
    // bytes.
    if (length == 0 || bytes.size() < length) return 0;
    // The mask keeps the lead's payload bits, 0x0F for length 3: E2 82 AC gives 2, then 0x82, then
    // 0x20AC.
    std::uint32_t cp = lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (c & 0x3F);
    }
    // Indexed by length: 0xA0 shuts out the C1 controls C2 80 to C2 9F, and the others reject
    // overlong forms.
    const std::uint32_t least[] = {0, 0, 0xA0, 0x800, 0x10000};
    if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string printable(std::string_view bytes) {
    std::string out;
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F) out += ch;
        else put_escaped(out, c);
    }
    return out;
}

std::string printable_text(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += bytes[i++];
            continue;
        }
        const std::size_t length = c >= 0x80 ? printable_utf8_at(bytes.substr(i)) : 0;
        if (length == 0) {
            put_escaped(out, c);
            // Moves on by one byte only, so a character after a stray lead survives: E2 41 becomes
            // \xe2A.
            ++i;
            continue;
        }
        out.append(bytes.substr(i, length));
        i += length;
    }
    return out;
}

}  // namespace mail
