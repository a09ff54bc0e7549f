/*
 * Rebuilds the program's arguments in UTF-8 from the process's wide command line.
 */
#include "utf8_console.h"

#include <windows.h>
#include <shellapi.h>

#include "folders.h"

namespace host {

Utf8Session::Utf8Session(int& argc, char**& argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return;  // keep the ANSI arguments
    for (int i = 0; i < count; ++i) arguments_.push_back(mail::wide_to_utf8(wide[i]));
    LocalFree(wide);
    // Taken only once arguments_ is complete, since growing it could move the characters of short
    // strings.
    for (std::string& argument : arguments_) pointers_.push_back(argument.data());
    pointers_.push_back(nullptr);
    argc = count;
    argv = pointers_.data();
}

}  // namespace host
