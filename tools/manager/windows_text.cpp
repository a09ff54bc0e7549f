#include "windows_text.h"

#include <vector>

#include "platform/program_files.h"
#if defined(_WIN32)
#include "platform/wide_text.h"
#endif
#include "user_words.h"

namespace manager {

std::wstring wide(const std::string& utf8) { return veltrap::utf8_to_wide(utf8); }
std::string utf8(const std::wstring& text) { return veltrap::wide_to_utf8(text); }

std::wstring edit_text(const std::string& toolText) {
    const std::string utf8Text = for_the_user(toolText);
    std::string crlf;
    for (std::size_t i = 0; i < utf8Text.size(); ++i) {
        if (utf8Text[i] == '\n' && (i == 0 || utf8Text[i - 1] != '\r')) crlf += '\r';
        crlf += utf8Text[i];
    }
    return wide(crlf);
}

std::string shortened(const std::string& text, std::size_t most) {
    constexpr std::size_t kLast = 5;  // the account's end: what was done in all
    std::vector<std::size_t> starts{0};  // of the lines
    for (std::size_t at = text.find('\n'); at != std::string::npos && at + 1 < text.size(); at = text.find('\n', at + 1))
        starts.push_back(at + 1);
    if (starts.size() <= most || most <= kLast) return text;
    const std::size_t first = most - kLast, last = starts.size() - kLast;
    return text.substr(0, starts[first]) + "... and " + std::to_string(last - first) + " more lines like these ...\n" +
           text.substr(starts[last]);
}

std::string window_text(HWND window) {
    // The extra character is room for the terminating null; resize then cuts the string to the
    // count copied, which excludes it.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, &text[0], static_cast<int>(text.size()))));
    return utf8(text);
}

void say_error(HWND owner, const std::string& text) {
    MessageBoxW(owner, wide(for_the_user(text)).c_str(), L"veltrap-manager", MB_OK | MB_ICONWARNING);
}

}  // namespace manager
