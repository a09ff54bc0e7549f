// What the Windows layer gives the portable modules, for native test
// programs: the path of the running executable.
#include <unistd.h>

#include "module_state.h"

namespace veltrap {

bool host_executable_path(char* out, std::size_t size) {
    const ssize_t length = readlink("/proc/self/exe", out, size);
    if (length <= 0 || static_cast<std::size_t>(length) >= size) return false;
    out[length] = '\0';
    return true;
}

}  // namespace veltrap
