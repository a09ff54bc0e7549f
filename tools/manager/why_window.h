// The Why? view: veltrap-db explain's answer for a message file, and the
// changes that would turn the plug-in's verdict on its first message, one
// of which Apply carries out (removing the address from the database, or
// putting it on the ignore list); and, when the message names stored
// addresses, the Unlearn dialog for it.
#ifndef VELTRAP_MANAGER_WHY_WINDOW_H
#define VELTRAP_MANAGER_WHY_WINDOW_H

#include <windows.h>

#include <string>

namespace manager {

// True when an applied change altered the database or the ignore list.
bool run_why_dialog(HWND owner, const std::string& dbPath, const std::string& message);

}  // namespace manager

#endif
