#include "platform/console.h"

#include <unistd.h>

namespace veltrap {

// A terminal takes UTF-8 as it is, and argv holds the bytes typed.
std::vector<std::string> utf8_arguments() { return {}; }
bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }
Utf8ConsoleOutput::Utf8ConsoleOutput() = default;
Utf8ConsoleOutput::~Utf8ConsoleOutput() = default;

}  // namespace veltrap
