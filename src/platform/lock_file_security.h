// The security descriptor a Windows writer lock file is made with: see
// platform/lock_acl.h for how its permission list is made.
#ifndef VELTRAP_LOCK_FILE_SECURITY_H
#define VELTRAP_LOCK_FILE_SECURITY_H

#include <windows.h>

namespace veltrap {

// Makes descriptor hold the lock file's permission list made from dacl, the
// list of the file the lock stands for (dacl is changed to it, and must
// outlive descriptor), protected from the folder's, with no owner or group
// (the file gets the usual ones). False when the lock file is to inherit the
// folder's list instead: dacl is null (none at all, or not read), it does
// not add up, or the list made would not let this thread open the lock file
// itself.
bool lock_file_descriptor(PACL dacl, SECURITY_DESCRIPTOR& descriptor);

}  // namespace veltrap

#endif
