// What the manager does to the files, through veltrap-db's own operations:
// a command run with what it prints kept for the window, and the edits of
// the ignore list.
#ifndef VELTRAP_MANAGER_TOOL_ACTIONS_H
#define VELTRAP_MANAGER_TOOL_ACTIONS_H

#include <functional>
#include <string>
#include <vector>

#include "tool_error.h"

namespace manager {

// What a command said: its notes and its output, in the order veltrap-db
// writes them, and how it ended.
struct ToolRun {
    dbtool::Exit status = dbtool::Exit::ok;
    bool failed = false;  // it threw: error holds why
    std::string error;
    std::string text;     // notes (without the "veltrap-db: " mark) and then the output
};

// Runs command with what it prints and notes kept (dbtool::CapturedText),
// and gives that back.
ToolRun run_tool(const std::function<dbtool::Exit()>& command);

// The ignore list's edits. Each takes the list's writer lock, reads the list
// (a missing one is empty), changes only the lines it says, and puts the new
// list in place as veltrap-db puts a database: written beside it, read back,
// the list checked to be as it was read, the old list kept as .bak. Lines it
// does not touch stay byte for byte. Returns what it did, one line for each
// address; throws ToolError when the list could not be written.
//
// Adds a line for each address that no line names yet, in the list's own
// line ends (CR LF for a new list), after a line end for a last line that
// has none.
std::string add_to_ignore_list(const std::string& listPath, const std::vector<std::string>& addresses);
// Takes away the lines that hold just one of the addresses, case ignored;
// says when a line that stays still names the address.
std::string take_off_ignore_list(const std::string& listPath, const std::vector<std::string>& addresses);

}  // namespace manager

#endif
