#include "platform.h"

#include "module_state.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace veltrap {

// The database module's path rule asks for the main executable; for the
// tool that is the tool itself.
bool host_executable_path(char* out, std::size_t size) {
#if defined(_WIN32)
    const DWORD length = GetModuleFileNameA(nullptr, out, static_cast<DWORD>(size));
#else
    const ssize_t length = readlink("/proc/self/exe", out, size);
    if (length > 0 && static_cast<std::size_t>(length) < size) out[length] = '\0';
#endif
    // A path that filled the buffer may have been cut short.
    return length > 0 && static_cast<std::size_t>(length) < size;
}

}  // namespace veltrap

namespace dbtool {

#if defined(_WIN32)

std::string default_database_path() {
    char path[veltrap::kMaxPath];
    return veltrap::compose_data_path(path, veltrap::kDBFileName) ? path : "";
}

bool replace_file(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

#else

// The plug-in's rule with the separator of this system.
std::string default_database_path() {
    char exe[veltrap::kMaxPath];
    if (!veltrap::host_executable_path(exe, sizeof exe)) return "";
    const std::string path = exe;
    return path.substr(0, path.rfind('/') + 1) + "plugins/" + veltrap::kDBFileName;
}

bool replace_file(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return false;
    // The new name lives in the folder: make that last.
    const std::string::size_type slash = to.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    return true;
}

#endif

}  // namespace dbtool
