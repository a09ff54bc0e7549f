#include "console_output.h"

namespace mail {

std::string printable(std::string_view bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F) {
            out += ch;
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

}  // namespace mail

#if defined(_WIN32)

#include <windows.h>

#include <io.h>

#include <atomic>
#include <cstdio>

namespace mail {

namespace {

// The console's code page to give back when Ctrl-C or a closed console ends
// the program before the destructor runs; 0 when there is none.
std::atomic<UINT> gConsoleCodePage{0};

BOOL WINAPI give_back_code_page(DWORD) {
    if (const UINT codePage = gConsoleCodePage.exchange(0)) SetConsoleOutputCP(codePage);
    return FALSE;  // the handlers before, or the default one, go on as before
}

}  // namespace

Utf8ConsoleOutput::Utf8ConsoleOutput() {
    if (!(_isatty(_fileno(stdout)) || _isatty(_fileno(stderr)))) return;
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

}  // namespace mail

#else

namespace mail {

Utf8ConsoleOutput::Utf8ConsoleOutput() = default;
Utf8ConsoleOutput::~Utf8ConsoleOutput() = default;

}  // namespace mail

#endif
