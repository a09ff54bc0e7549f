// The words of veltrap-db's operations as the window says them: the tool's
// commands, options and byte offsets, which the user of a window cannot
// type, become the window's own menus and buttons, or go.
#ifndef VELTRAP_MANAGER_USER_WORDS_H
#define VELTRAP_MANAGER_USER_WORDS_H

#include <string>

namespace manager {

// The setting of the plug-in's dialog that decides whether a good address
// outweighs a bad one, by the dialog's own name.
constexpr const char kPrioSetting[] = "\"Prioritize good over bad addresses\"";

// text, as veltrap-db says it, in the window's words.
std::string for_the_user(const std::string& text);

// n with the user's thousands separator (1,000,000 or 1.000.000 as Windows is set).
std::string grouped(unsigned long long n);

}  // namespace manager

#endif
