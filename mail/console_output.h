// Text for a console: bytes from outside shown so that none of them can
// steer the terminal.
#ifndef VELTRAP_MAIL_CONSOLE_OUTPUT_H
#define VELTRAP_MAIL_CONSOLE_OUTPUT_H

#include <string>
#include <string_view>

#include "platform/console.h"

namespace mail {

// The bytes with everything but printable ASCII shown as \xNN: control
// bytes such as ESC reach the terminal as text, never as a control sequence.
std::string printable(std::string_view bytes);

// The console's code page (platform/console.h).
using veltrap::Utf8ConsoleOutput;

}  // namespace mail

#endif
