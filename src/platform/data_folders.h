// Where the plug-in's files are: the plugins folder beside the host's
// executable and, on Windows, the copy of it that file virtualisation keeps
// in the user's VirtualStore. A 32-bit host without administrator rights
// whose folder lies under Program Files, Program Files (x86), ProgramData or
// the Windows folder has its writes there sent to
// %LOCALAPPDATA%\VirtualStore\<the same path without its drive>, and reads
// that copy of a file before the real one. The plug-in composes its paths
// as always and lets Windows redirect them; the tools that look after its
// files use this to find the ones it really reads.
#ifndef VELTRAP_DATA_FOLDERS_H
#define VELTRAP_DATA_FOLDERS_H

#include <cstring>

#include "platform/platform.h"

namespace veltrap {

struct DataFolders {
    char plugins[kMaxPath];       // hostFolder + "plugins" + the separator
    char virtualStore[kMaxPath];  // its VirtualStore copy's path, with the separator;
                                  // empty when the folder lies under no redirected location
    bool virtualStoreExists;      // that copy is there
};

// Fills folders for the host folder hostFolder (ending with its separator).
// False when the plugins folder's path does not fit in kMaxPath bytes. A
// VirtualStore path that cannot be worked out or does not fit is left empty.
bool find_data_folders(const char* hostFolder, DataFolders& folders);

// hostFolder + "plugins" + separator into out; false, with out empty, when
// that does not fit.
inline bool compose_plugins_folder(const char* hostFolder, char separator, char (&out)[kMaxPath]) {
    static constexpr char kFolder[] = "plugins";
    const std::size_t length = std::strlen(hostFolder), folderLength = sizeof kFolder - 1;
    out[0] = '\0';
    if (length + folderLength + 2 > kMaxPath) return false;
    std::memcpy(out, hostFolder, length);
    std::memcpy(out + length, kFolder, folderLength);
    out[length + folderLength] = separator;
    out[length + folderLength + 1] = '\0';
    return true;
}

}  // namespace veltrap

#endif
