// The command line: veltrap-db [--db FILE] COMMAND [OPTIONS] [OPERANDS]
#ifndef VELTRAP_DBTOOL_OPTIONS_H
#define VELTRAP_DBTOOL_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dbtool {

struct Options {
    bool help = false;
    std::string command;
    std::string database;  // empty: the default beside the tool
    std::vector<std::string> operands;

    // list, dump: the classes to show (none given: all)
    bool good = false, bad = false, mixed = false, unused = false;
    bool csv = false;
    bool utc = false;  // list, dump, import: times in UTC instead of local time
    bool dryRun = false;
    bool force = false;  // changes: replace a read-only database too
    std::optional<std::uint32_t> olderThanDays;  // clean
    std::optional<std::uint32_t> seenFewerThan;  // clean
    bool spam = false, ham = false;  // unlearn: the verdict the messages were learned with
    // explain
    bool learn = false, tsv = false;
    std::string ignoreFile;    // empty: veltrap_ignore.txt beside the database
    std::optional<int> prio;   // none: the host's stored setting
};

// Parses the arguments after the program name. Throws ToolError
// (Exit::bad_argument) for an unknown command, an option the command does
// not take, a bad number or the wrong number of operands.
Options parse_options(const std::vector<std::string>& args);

// The usage text, ending with a line end.
const char* usage_text();

}  // namespace dbtool

#endif
