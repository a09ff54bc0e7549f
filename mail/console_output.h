// Text for a console: bytes from outside shown so that none of them can
// steer the terminal.
#ifndef VELTRAP_MAIL_CONSOLE_OUTPUT_H
#define VELTRAP_MAIL_CONSOLE_OUTPUT_H

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace mail {

// The bytes with everything but printable ASCII shown as \xNN: control
// bytes such as ESC reach the terminal as text, never as a control sequence.
std::string printable(std::string_view bytes);

// printable for text a reader takes as text (a file name): the characters of
// UTF-8 from U+00A0 on are kept, every control byte (C0, DEL and C1) and
// every byte of no such character is shown as \xNN.
std::string printable_text(std::string_view bytes);

// The console's code page (platform/console.h).
using veltrap::Utf8ConsoleOutput;

}  // namespace mail

#endif
