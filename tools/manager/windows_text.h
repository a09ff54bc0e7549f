// Text between veltrap-db's operations (UTF-8, LF line ends) and the
// windows (UTF-16, CR LF in edit controls).
#ifndef VELTRAP_MANAGER_WINDOWS_TEXT_H
#define VELTRAP_MANAGER_WINDOWS_TEXT_H

#include <windows.h>

#include <string>

namespace manager {

std::wstring wide(const std::string& utf8);
std::string utf8(const std::wstring& text);
// The text in the window's words (for_the_user), every LF made CR LF, for an edit control.
std::wstring edit_text(const std::string& utf8);
// The text cut to at most about most lines for a window to show: its first
// lines and its last few, with how many were left out between them.
std::string shortened(const std::string& text, std::size_t most = 2000);
// A window's text as UTF-8.
std::string window_text(HWND window);
// Tells the user what went wrong, in the window's words, in a message box owned by owner.
void say_error(HWND owner, const std::string& text);

}  // namespace manager

#endif
