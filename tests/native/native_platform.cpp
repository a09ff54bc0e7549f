#include "native_platform.h"

#include <cstring>

#include "host_binding/module_state.h"

namespace veltrap {

namespace {

char hostExecutablePath[4096] = {};

}  // namespace

namespace native {

void set_host_executable_path(const char* path) {
    const std::size_t length = std::strlen(path);
    if (length >= sizeof hostExecutablePath) {
        hostExecutablePath[0] = '\0';
        return;
    }
    std::memcpy(hostExecutablePath, path, length + 1);
}

}  // namespace native

// Like GetModuleFileNameA: fails when the path is unknown or does not fit.
bool host_executable_path(char* out, std::size_t size) {
    const std::size_t length = std::strlen(hostExecutablePath);
    if (length == 0 || length >= size) return false;
    std::memcpy(out, hostExecutablePath, length + 1);
    return true;
}

}  // namespace veltrap
