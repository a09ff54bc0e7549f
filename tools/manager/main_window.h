// The manager's main window: the records of one database in a virtual list
// view, a filter box above it, a status bar below, and the menu's commands.
#ifndef VELTRAP_MANAGER_MAIN_WINDOW_H
#define VELTRAP_MANAGER_MAIN_WINDOW_H

#include <windows.h>

#include <string>

#include "unlearn_window.h"

namespace manager {

constexpr const wchar_t kMainWindowClass[] = L"VeltrapManager";

// A view of a message file that the window opens over itself once it shows.
struct StartView {
    enum class Kind { none, why, unlearn };
    Kind kind = Kind::none;
    std::string message;
    LearnedAs learnedAs = LearnedAs::unknown;  // for unlearn
};

// Creates the main window on the database at dbPath (empty: none found),
// with the view start over it.
HWND create_main_window(HINSTANCE instance, const std::string& dbPath, const StartView& start, int show);
// Whether msg is taken by the main window's keys (accelerators, Tab).
bool main_window_takes(HWND window, MSG& msg);

}  // namespace manager

#endif
