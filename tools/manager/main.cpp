// veltrap-manager: what the plug-in learned, in a window. Opens the
// database named on its command line, else plugins\veltrap.dat beside it,
// as the plug-in keeps it beside its host.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "main_window.h"
#include "platform.h"
#include "windows_text.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    std::string dbPath = dbtool::default_database_path();
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (args != nullptr && count >= 2) dbPath = manager::utf8(args[1]);
    if (args != nullptr) LocalFree(args);
    const HWND window = manager::create_main_window(instance, dbPath, show);
    if (window == nullptr) {
        const std::wstring why = L"veltrap-manager could not open its window (Windows error " +
                                 std::to_wstring(GetLastError()) + L").";
        MessageBoxW(nullptr, why.c_str(), L"veltrap-manager", MB_OK | MB_ICONERROR);
        return 1;
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (manager::main_window_takes(window, msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
