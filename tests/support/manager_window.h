// veltrap-manager.exe started as the user starts it, from its folder, and
// its main window found by its class once it shows.
#ifndef VELTRAP_TEST_MANAGER_WINDOW_H
#define VELTRAP_TEST_MANAGER_WINDOW_H

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "process.h"

namespace test {

// Waits for what to hold, at most about 20 s, so that a broken window
// cannot hang the run; the result says whether it came.
bool wait_for(const std::function<bool()>& what);

// The dialog (a message box, a text window) that owner shows over itself, or null.
HWND dialog_of(HWND owner);

class ManagerWindow {
public:
    ~ManagerWindow() { close(); }
    // Starts folder\veltrap-manager.exe in folder, with args; false when its
    // window did not show, or did not finish reading the database.
    bool start(const std::string& folder, const std::vector<std::string>& args = {});
    // Closes the window; false when the program did not end.
    bool close();
    HWND main() const { return main_; }
    HWND control(int id) const { return GetDlgItem(main_, id); }
    // The rows of its list.
    int rows() const;
    // The text of a part of its status bar, and where that part is in the bar
    // (read through memory of the manager's own, as the status bar writes only there).
    std::string status_text(int part) const;
    RECT status_rect(int part) const;
    // Whether no work runs: its Cancel is hidden.
    bool idle() const;
    // Waits until the window has taken the messages sent before and no work
    // runs, none following another; false when work still runs.
    bool wait_idle() const;

private:
    std::unique_ptr<RunningProgram> program_;
    HWND main_ = nullptr;
};

}  // namespace test

#endif
