#include "platform/data_folders.h"

namespace veltrap {

// No system but Windows redirects a program's writes.
bool find_data_folders(const char* hostFolder, DataFolders& folders) {
    folders = {};
    return names::compose_plugins_folder(hostFolder, names::kPathSeparator, folders.plugins);
}

}  // namespace veltrap
