// View > Ignore list: the ignore list the plug-in reads, line by line, with
// the lines its read does not reach (from a Ctrl-Z on) marked; a line added
// or one taken off, every other line kept byte for byte.
#ifndef VELTRAP_MANAGER_IGNORE_WINDOW_H
#define VELTRAP_MANAGER_IGNORE_WINDOW_H

#include <windows.h>

#include "tool_actions.h"

namespace manager {

// True when the list was changed.
bool run_ignore_list_dialog(HWND owner, const IgnoreListPlace& list);

}  // namespace manager

#endif
