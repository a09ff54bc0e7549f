// Where the plug-in's files are, as the tool finds them without --db: the
// plugins folder beside this program or, where Windows keeps them for a host
// run without administrator rights, its VirtualStore copy.
#ifndef VELTRAP_DBTOOL_WHERE_H
#define VELTRAP_DBTOOL_WHERE_H

#include <string>

#include "options.h"
#include "tool_error.h"

namespace dbtool {

struct PluginFolders {
    std::string plugins;       // beside this program; empty when its path is unknown
    std::string virtualStore;  // its VirtualStore copy's path; empty when the folder is not redirected
    bool virtualStoreExists = false;
};

PluginFolders plugin_folders();

// The path the plug-in in a host without administrator rights reads the
// file name from: the VirtualStore copy's, where it has one, else the
// plugins folder's. Empty when the folders are unknown.
std::string plugin_reads(const PluginFolders& folders, const std::string& name);

// The database the tool works on without --db: the one that plug-in reads,
// or where there is none yet, the one it would create (in the VirtualStore
// copy, once that is there). Where a VirtualStore copy is there, stats,
// verify and list say first which folder this is; when both folders hold a
// database and they differ, every command warns, naming both.
std::string plugin_database(const Options& o);

// veltrap-db where: both folders, the plug-in's files in each, and which of
// them that plug-in reads.
Exit where(const Options& o);

}  // namespace dbtool

#endif
