/*
 * Allocates whole pages for the text and one more behind them, bars access to that last page and
 * copies the text flush against it.
 */
#include "guarded_text.h"

#include <windows.h>

#include <cstring>

namespace test {

GuardedText::GuardedText(const std::string& text) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const std::size_t page = system.dwPageSize;
    // Rounded up with the NUL counted: with 4096-byte pages, 4095 characters take one page and
    // 4096 take two.
    const std::size_t readable = (text.size() + 1 + page - 1) / page * page;
    base_ = VirtualAlloc(nullptr, readable + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (base_ == nullptr) return;
    char* guard = static_cast<char*>(base_) + readable;
    DWORD previous = 0;
    if (!VirtualProtect(guard, page, PAGE_NOACCESS, &previous)) return;
    char* start = guard - (text.size() + 1);
    std::memcpy(start, text.c_str(), text.size() + 1);
    text_ = start;
}

GuardedText::~GuardedText() {
    if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
}

}  // namespace test
