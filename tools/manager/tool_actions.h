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

// Where the ignore list of the database at dbPath is: the list the plug-in
// reads (reads), and where an edit of it goes (writes). For one of the
// plug-in's own databases (in the plugins folder beside the program, or its
// VirtualStore copy) that is the list the plug-in reads there, as veltrap-db
// where tells it: the VirtualStore copy's where there is one. Where the
// database is in the VirtualStore copy but the list only in the plugins
// folder, an edit writes the whole list, changed, into the copy, as Windows
// does for a host that changes it. Any other database's list is beside it.
struct IgnoreListPlace {
    std::string reads, writes;
};
IgnoreListPlace ignore_list_place(const std::string& dbPath);
inline std::string plugin_ignore_list(const std::string& dbPath) { return ignore_list_place(dbPath).reads; }

// The ignore list's edits. Each takes the list's writer lock, reads the list
// (a missing one is empty), changes only the lines it says, and puts the new
// list in place as veltrap-db puts a database: written beside it, read back,
// the list checked to be as it was read, the old list kept as .bak. Lines it
// does not touch stay byte for byte. Returns what it did, one line for each
// address; throws ToolError when the list could not be written.
//
// Adds a line for each address that no line the plug-in reads names yet,
// in the list's own line ends (CR LF for a new list): at the end, after a
// line end for a last line that has none, or where the list holds a Ctrl-Z
// (at which the plug-in's read of it ends), before the line that holds it.
std::string add_to_ignore_list(const IgnoreListPlace& list, const std::vector<std::string>& addresses);
// Takes away the lines that hold just one of the addresses, case ignored;
// says when a line that stays still names the address.
std::string take_off_ignore_list(const IgnoreListPlace& list, const std::vector<std::string>& addresses);

// The lines of the list the plug-in reads, in order, each with whether the
// plug-in's read reaches it (not from a line that holds a Ctrl-Z on).
struct ListedLine {
    std::string text;
    bool read = true;
};
std::vector<ListedLine> ignore_list_lines(const IgnoreListPlace& list);
// Takes away the index'th line, when it still holds text; other lines stay
// byte for byte. Returns what it did; throws ToolError as the edits above.
std::string remove_ignore_line(const IgnoreListPlace& list, std::size_t index, const std::string& text);

}  // namespace manager

#endif
