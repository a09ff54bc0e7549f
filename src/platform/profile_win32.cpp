#include "platform/profile.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace veltrap {

namespace {

// The profile functions cut what does not fit; this is far more than any
// value or key list the settings store holds.
constexpr DWORD kProfileBuffer = 32768;

// The profile functions look for a bare file name in the Windows folder:
// such a name is made one in the current folder.
std::string profile_path(const std::string& path) {
    return path.find_first_of("\\/") == std::string::npos ? ".\\" + path : path;
}

bool has_key(const std::string& path, const std::string& section, const std::string& key) {
    std::vector<char> keys(kProfileBuffer);
    GetPrivateProfileStringA(section.c_str(), nullptr, "", keys.data(), kProfileBuffer, path.c_str());
    // The list is NUL-separated and ends with an empty name.
    for (const char* k = keys.data(); *k != '\0'; k += std::strlen(k) + 1)
        if (lstrcmpiA(k, key.c_str()) == 0) return true;
    return false;
}

}  // namespace

bool read_setting(const std::string& path, const std::string& section, const std::string& key, std::string& value) {
    const std::string file = profile_path(path);
    if (!has_key(file, section, key)) return false;
    std::vector<char> text(kProfileBuffer);
    const DWORD length =
        GetPrivateProfileStringA(section.c_str(), key.c_str(), "", text.data(), kProfileBuffer, file.c_str());
    value.assign(text.data(), length);
    return true;
}

bool write_setting(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value) {
    return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), profile_path(path).c_str()) !=
           FALSE;
}

}  // namespace veltrap
