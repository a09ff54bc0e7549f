#include "utf8_console.h"

#include "platform/console.h"

namespace host {

Utf8Session::Utf8Session(int& argc, char**& argv) : arguments_(veltrap::utf8_arguments()) {
    if (arguments_.empty()) return;  // keep the ANSI arguments
    for (std::string& argument : arguments_) pointers_.push_back(argument.data());
    pointers_.push_back(nullptr);
    argc = static_cast<int>(arguments_.size());
    argv = pointers_.data();
}

}  // namespace host
