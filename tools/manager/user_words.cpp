/*
 * Rewrites command-line wording into the window's by running a table of regular expressions over
 * the text, and writes whole numbers with the user's thousands separator. Each rule works on what
 * the rules before it left, so the order of the table is part of its meaning. The two functions
 * share no state.
 */
#include "user_words.h"

#include <windows.h>

#include <regex>
#include <utility>

namespace manager {

// The general veltrap-db rules stand near the end: placed earlier, they would turn "(see
// veltrap-db verify)" into "(see the manager)" before the rule that names the menu could match.
std::string for_the_user(const std::string& text) {
    // In order: the longer phrases before the words they hold.
    static const std::pair<std::regex, const char*> kRules[] = {
        {std::regex("see veltrap-db verify, and mend it with veltrap-db repair"), "see Tools > Verify, and mend it with Tools > Repair"},
        {std::regex(" \\(see veltrap-db verify\\)"), " (see Tools > Verify)"},
        {std::regex("; --force replaces it all the same"), "; the manager offers to make it writable"},
        {std::regex("; repair --force writes a valid database of the "), "; Repair anyway writes a valid database of the "},
        {std::regex("name it with --db FILE"), "File > Open takes one"},
        {std::regex("\\. Name the file itself with --db"), ". Open the file itself with File > Open"},
        {std::regex("which veltrap-db does not replace"), "which the manager does not replace"},
        {std::regex("while veltrap-db worked on it"), "while the manager worked on it"},
        {std::regex("\\(see veltrap-db where\\)"), ""},
        {std::regex("firstRecord says [0-9]+, but the records begin at offset 41"),
         "the header puts the first record elsewhere than right after it"},
        {std::regex("recordCount says ([0-9]+)"), "the header counts $1 records"},
        {std::regex("bad signature: not a veltrap database"), "its first bytes are not the plug-in's: it is not an address database"},
        {std::regex("not a veltrap database"), "not an address database"},
        {std::regex("no NUL after"), "no end mark after"},
        {std::regex("before its NUL"), "before its end mark"},
        {std::regex("a NUL"), "a zero byte"},
        {std::regex(", from offset [0-9]+"), ""},
        {std::regex("at offset [0-9]+: "), ""},
        {std::regex(" (at|from) offset [0-9]+"), ""},
        {std::regex("offset"), "place"},
        {std::regex("dry run: (.*) is unchanged"), "This is a preview: $1 is unchanged."},
        {std::regex("PrioWhitelist ([01])"), "\"Prioritize good over bad addresses\" $1"},
        {std::regex("veltrap-db remove "), "Edit > Remove "},
        {std::regex("veltrap-db ([a-z]+)"), "the manager"},
        {std::regex("veltrap-db"), "the manager"},
        {std::regex(" --([a-z-]+)"), " $1"},
    };
    std::string out = text;
    // Replaces every match of one rule before the next is tried: "a NUL at offset 57" becomes "a
    // zero byte at offset 57", then "a zero byte".
    for (const auto& [pattern, replacement] : kRules) out = std::regex_replace(out, pattern, replacement);
    return out;
}

// Groups from the right: 1234567 gives 1,234,567 where the separator is a comma.
std::string grouped(unsigned long long n) {
    const std::wstring digits = std::to_wstring(n);
    wchar_t separator[8] = L",";
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, 8);
    std::wstring out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A separator goes in where the digits still to come are a multiple of three. For 123456
        // that holds at i = 0, which is left out so that none leads, and at i = 3.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
        out += digits[i];
    }
    // One UTF-16 unit takes at most three bytes in UTF-8, so this is room enough; the resize then
    // cuts it to the bytes written. There is at least one digit, even for 0.
    std::string utf8(out.size() * 3, '\0');
    utf8.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, out.data(), static_cast<int>(out.size()), &utf8[0],
                                                             static_cast<int>(utf8.size()), nullptr, nullptr)));
    return utf8;
}

}  // namespace manager
