/*
 * Passes setting reads and writes to the profile functions, with the store's own file and section
 * filled in.
 */
#include "settings_store.h"

#include <algorithm>
#include <cstring>

#include "platform/profile.h"

namespace host {

std::int32_t SettingsStore::read(const char* key, char* buffer, std::uint32_t bufferSize) const {
    std::string value;
    if (key == nullptr || buffer == nullptr || !veltrap::read_setting(path_, section_, key, value)) return 1;
    // The 1 counts the NUL: "yes" copies 4 bytes, or 3 without the NUL into a 3-byte buffer.
    std::memcpy(buffer, value.c_str(), std::min<std::size_t>(value.size() + 1, bufferSize));
    return 0;
}

bool SettingsStore::write(const char* key, const char* value) const {
    if (key == nullptr || value == nullptr) return false;
    return veltrap::write_setting(path_, section_, key, value);
}

}  // namespace host
