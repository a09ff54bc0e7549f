// The file-system questions the mail reader asks, as the platform seam
// answers them (platform/program_files.h), and the conversions of the wide
// Windows API.
#ifndef VELTRAP_MAIL_FOLDERS_H
#define VELTRAP_MAIL_FOLDERS_H

#include "platform/program_files.h"
#if defined(_WIN32)
#include "platform/wide_text.h"
#endif

namespace mail {

using veltrap::PathKind;
using veltrap::FolderEntries;
using veltrap::FileIdentity;
using veltrap::path_kind;
using veltrap::list_folder;
using veltrap::file_size;
using veltrap::open_for_reading;
using veltrap::open_for_appending;
using veltrap::remove_file;
using veltrap::binary_standard_input;
using veltrap::is_disk_file;
using veltrap::replace_file;
using veltrap::rename_file;
using veltrap::file_identity;
using veltrap::same_file;
using veltrap::file_begins_with;
using veltrap::join_path;

#if defined(_WIN32)
using veltrap::ansi_to_utf8;
using veltrap::utf8_to_wide;
using veltrap::wide_to_utf8;
#endif

}  // namespace mail

#endif
