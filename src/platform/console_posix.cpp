#include "platform/console.h"

#include <unistd.h>

#include <csignal>

namespace veltrap {

namespace {

void on_signal(int) {
    const char* text = nullptr;
    std::size_t length = 0;
    const OnInterrupt what = on_interrupt(&text, &length);
    if (what == OnInterrupt::end_now) {
        if (text != nullptr && write(STDERR_FILENO, text, length) < 0) {
        }
        _exit(kInterruptedStatus);
    }
    if (what == OnInterrupt::pass_on) {
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
}

}  // namespace

void catch_interrupts(InterruptHandler handler) {
    take_interrupt_handler(handler);
    struct sigaction action {};
    action.sa_handler = on_signal;
    // An interrupt that the program sees to must not fail its reads and writes.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}


// A terminal takes UTF-8 as it is, and argv holds the bytes typed.
std::vector<std::string> utf8_arguments() { return {}; }
bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }
Utf8ConsoleOutput::Utf8ConsoleOutput() = default;
Utf8ConsoleOutput::~Utf8ConsoleOutput() = default;

}  // namespace veltrap
