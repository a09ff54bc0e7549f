#include "settings_store.h"

#include <algorithm>
#include <cstring>

#include "platform/profile.h"

namespace host {

bool SettingsStore::has_key(const char* key) const { return veltrap::profile_has_key(path_, section_, key); }

std::int32_t SettingsStore::read(const char* key, char* buffer, std::uint32_t bufferSize) const {
    if (key == nullptr || buffer == nullptr || !has_key(key)) return 1;
    const std::string value = veltrap::profile_value(path_, section_, key);
    std::memcpy(buffer, value.c_str(), std::min<std::size_t>(value.size() + 1, bufferSize));
    return 0;
}

bool SettingsStore::write(const char* key, const char* value) const {
    if (key == nullptr || value == nullptr) return false;
    return veltrap::write_profile_value(path_, section_, key, value);
}

}  // namespace host
