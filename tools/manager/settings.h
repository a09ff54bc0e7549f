// What the manager keeps between runs: the window's place and size, the
// columns' widths and whether it follows the file live. In
// %APPDATA%\Veltrapaddresswarden\veltrap-manager.ini.
#ifndef VELTRAP_MANAGER_SETTINGS_H
#define VELTRAP_MANAGER_SETTINGS_H

#include <windows.h>

#include "record_table.h"

namespace manager {

struct Settings {
    RECT window = {CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};  // left, top, width, height; width 0: not stored
    bool maximized = false;
    int columns[kColumns] = {};  // 0: not stored
    bool live = true;
};

Settings load_settings();
void save_settings(const Settings& s);

}  // namespace manager

#endif
