#include "interrupt.h"

#include <windows.h>

#include <atomic>

namespace host {

namespace {

std::atomic<bool> gInterrupted{false};

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    // A second interrupt goes to the default handler, which ends the process.
    return gInterrupted.exchange(true) ? FALSE : TRUE;
}

}  // namespace

void catch_interrupts() {
    // A process started with Ctrl-C ignored would not see it; the host wants it.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(&on_console_event, TRUE);
}

bool interrupted() { return gInterrupted.load(); }

}  // namespace host
