#include "explain_settings.h"

#include <cstddef>

#include "database_file.h"
#include "names/names.h"
#include "platform/profile.h"

namespace dbtool {

namespace {

// The folder part of a path with its separator ("" for a bare name).
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The folder above a folder that ends in a separator, with its separator
// ("" for the current folder, "../" above it).
std::string parent_of(const std::string& folder) {
    if (folder.empty()) return "../";
    if (folder.size() == 1) return folder;  // the root
    const std::size_t slash = folder.find_last_of("/\\", folder.size() - 2);
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

}  // namespace

ExplainSettings find_explain_settings(const std::string& dbPath, const Options& o) {
    ExplainSettings s;
    const std::string folder = folder_of(dbPath);
    s.ignorePath = o.ignoreFile.empty() ? folder + veltrap::names::kIgnoreFile : o.ignoreFile;
    if (o.prio) {
        s.prio = *o.prio;
        s.prioSource = "--prio";
        return s;
    }
    s.prioSource = "not stored, so 0";
    using veltrap::names::kHostSettingsFile;
    for (const std::string& candidate : {parent_of(folder) + kHostSettingsFile, folder + kHostSettingsFile}) {
        std::string text, value;
        if (!read_whole_file(candidate, text)) continue;
        if (veltrap::read_setting(candidate, veltrap::names::kPluginName, veltrap::names::kPrioWhitelistKey, value)) {
            s.prio = value == "1" ? 1 : 0;
            s.prioSource = candidate;
        }
        break;  // the first settings file found is the host's
    }
    return s;
}

}  // namespace dbtool
