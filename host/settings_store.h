// The host's settings store: one INI file, one section per plug-in, read and
// written through the Windows profile functions (platform/profile.h).
#ifndef VELTRAP_HOST_SETTINGS_STORE_H
#define VELTRAP_HOST_SETTINGS_STORE_H

#include <cstdint>
#include <string>

namespace host {

class SettingsStore {
public:
    SettingsStore(std::string iniPath, std::string section) : path_(std::move(iniPath)), section_(std::move(section)) {}

    // Answers 0 and copies the value with its NUL into buffer, at most
    // bufferSize bytes of it, when the key exists; answers 1 and leaves the
    // buffer untouched otherwise. A value too long for the buffer arrives
    // cut and without its NUL, so that it cannot pass for a shorter one.
    std::int32_t read(const char* key, char* buffer, std::uint32_t bufferSize) const;

    // Stores the value under the key; false when the file cannot be written.
    bool write(const char* key, const char* value) const;

    const std::string& path() const { return path_; }
    const std::string& section() const { return section_; }

private:
    std::string path_;
    std::string section_;
};

}  // namespace host

#endif
