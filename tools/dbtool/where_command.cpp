// Where the plug-in's files are: the lookup the tool makes without --db, and
// the where command.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "database_file.h"
#include "names/names.h"
#include "platform/data_folders.h"
#include "platform/file_handle.h"
#include "where.h"

namespace dbtool {

namespace {

// The plug-in's files in its folder, the tool's backup among them.
const std::string kPluginFiles[] = {veltrap::names::kDatabaseFile, backup_path(veltrap::names::kDatabaseFile),
                                    veltrap::names::kExportFile,   veltrap::names::kIgnoreFile,
                                    veltrap::names::kLogFile,      veltrap::names::kAddressLogFile};

// The same test serves files and, in list_files, a whole folder.
bool exists(const std::string& path) { return veltrap::file_exists(path.c_str()); }

// -1 when the file cannot be opened.
long long file_size(const std::string& path) {
    // Binary mode makes the position at the end a count of bytes. A seek that fails gives -1 just
    // as a failed open does, and list_files shows either as "cannot be read".
    veltrap::File file(path.c_str(), "rb");
    if (!file || !veltrap::seek_to(file.get(), 0, SEEK_END)) return -1;
    return veltrap::tell_at(file.get());
}

// An empty path means that there is no database in that folder. differ can become true only when
// both paths are set.
struct Databases {
    std::string plugins, virtualStore;  // the paths of those that are there
    bool differ = false;
};

// Looks for the database in each folder on its own and compares the bytes only when both are
// there, so with one database or none differ stays false.
Databases databases_in(const PluginFolders& folders) {
    Databases found;
    const std::string real = folders.plugins + veltrap::names::kDatabaseFile;
    const std::string copy = folders.virtualStore + veltrap::names::kDatabaseFile;
    // With the plugins folder unknown, real would be the bare file name, which is looked up in the
    // current directory; the test for an empty folder comes first to prevent that.
    if (!folders.plugins.empty() && exists(real)) found.plugins = real;
    if (folders.virtualStoreExists && exists(copy)) found.virtualStore = copy;
    if (!found.plugins.empty() && !found.virtualStore.empty()) found.differ = !same_bytes(real, copy);
    return found;
}

// The folder the plug-in's database is taken from: the VirtualStore copy
// where it holds one, or holds the folder and no database is anywhere.
bool uses_virtual_store(const PluginFolders& folders, const Databases& found) {
    // With the VirtualStore folder there: a database in it wins; a database only in the plugins
    // folder gives false; no database in either gives true. Without that folder the answer is
    // false whatever was found.
    return folders.virtualStoreExists && (!found.virtualStore.empty() || found.plugins.empty());
}

void list_files(const std::string& folder) {
    if (!exists(folder)) {
        print("  (the folder is not there)\n");
        return;
    }
    bool any = false;
    for (const std::string& name : kPluginFiles) {
        if (!exists(folder + name)) continue;
        const long long size = file_size(folder + name);
        any = true;
        const std::string shown = size < 0 ? "cannot be read" : std::to_string(size) + " bytes";
        // Pads the name to 24 columns so that the sizes line up: a name of 11 characters gets 13
        // spaces, and one of 24 or more still gets one.
        print("  " + name + std::string(name.size() < 24 ? 24 - name.size() : 1, ' ') + shown + "\n");
    }
    if (!any) print("  (none of the plug-in's files)\n");
}

}  // namespace

// Goes from this program's path to the host's folder and from there to the data folders. A step
// that fails returns the result with its paths still empty, so callers test plugins for empty
// before they use the rest.
PluginFolders plugin_folders() {
    PluginFolders result;
    char exe[veltrap::kMaxPath], host[veltrap::kMaxPath];
    if (!veltrap::host_executable_path(exe, sizeof exe) ||
        !veltrap::names::compose_host_folder(exe, veltrap::names::kPathSeparator, host))
        return result;
    veltrap::DataFolders folders;
    if (!veltrap::find_data_folders(host, folders)) return result;
    result.plugins = folders.plugins;
    result.virtualStore = folders.virtualStore;
    result.virtualStoreExists = folders.virtualStoreExists;
    return result;
}

// Decides for each file by itself. Unlike uses_virtual_store, a file that is in neither folder
// gives the plugins path, even when the VirtualStore folder is there.
std::string plugin_reads(const PluginFolders& folders, const std::string& name) {
    if (folders.plugins.empty()) return "";
    if (folders.virtualStoreExists && exists(folders.virtualStore + name)) return folders.virtualStore + name;
    return folders.plugins + name;
}

// The choice comes from uses_virtual_store, so the path returned may name a file that is not there
// yet. The folder line and the warning are written before the return, ahead of the command's own
// output.
std::string plugin_database(const Options& o) {
    const PluginFolders folders = plugin_folders();
    if (folders.plugins.empty()) return "";
    const Databases found = databases_in(folders);
    const bool copy = uses_virtual_store(folders, found);
    const std::string path = (copy ? folders.virtualStore : folders.plugins) + veltrap::names::kDatabaseFile;
    // Without a VirtualStore folder there is just one place the database can be, so nothing is
    // said about it.
    if (folders.virtualStoreExists && (o.command == "stats" || o.command == "verify" || o.command == "list" ||
                                       o.command == "dump")) {
        const std::string line =
            copy ? "Data folder: " + folders.virtualStore + " (the VirtualStore copy of " + folders.plugins +
                       ", which a host run without administrator rights uses)"
                 : "Data folder: " + folders.plugins + " (its VirtualStore copy " + folders.virtualStore +
                       " holds no database)";
        // A CSV listing on standard output stays the export's columns alone.
        const bool csvOut = (o.csv || o.command == "dump") && (o.operands.empty() || o.operands[0] == "-");
        // "list --csv" with no operand or with "-" writes its rows to standard output, so the line
        // goes through note; "list --csv out.csv" leaves standard output free and the line is
        // printed there.
        if (csvOut) note(line);
        else print(line + "\n");
    }
    if (found.differ)
        note("warning: the plug-in's folder holds two databases that differ: " + found.virtualStore +
             " (in VirtualStore, which a host run without administrator rights reads and writes) and " +
             found.plugins + " (which only a host run as administrator reads); this works on " + path +
             " (see veltrap-db where)");
    return path;
}

// Takes both folders from plugin_folders and asks the same two functions the other commands rely
// on, so what it reports is what they use. An unknown program path ends it with no_file before
// anything is printed.
Exit where(const Options& o) {
    if (!o.database.empty())
        throw ToolError(Exit::bad_argument, "where takes no --db: it shows the folders beside this program");
    const PluginFolders folders = plugin_folders();
    if (folders.plugins.empty()) throw ToolError(Exit::no_file, "cannot tell where this program is");
    print("Plugins folder: " + folders.plugins + "\n");
    list_files(folders.plugins);
    if (folders.virtualStore.empty()) {
        print("VirtualStore copy: none (the folder is not under one that Windows redirects)\n");
    } else if (!folders.virtualStoreExists) {
        print("VirtualStore copy: none (Windows would keep it in " + folders.virtualStore + ")\n");
    } else {
        print("VirtualStore copy: " + folders.virtualStore + "\n");
        list_files(folders.virtualStore);
    }
    const Databases found = databases_in(folders);
    if (!found.plugins.empty() && !found.virtualStore.empty())
        print(found.differ ? "The two databases differ.\n" : "The two databases are the same.\n");
    print("A host run without administrator rights reads\n");
    // The database follows uses_virtual_store and the ignore list follows plugin_reads, so the two
    // lines can name different folders: with only the VirtualStore folder's database there, the
    // ignore list still comes from the plugins folder.
    print("  the database     " + (uses_virtual_store(folders, found) ? folders.virtualStore : folders.plugins) +
          veltrap::names::kDatabaseFile + "\n");
    print("  the ignore list  " + plugin_reads(folders, veltrap::names::kIgnoreFile) + "\n");
    if (folders.virtualStoreExists)
        print("A host run as administrator reads the plugins folder's files.\n");
    return Exit::ok;
}

}  // namespace dbtool
