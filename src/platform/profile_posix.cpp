/*
 * Looks up one setting in an INI file held wholly in memory. The text is walked line by line, and
 * a flag carries from each section header to the lines below it. The first key that matches inside
 * the wanted section ends the search, so later duplicates are not seen.
 */
#include "platform/profile.h"

#include <cstddef>
#include <cstdio>

#include "text/text.h"

namespace veltrap {

namespace {

std::string trimmed(const std::string& s) {
    // CR counts as blank because the file is read in binary mode: a line ending in CR LF still
    // carries its CR after the split at the line feed.
    const std::size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

bool same_name(const std::string& a, const std::string& b) { return equal_nocase(a, b); }

bool read_text(const std::string& path, std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char block[4096];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) text.append(block, got);
    const bool read = std::ferror(file) == 0;
    std::fclose(file);
    return read;
}

}  // namespace

bool read_setting(const std::string& path, const std::string& section, const std::string& key, std::string& value) {
    std::string text;
    if (!read_text(path, text)) return false;
    bool inSection = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line[0] == '[') {
            const std::size_t close = line.find(']');
            // With "[ Main ]" close is 7, so the 6 characters between the brackets are taken and
            // trimmed to "Main". A header without a closing bracket matches no section.
            inSection = close != std::string::npos && same_name(trimmed(line.substr(1, close - 1)), section);
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inSection || equals == std::string::npos || !same_name(trimmed(line.substr(0, equals)), key)) continue;
        value = trimmed(line.substr(equals + 1));
        // Two characters are needed, or a lone quote would pair with itself. Blanks inside the
        // quotes survive, since trimming came first.
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        return true;
    }
    return false;
}

}  // namespace veltrap
