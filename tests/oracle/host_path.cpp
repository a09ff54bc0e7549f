// The one platform function the portable modules need, for programs that link
// them directly: the test program itself stands in as the host executable.
#include <windows.h>

#include <cstddef>

namespace veltrap {

bool host_executable_path(char* out, std::size_t size) {
    const DWORD length = GetModuleFileNameA(nullptr, out, static_cast<DWORD>(size));
    return length > 0 && length < size;
}

}  // namespace veltrap
