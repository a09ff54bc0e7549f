// The Clean dialog: which records go (last seen long ago, seen rarely), a
// preview of them (veltrap-db clean --dry-run) and the clean itself.
#ifndef VELTRAP_MANAGER_CLEAN_WINDOW_H
#define VELTRAP_MANAGER_CLEAN_WINDOW_H

#include <windows.h>

#include <string>

namespace manager {

// True when the database was cleaned.
bool run_clean_dialog(HWND owner, const std::string& dbPath);

}  // namespace manager

#endif
