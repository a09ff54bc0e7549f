#include "host_binding/module_state.h"

#include <cstring>

namespace veltrap {

void* hInstance = nullptr;
char strLogFile[kMaxPath] = {};
char strDBFile[kMaxPath] = {};
char strIgnoreFile[kMaxPath] = {};
int prio_whitelist = 0;
SendServiceFn SendService = nullptr;

bool compose_data_path(char (&out)[kMaxPath], const char* fileName) {
    out[0] = '\0';
    char exe[kMaxPath];
    if (!host_executable_path(exe, sizeof exe)) return false;
    const char* lastBackslash = std::strrchr(exe, '\\');
    if (lastBackslash == nullptr) return false;

    static constexpr char kFolder[] = "plugins\\";
    const std::size_t folderLength = static_cast<std::size_t>(lastBackslash - exe) + 1;
    const std::size_t nameLength = std::strlen(fileName);
    if (folderLength + (sizeof kFolder - 1) + nameLength + 1 > kMaxPath) return false;

    std::memcpy(out, exe, folderLength);
    std::memcpy(out + folderLength, kFolder, sizeof kFolder - 1);
    std::memcpy(out + folderLength + sizeof kFolder - 1, fileName, nameLength + 1);
    return true;
}

}  // namespace veltrap
