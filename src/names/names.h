// The names every program of the project agrees on: the plug-in's data
// folder beside the host's executable (<exe folder>\plugins\<file>), the
// files in it, the suffixes of the files made beside them, the setting the
// plug-in keeps at its host, and the names of the host and its settings
// file. Each is spelt here once; the plug-in, the tools, the stand-in host,
// the benchmark and the tests take them from here.
#ifndef VELTRAP_NAMES_H
#define VELTRAP_NAMES_H

#include <cstddef>
#include <cstring>
#include <string>

// The plug-in's name, as its info record and its activity log give it: a
// macro, so that it joins other literals and fills the record's text fields.
#define VELTRAP_PLUGIN_NAME "Veltrapaddresswarden"

namespace veltrap::names {

// The data folder's name, in the folder of the host's executable.
constexpr char kPluginsFolder[] = "plugins";
// The plug-in itself, in the data folder.
constexpr char kPluginFile[] = "veltrap.dll";

// The plug-in's files in the data folder.
constexpr char kDatabaseFile[] = "veltrap.dat";
constexpr char kLogFile[] = "veltrap_log.txt";
constexpr char kAddressLogFile[] = "veltrap_addresses.txt";
constexpr char kIgnoreFile[] = "veltrap_ignore.txt";
// The export: the database's path with its extension (the last three
// characters) replaced by this one.
constexpr char kExportExtension[] = "csv";
constexpr char kExportFile[] = "veltrap.csv";

// Beside a file: the copy veltrap-db keeps of what it replaced, the new
// file written before it takes the place of the old one, and the file whose
// lock is the database's writer lock.
constexpr char kBackupSuffix[] = ".bak";
constexpr char kNewFileSuffix[] = ".new";
constexpr char kLockSuffix[] = ".lock";

// The setting the plug-in keeps at its host, and the section of the host's
// settings file that holds it: the plug-in's name, as its info record gives it.
constexpr char kPrioWhitelistKey[] = "PrioWhitelist";
constexpr char kPluginName[] = VELTRAP_PLUGIN_NAME;

// The host's name in every service message, and the stand-in host's
// settings file beside its executable.
constexpr char kHostName[] = "Spamihilator";
constexpr char kHostSettingsFile[] = "veltrap-host.ini";

// The separator of this system's paths.
#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// The data folder rule, spelt here once: the data folder of the host whose
// executable lies in hostFolder (ending with its separator) is hostFolder +
// "plugins" + separator. Into out, of size bytes; false, with out empty,
// when that does not fit.
inline bool compose_plugins_folder(const char* hostFolder, char separator, char* out, std::size_t size) {
    const std::size_t length = std::strlen(hostFolder), folderLength = sizeof kPluginsFolder - 1;
    out[0] = '\0';
    if (length + folderLength + 2 > size) return false;
    std::memmove(out, hostFolder, length);
    std::memcpy(out + length, kPluginsFolder, folderLength);
    out[length + folderLength] = separator;
    out[length + folderLength + 1] = '\0';
    return true;
}

template <std::size_t N>
bool compose_plugins_folder(const char* hostFolder, char separator, char (&out)[N]) {
    return compose_plugins_folder(hostFolder, separator, out, N);
}

// The folder of exePath, with its last separator, into out; false, with
// out empty, when exePath holds no separator or the folder does not fit.
template <std::size_t N>
bool compose_host_folder(const char* exePath, char separator, char (&out)[N]) {
    out[0] = '\0';
    const char* const last = std::strrchr(exePath, separator);
    if (last == nullptr) return false;
    const std::size_t length = static_cast<std::size_t>(last - exePath) + 1;
    if (length >= N) return false;
    std::memmove(out, exePath, length);
    out[length] = '\0';
    return true;
}

// "<the folder of exePath>\plugins\<fileName>" into out. False, with out
// empty, when exePath holds no backslash or the result with its NUL does not
// fit in out.
template <std::size_t N>
bool compose_data_file(const char* exePath, const char* fileName, char (&out)[N]) {
    char hostFolder[N];
    if (!compose_host_folder(exePath, '\\', hostFolder) || !compose_plugins_folder(hostFolder, '\\', out)) {
        out[0] = '\0';
        return false;
    }
    const std::size_t folderLength = std::strlen(out), nameLength = std::strlen(fileName);
    if (folderLength + nameLength + 1 > N) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out + folderLength, fileName, nameLength + 1);
    return true;
}

// The data folder of the host whose executable lies in hostFolder (ending
// with its separator), by the same rule.
inline std::string plugins_folder(const std::string& hostFolder, char separator = '\\') {
    std::string out(hostFolder.size() + sizeof kPluginsFolder + 1, '\0');
    compose_plugins_folder(hostFolder.c_str(), separator, &out[0], out.size());
    out.resize(std::strlen(out.c_str()));
    return out;
}

// The folder part of a path, with its separator ("" for a bare name).
inline std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The rule read backwards: the host's folder above a data folder (ending in
// a separator), with its separator; "" for the current folder's own, "../"
// above it.
inline std::string host_folder_of(const std::string& dataFolder) {
    if (dataFolder.empty()) return "../";
    if (dataFolder.size() == 1) return dataFolder;  // the root
    const std::size_t slash = dataFolder.find_last_of("/\\", dataFolder.size() - 2);
    return slash == std::string::npos ? std::string() : dataFolder.substr(0, slash + 1);
}

// The paths of the files made beside path.
inline std::string backup_path(const std::string& path) { return path + kBackupSuffix; }
inline std::string new_file_path(const std::string& path) { return path + kNewFileSuffix; }

}  // namespace veltrap::names

#endif
