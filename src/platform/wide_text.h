// Text between UTF-8, the UTF-16 of the wide Windows API and the ANSI code
// page, for the programs beside the plug-in (the plug-in itself names its
// files in the ANSI code page and converts nothing). Windows only.
#ifndef VELTRAP_PLATFORM_WIDE_TEXT_H
#define VELTRAP_PLATFORM_WIDE_TEXT_H

#include <string>

namespace veltrap {

// Invalid bytes become U+FFFD.
std::wstring utf8_to_wide(const std::string& text);
std::string wide_to_utf8(const std::wstring& text);
// A path in the ANSI code page (as the plug-in names its files) in UTF-8.
std::string ansi_to_utf8(const std::string& text);
// A path in UTF-8 in the ANSI code page, for the file calls that take it
// there (veltrap::KeptFile); empty when the code page cannot spell it.
std::string utf8_to_ansi(const std::string& text);

}  // namespace veltrap

#endif
