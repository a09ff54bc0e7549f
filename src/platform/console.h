// The console of the programs beside the plug-in (the stand-in host,
// veltrap-db): their arguments in UTF-8, Ctrl-C, the console's code page,
// and the folder they run from.
#ifndef VELTRAP_PLATFORM_CONSOLE_H
#define VELTRAP_PLATFORM_CONSOLE_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace veltrap {

// The process's arguments in UTF-8, taken from its UTF-16 command line on
// Windows, so that file names outside the ANSI code page arrive whole. Empty
// when they cannot be had (and elsewhere, where argv is already the bytes
// the user typed).
std::vector<std::string> utf8_arguments();

// Whether the stream writes to a console or terminal.
bool is_terminal(std::FILE* stream);

// The folder of the running executable, in UTF-8, with its separator at the
// end; empty when it cannot be told. Windows only.
std::string executable_folder();

// The exit status of a command the user interrupted, as shells give it.
constexpr int kInterruptedStatus = 130;

// What an interrupt is to do, as the program's handler says.
enum class OnInterrupt {
    go_on,     // nothing more: the program sees to it
    end_now,   // the program ends at once with kInterruptedStatus, saying text first
    pass_on,   // the system's default, which ends the program
};
using InterruptHandler = OnInterrupt (*)(const char** text, std::size_t* length);

// The one handler of Ctrl-C and Ctrl-Break (SIGINT elsewhere) for the
// programs beside the plug-in: from here on each interrupt asks handler,
// on a thread of its own (Windows) or in a signal handler, so that it may
// only read and set atomics and name a fixed text. Without a handler: the
// first interrupt sets interrupted() and goes no further; a second goes to
// the default, which ends the program. Elsewhere a closed pipe makes a write
// fail instead of ending the program, and an interrupted read or write is
// taken up again.
void catch_interrupts(InterruptHandler handler = nullptr);
bool interrupted();

// The parts of it that every system shares (console_interrupts.cpp): the
// handler taken, and what an interrupt is to do by it.
void take_interrupt_handler(InterruptHandler handler);
OnInterrupt on_interrupt(const char** text, std::size_t* length);

// On Windows, for the life of the object, a console that standard output or
// error writes to gets the UTF-8 code page, and its own code page back after,
// also when Ctrl-C or a closed console ends the program first. Elsewhere a
// terminal takes the bytes as they are, and nothing is done.
class Utf8ConsoleOutput {
public:
    Utf8ConsoleOutput();
    ~Utf8ConsoleOutput();
    Utf8ConsoleOutput(const Utf8ConsoleOutput&) = delete;
    Utf8ConsoleOutput& operator=(const Utf8ConsoleOutput&) = delete;

private:
    unsigned consoleCodePage_ = 0;  // 0: left alone
};

}  // namespace veltrap

#endif
