// Text for a console: a console that shows the UTF-8 a program writes, and
// bytes from outside shown so that none of them can steer the terminal.
#ifndef VELTRAP_MAIL_CONSOLE_OUTPUT_H
#define VELTRAP_MAIL_CONSOLE_OUTPUT_H

#include <string>
#include <string_view>

namespace mail {

// The bytes with everything but printable ASCII shown as \xNN: control
// bytes such as ESC reach the terminal as text, never as a control sequence.
std::string printable(std::string_view bytes);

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

}  // namespace mail

#endif
