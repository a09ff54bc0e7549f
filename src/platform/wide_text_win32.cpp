/*
 * Each conversion calls the Windows function twice, first with no buffer to learn the length, then
 * to fill a string of that size. UTF-16 is the middle step between the ANSI code page and UTF-8,
 * as these calls convert only to or from it.
 */
#include "platform/wide_text.h"

#include <windows.h>

namespace veltrap {

std::wstring utf8_to_wide(const std::string& text) {
    // The Windows call fails on a length of 0, so empty text returns early.
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string wide_to_utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::string ansi_to_utf8(const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    // In code page 1252 the byte E9 becomes U+00E9 and then the UTF-8 bytes C3 A9.
    return wide_to_utf8(wide);
}

std::string utf8_to_ansi(const std::string& text) {
    const std::wstring wide = utf8_to_wide(text);
    if (wide.empty()) return {};
    BOOL lost = FALSE;
    const bool utf8 = GetACP() == CP_UTF8;  // which takes no question about lost characters
    const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                           utf8 ? nullptr : &lost);
    // Without this test a character the code page lacks would be replaced by another, and the path
    // could name a different file.
    if (length <= 0 || lost) return {};
    std::string ansi(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), ansi.data(), length, nullptr, nullptr);
    return ansi;
}

}  // namespace veltrap
