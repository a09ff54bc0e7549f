// The tool's exit statuses and the error that carries one up to main.
#ifndef VELTRAP_DBTOOL_TOOL_ERROR_H
#define VELTRAP_DBTOOL_TOOL_ERROR_H

#include <stdexcept>
#include <string>

namespace dbtool {

enum class Exit : int {
    ok = 0,
    not_found = 1,     // remove: an address named was not in the database
    unreadable_message = 1,  // explain: a message could not be read; the others were explained
    bad_argument = 2,  // unknown command or option, bad number, wrong operands
    no_file = 3,       // the database or the import file is missing or cannot be read
    damaged = 4,       // verify found damage; or a command refused a damaged database
    bad_import = 5,    // the import file holds a line that is not an export line
    write_failed = 6,  // the new database could not be written; the old one is unchanged
    exists = 7,        // create: something is already at the path
    output_failed = 8,
    would_double = 9,  // import: the file holds the database's own counters, which it would count again  // the database was changed, but what was done could not be written to standard output
};

class ToolError : public std::runtime_error {
public:
    ToolError(Exit status, const std::string& message) : std::runtime_error(message), status_(status) {}
    Exit status() const { return status_; }

private:
    Exit status_;
};

}  // namespace dbtool

#endif
