// The host speaks UTF-8 inside: on Windows the command line is taken in
// UTF-16 and made UTF-8, so that file names outside the ANSI code page
// arrive whole (the file-system calls turn them back into UTF-16), and a
// console shows the UTF-8 the host prints.
#ifndef VELTRAP_HOST_UTF8_CONSOLE_H
#define VELTRAP_HOST_UTF8_CONSOLE_H

#include <string>
#include <vector>

#include "console_output.h"

namespace host {

class Utf8Session {
public:
    // Replaces argc and argv with the UTF-8 arguments, alive as long as this object.
    Utf8Session(int& argc, char**& argv);
    ~Utf8Session() = default;
    Utf8Session(const Utf8Session&) = delete;
    Utf8Session& operator=(const Utf8Session&) = delete;

private:
    std::vector<std::string> arguments_;
    std::vector<char*> pointers_;
    mail::Utf8ConsoleOutput console_;
};

}  // namespace host

#endif
