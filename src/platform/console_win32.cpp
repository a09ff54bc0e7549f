#include "platform/console.h"

#include <windows.h>
#include <shellapi.h>

#include <io.h>

#include <atomic>
#include <cstdio>

#include "platform/wide_text.h"

namespace veltrap {

namespace {

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    const char* text = nullptr;
    std::size_t length = 0;
    const OnInterrupt what = on_interrupt(&text, &length);
    if (what == OnInterrupt::pass_on) return FALSE;
    if (what == OnInterrupt::end_now) {
        DWORD written = 0;
        if (text != nullptr) WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(length), &written, nullptr);
        // The handler runs on a thread of its own, while the program's thread
        // may hold the C runtime's locks: end without the runtime's clean-up.
        TerminateProcess(GetCurrentProcess(), kInterruptedStatus);
    }
    return TRUE;
}

// The console's code page to give back when Ctrl-C or a closed console ends
// the program before the destructor runs; 0 when there is none.
std::atomic<UINT> gConsoleCodePage{0};

BOOL WINAPI give_back_code_page(DWORD) {
    if (const UINT codePage = gConsoleCodePage.exchange(0)) SetConsoleOutputCP(codePage);
    return FALSE;  // the handlers before, or the default one, go on as before
}

}  // namespace

std::vector<std::string> utf8_arguments() {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return {};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(wide_to_utf8(wide[i]));
    LocalFree(wide);
    return arguments;
}

bool is_terminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

std::string executable_folder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::string folder = wide_to_utf8(std::wstring(path, length < MAX_PATH ? length : 0));
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

void catch_interrupts(InterruptHandler handler) {
    take_interrupt_handler(handler);
    // A process started with Ctrl-C ignored would not see it; the program wants it.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(&on_console_event, TRUE);
}


Utf8ConsoleOutput::Utf8ConsoleOutput() {
    if (!(is_terminal(stdout) || is_terminal(stderr))) return;
    consoleCodePage_ = GetConsoleOutputCP();
    if (consoleCodePage_ == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) {
        consoleCodePage_ = 0;
        return;
    }
    gConsoleCodePage = consoleCodePage_;
    SetConsoleCtrlHandler(&give_back_code_page, TRUE);
}

Utf8ConsoleOutput::~Utf8ConsoleOutput() {
    if (consoleCodePage_ == 0) return;
    std::fflush(stdout);  // what is still buffered is UTF-8 too
    SetConsoleCtrlHandler(&give_back_code_page, FALSE);
    if (gConsoleCodePage.exchange(0) != 0) SetConsoleOutputCP(consoleCodePage_);
}

}  // namespace veltrap
