#include "platform/console.h"

namespace veltrap {

// A terminal takes UTF-8 as it is, and argv holds the bytes typed.
std::vector<std::string> utf8_arguments() { return {}; }
Utf8ConsoleOutput::Utf8ConsoleOutput() = default;
Utf8ConsoleOutput::~Utf8ConsoleOutput() = default;

}  // namespace veltrap
