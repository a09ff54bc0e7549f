// veltrap-manager: what the plug-in learned, in a window.
//   veltrap-manager [DATABASE] [--why MESSAGE | --unlearn-spam MESSAGE | --unlearn-ham MESSAGE]
// opens DATABASE, else plugins\veltrap.dat beside it (or its VirtualStore
// copy, where the plug-in in a host without administrator rights keeps it);
// with --why, explains MESSAGE in the Why? view; with --unlearn-spam or
// --unlearn-ham, offers to unlearn MESSAGE learned as spam or as not spam;
// with /? (or --help), prints how to start it.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "main_window.h"
#include "veltrap_version.h"
#include "where.h"
#include "windows_text.h"

namespace {

constexpr char kUsage[] =
    "veltrap-manager " VELTRAP_VERSION_TEXT ": what the Veltrapaddresswarden plug-in learned, in a window.\r\n"
    "\r\n"
    "  veltrap-manager [DATABASE] [--why MESSAGE | --unlearn-spam MESSAGE | --unlearn-ham MESSAGE]\r\n"
    "\r\n"
    "Opens DATABASE, else the database the plug-in beside it uses (plugins\\veltrap.dat, or its\r\n"
    "VirtualStore copy). --why MESSAGE explains the plug-in's verdict on a message file;\r\n"
    "--unlearn-spam and --unlearn-ham take back a learn of it as spam or as not spam.\r\n"
    "/? shows this.\r\n";

// Prints the usage where the program was started from: its standard output,
// else the console it was started in, else a message box.
void show_usage() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    bool attached = false;
    if ((out == nullptr || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        attached = true;
        out = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    DWORD written = 0;
    if (out == nullptr || out == INVALID_HANDLE_VALUE || !WriteFile(out, kUsage, sizeof kUsage - 1, &written, nullptr))
        MessageBoxW(nullptr, manager::wide(kUsage).c_str(), L"veltrap-manager", MB_OK | MB_ICONINFORMATION);
    if (attached) {
        CloseHandle(out);
        FreeConsole();
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    // The database the plug-in reads: in the VirtualStore copy where Windows keeps it there.
    std::string dbPath = dbtool::plugin_database(dbtool::Options{});
    using manager::StartView;
    StartView start;
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; args != nullptr && i < count; ++i) {
        const bool why = lstrcmpW(args[i], L"--why") == 0, spam = lstrcmpW(args[i], L"--unlearn-spam") == 0,
                   ham = lstrcmpW(args[i], L"--unlearn-ham") == 0;
        if (lstrcmpW(args[i], L"/?") == 0 || lstrcmpW(args[i], L"--help") == 0) {
            LocalFree(args);
            show_usage();
            return 0;
        }
        if ((why || spam || ham) && i + 1 < count) {
            start.kind = why ? StartView::Kind::why : StartView::Kind::unlearn;
            start.learnedAs = spam ? manager::LearnedAs::spam : ham ? manager::LearnedAs::ham : manager::LearnedAs::unknown;
            start.message = manager::utf8(args[++i]);
        } else {
            dbPath = manager::utf8(args[i]);
        }
    }
    if (args != nullptr) LocalFree(args);
    const HWND window = manager::create_main_window(instance, dbPath, start, show);
    if (window == nullptr) {
        const std::wstring text = L"veltrap-manager could not open its window (Windows error " +
                                 std::to_wstring(GetLastError()) + L").";
        MessageBoxW(nullptr, text.c_str(), L"veltrap-manager", MB_OK | MB_ICONERROR);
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
