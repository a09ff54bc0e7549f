#include "manager_window.h"

#include <commctrl.h>

#include "manager_ids.h"

namespace test {

bool wait_for(const std::function<bool()>& what) {
    for (int i = 0; i < 400; ++i) {
        if (what()) return true;
        Sleep(50);
    }
    return what();
}

namespace {

struct WindowSearch {
    DWORD process;
    HWND found;
};

BOOL CALLBACK find_main_window(HWND w, LPARAM p) {
    WindowSearch& s = *reinterpret_cast<WindowSearch*>(p);
    DWORD process = 0;
    GetWindowThreadProcessId(w, &process);
    wchar_t name[32];
    if (process == s.process && GetClassNameW(w, name, 32) > 0 && lstrcmpW(name, L"VeltrapManager") == 0) s.found = w;
    return s.found == nullptr;
}

}  // namespace

bool ManagerWindow::start(const std::string& folder, const std::vector<std::string>& args) {
    program_.reset(new RunningProgram(folder + "veltrap-manager.exe", args, folder, folder + "manager-output.txt"));
    if (!program_->started()) return false;
    return wait_for([&] {
        WindowSearch search{program_->id(), nullptr};  // its own, not another test's
        EnumWindows(find_main_window, reinterpret_cast<LPARAM>(&search));
        main_ = search.found;
        return main_ != nullptr && IsWindowVisible(main_);
    }) && wait_idle();
}

bool ManagerWindow::close() {
    if (!program_) return true;
    if (main_ != nullptr) PostMessageW(main_, WM_CLOSE, 0, 0);
    const bool ended = program_->wait(20000);
    program_.reset();
    main_ = nullptr;
    return ended;
}

bool ManagerWindow::idle() const { return !IsWindowVisible(control(IDC_STOP)); }

bool ManagerWindow::wait_idle() const {
    // Idle still once the window has taken a message: no work followed the last.
    return wait_for([&] { return idle() && SendMessageW(main_, WM_NULL, 0, 0) == 0 && idle(); });
}

int ManagerWindow::rows() const { return static_cast<int>(SendMessageW(control(IDC_LIST), LVM_GETITEMCOUNT, 0, 0)); }

}  // namespace test
