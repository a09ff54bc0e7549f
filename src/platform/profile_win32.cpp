#include "platform/profile.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace veltrap {

namespace {

// The profile functions cut what does not fit; this is far more than any
// value or key list the settings store holds.
constexpr DWORD kProfileBuffer = 32768;

}  // namespace

bool profile_has_key(const std::string& path, const std::string& section, const char* key) {
    std::vector<char> keys(kProfileBuffer);
    GetPrivateProfileStringA(section.c_str(), nullptr, "", keys.data(), kProfileBuffer, path.c_str());
    // The list is NUL-separated and ends with an empty name.
    for (const char* k = keys.data(); *k != '\0'; k += std::strlen(k) + 1)
        if (lstrcmpiA(k, key) == 0) return true;
    return false;
}

std::string profile_value(const std::string& path, const std::string& section, const char* key) {
    std::vector<char> value(kProfileBuffer);
    const DWORD length = GetPrivateProfileStringA(section.c_str(), key, "", value.data(), kProfileBuffer, path.c_str());
    return std::string(value.data(), length);
}

bool write_profile_value(const std::string& path, const std::string& section, const char* key, const char* value) {
    return WritePrivateProfileStringA(section.c_str(), key, value, path.c_str()) != FALSE;
}

}  // namespace veltrap
