// Where explain finds what the plug-in would judge with besides the
// database: the ignore list and the host's PrioWhitelist setting.
#ifndef VELTRAP_DBTOOL_EXPLAIN_SETTINGS_H
#define VELTRAP_DBTOOL_EXPLAIN_SETTINGS_H

#include <string>

#include "options.h"

namespace dbtool {

struct ExplainSettings {
    std::string ignorePath;  // --ignore, or veltrap_ignore.txt beside the database
    int prio = 0;
    std::string prioSource;  // where prio came from, for the reader
};

// The ignore list: o.ignoreFile, else veltrap_ignore.txt in the database's
// folder, as the plug-in keeps it beside its database. The setting: o.prio,
// else PrioWhitelist in the host's settings file, looked for in the folder
// above the database's (the host's folder, when the database is its
// plugins/veltrap.dat) and then beside the database, read as the host reads
// it (platform/profile.h); 1 only when stored as exactly "1", as the plug-in
// reads it; 0 when not stored at all.
ExplainSettings find_explain_settings(const std::string& dbPath, const Options& o);

}  // namespace dbtool

#endif
