// A dialog that shows a command's account, read-only, to read and copy.
#ifndef VELTRAP_MANAGER_TEXT_WINDOW_H
#define VELTRAP_MANAGER_TEXT_WINDOW_H

#include <windows.h>

#include <string>

namespace manager {

// Shows text (in the window's words) under caption; with an action, also a
// button of that name, which closes the window too. True when it was pressed.
bool show_text(HWND owner, const std::string& caption, const std::string& text, const std::string& action = "");

}  // namespace manager

#endif
