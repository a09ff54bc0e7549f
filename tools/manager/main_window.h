// The manager's main window: the records of one database in a virtual list
// view, a filter box above it, a status bar below, and the menu's commands.
#ifndef VELTRAP_MANAGER_MAIN_WINDOW_H
#define VELTRAP_MANAGER_MAIN_WINDOW_H

#include <windows.h>

#include <string>

namespace manager {

constexpr const wchar_t kMainWindowClass[] = L"VeltrapManager";

// Creates the main window on the database at dbPath (empty: none found),
// with the Why? view of the message file why over it unless why is empty.
HWND create_main_window(HINSTANCE instance, const std::string& dbPath, const std::string& why, int show);
// Whether msg is taken by the main window's keys (accelerators, Tab).
bool main_window_takes(HWND window, MSG& msg);

}  // namespace manager

#endif
