// What veltrap-db (and the manager, which makes its changes) needs from the
// system beyond the C library and the platform seam of platform.h.
#ifndef VELTRAP_PLATFORM_TOOL_PLATFORM_H
#define VELTRAP_PLATFORM_TOOL_PLATFORM_H

#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/program_files.h"

namespace dbtool {

using veltrap::kInterruptedStatus;

// From here on Ctrl-C and Ctrl-Break (SIGINT elsewhere) end the tool at
// once with kInterruptedStatus, saying on standard error whether the
// database was changed, unless a ChangeInPlace is alive: then the interrupt
// waits for the change to be finished or undone (see interrupt_waited):
// the programs' one handler (veltrap::catch_interrupts) with the tool's
// answer. And a closed pipe makes a write fail instead of ending the tool.
void catch_signals();

// While one is alive, the tool puts a change in place: an interrupt waits.
class ChangeInPlace {
public:
    ChangeInPlace();
    ~ChangeInPlace();
    ChangeInPlace(const ChangeInPlace&) = delete;
    ChangeInPlace& operator=(const ChangeInPlace&) = delete;
    // The new database is in place.
    void made();
};

// Whether an interrupt came while a change was put in place, and then
// whether that change (or an earlier one) was made.
bool interrupt_waited();
bool database_changed();

// Whether the tool's text is UTF-8: on Windows when its manifest made its
// code page UTF-8 (Windows 10 1903 and later, and Wine; an older Windows
// keeps the ANSI code page); elsewhere always.
bool writes_utf8();

// Reads standard input byte for byte (on Windows not as text, which would
// end it at a Ctrl-Z and take CR LF apart).
void use_binary_standard_input();

using veltrap::system_error_text;

// A new, empty file for the tool's own use, open for reading and writing
// (binary), in the system's folder for temporary files; the system removes
// it once it is closed. Null when none can be made.
std::FILE* open_scratch_file();

// Removes the file at path, also a read-only one; false when it is still there.
bool remove_file(const std::string& path);

// True when the file at path is marked read-only (POSIX: no write permission
// for anyone; Windows: the read-only attribute).
bool is_read_only(const std::string& path);

// A path of the tool (in the ANSI code page on Windows) as the mail library
// takes it: in UTF-8.
std::string utf8_path(const std::string& path);

// Whether the two paths name one file that exists, compared as files
// (volume and file index, or device and inode), however they are spelt.
bool same_file(const std::string& a, const std::string& b);

// Gives the open file to the mode and owner (POSIX) or the attributes
// (Windows) of the file at from, through its descriptor. False when they
// could not all be set.
bool copy_file_attributes(const std::string& from, std::FILE* to);

}  // namespace dbtool

#endif
