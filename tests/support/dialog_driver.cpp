#include "dialog_driver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <thread>

#include "resource.h"

namespace test {

namespace {

using Clock = std::chrono::steady_clock;

// The visible dialog with the caption that belongs to the given thread:
// other test programs may show the same dialog on the same desktop. The
// top-level windows are listed whole (EnumWindows), never stepped through
// from one found before (FindWindowEx after a window): when the window to
// start after has left the z-order in between, as another program's closing
// dialog can, Wine 10's server loops for ever and every program of the
// prefix waits on it.
struct DialogSearch {
    DWORD thread;
    HWND found;
};

BOOL CALLBACK match_dialog(HWND window, LPARAM param) {
    auto& search = *reinterpret_cast<DialogSearch*>(param);
    if (GetWindowThreadProcessId(window, nullptr) != search.thread || !IsWindowVisible(window)) return TRUE;
    // The caption as the window holds it, without a message to its thread.
    wchar_t caption[sizeof kDialogCaption + 1] = {};
    const int length = InternalGetWindowText(window, caption, static_cast<int>(std::size(caption)));
    if (length != static_cast<int>(sizeof kDialogCaption - 1) || !std::equal(kDialogCaption, kDialogCaption + length, caption))
        return TRUE;
    search.found = window;
    return FALSE;
}

HWND find_dialog(DWORD thread) {
    DialogSearch search{thread, nullptr};
    EnumWindows(&match_dialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

DialogRun run_config_dialog(LoadedPlugin& plugin, const std::function<void(HWND dialog)>& act, HWND parent) {
    DialogRun run;
    std::atomic<bool> configReturned{false};
    // Taken out here, because inside the lambda it would be the driver's own id.
    const DWORD configThread = GetCurrentThreadId();

    std::thread driver([&] {
        HWND dialog = nullptr;
        // Found, or config came back without showing a dialog.
        wait_until([&] { return (dialog = find_dialog(configThread)) != nullptr || configReturned; },
                   std::chrono::seconds(30));
        if (dialog == nullptr) return;
        run.opened = true;
        run.boxTicked = SendMessageA(GetDlgItem(dialog, IDC_PRIO_WHITELIST), BM_GETCHECK, 0, 0) == BST_CHECKED;
        run.owner = GetWindow(dialog, GW_OWNER);
        act(dialog);
        run.closed = wait_until([&] { return !IsWindow(dialog); }, std::chrono::seconds(20));
        if (!run.closed) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    plugin.config(parent);
    // Ends the driver's first wait when config showed no dialog; otherwise the join would last the
    // full 30 s.
    configReturned = true;
    driver.join();
    return run;
}

void click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

void press_key(HWND dialog, WPARAM virtualKey) {
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    HWND target = dialog;
    // The focus belongs to the dialog's thread, so it is asked of that thread; without one the
    // dialog itself gets the key.
    if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &gui) && gui.hwndFocus != nullptr)
        target = gui.hwndFocus;
    PostMessageA(target, WM_KEYDOWN, virtualKey, 1);
    // The two top bits mark a key that was down and is now released.
    PostMessageA(target, WM_KEYUP, virtualKey, 1 | 0xC0000000);
}

}  // namespace test
