/*
 * Works out which ignore list explain reads and with which prio it judges, keeping beside prio a
 * text that says where it came from; a given o.prio ends the search before any settings file is
 * read.
 */
#include "explain_settings.h"

#include <cstddef>

#include "database_file.h"
#include "names/names.h"
#include "platform/profile.h"

namespace dbtool {

ExplainSettings find_explain_settings(const std::string& dbPath, const Options& o) {
    ExplainSettings s;
    const std::string folder = veltrap::names::folder_of(dbPath);
    s.ignorePath = o.ignoreFile.empty() ? folder + veltrap::names::kIgnoreFile : o.ignoreFile;
    if (o.prio) {
        s.prio = *o.prio;
        s.prioSource = "--prio";
        return s;
    }
    s.prioSource = "not stored, so 0";
    using veltrap::names::kHostSettingsFile;
    for (const std::string& candidate : {veltrap::names::host_folder_of(folder) + kHostSettingsFile, folder + kHostSettingsFile}) {
        std::string text, value;
        if (!read_whole_file(candidate, text)) continue;
        // A readable file without the key still ends the search: prio stays 0 and prioSource keeps
        // its text.
        if (veltrap::read_setting(candidate, veltrap::names::kPluginName, veltrap::names::kPrioWhitelistKey, value)) {
            s.prio = value == "1" ? 1 : 0;
            s.prioSource = candidate;
        }
        break;  // the first settings file found is the host's
    }
    return s;
}

}  // namespace dbtool
