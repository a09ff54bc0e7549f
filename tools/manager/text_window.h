// A dialog that shows a command's account, read-only, to read and copy.
#ifndef VELTRAP_MANAGER_TEXT_WINDOW_H
#define VELTRAP_MANAGER_TEXT_WINDOW_H

#include <windows.h>

#include <string>

namespace manager {

void show_text(HWND owner, const std::string& caption, const std::string& text);

}  // namespace manager

#endif
