#include "settings_store.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace host {

namespace {

// The profile functions cut what does not fit; this is far more than any
// value or key list this store holds.
constexpr DWORD kProfileBuffer = 32768;

}  // namespace

bool SettingsStore::has_key(const char* key) const {
    std::vector<char> keys(kProfileBuffer);
    GetPrivateProfileStringA(section_.c_str(), nullptr, "", keys.data(), kProfileBuffer, path_.c_str());
    // The list is NUL-separated and ends with an empty name; INI keys ignore case.
    for (const char* k = keys.data(); *k != '\0'; k += std::strlen(k) + 1)
        if (lstrcmpiA(k, key) == 0) return true;
    return false;
}

std::int32_t SettingsStore::read(const char* key, char* buffer, std::uint32_t bufferSize) const {
    if (key == nullptr || buffer == nullptr || !has_key(key)) return 1;
    std::vector<char> value(kProfileBuffer);
    const DWORD length = GetPrivateProfileStringA(section_.c_str(), key, "", value.data(), kProfileBuffer, path_.c_str());
    std::memcpy(buffer, value.data(), std::min<std::size_t>(length + 1, bufferSize));
    return 0;
}

bool SettingsStore::write(const char* key, const char* value) const {
    if (key == nullptr || value == nullptr) return false;
    return WritePrivateProfileStringA(section_.c_str(), key, value, path_.c_str()) != FALSE;
}

}  // namespace host
