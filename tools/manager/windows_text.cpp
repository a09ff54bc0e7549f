#include "windows_text.h"

#include "platform/program_files.h"
#if defined(_WIN32)
#include "platform/wide_text.h"
#endif

namespace manager {

std::wstring wide(const std::string& utf8) { return veltrap::utf8_to_wide(utf8); }
std::string utf8(const std::wstring& text) { return veltrap::wide_to_utf8(text); }

std::wstring edit_text(const std::string& utf8Text) {
    std::string crlf;
    for (std::size_t i = 0; i < utf8Text.size(); ++i) {
        if (utf8Text[i] == '\n' && (i == 0 || utf8Text[i - 1] != '\r')) crlf += '\r';
        crlf += utf8Text[i];
    }
    return wide(crlf);
}

std::string window_text(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, &text[0], static_cast<int>(text.size()))));
    return utf8(text);
}

void say_error(HWND owner, const std::string& text) {
    MessageBoxW(owner, wide(text).c_str(), L"veltrap-manager", MB_OK | MB_ICONWARNING);
}

}  // namespace manager
