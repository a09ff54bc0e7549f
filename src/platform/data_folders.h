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

#include "names/names.h"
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

}  // namespace veltrap

#endif
