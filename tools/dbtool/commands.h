// The tool's commands. Each reads the database it is given, prints to
// standard output (or to a CapturedText), and returns its exit status or
// throws ToolError.
#ifndef VELTRAP_DBTOOL_COMMANDS_H
#define VELTRAP_DBTOOL_COMMANDS_H

#include <cstdint>
#include <ctime>
#include <string>

#include "options.h"
#include "records.h"
#include "tool_error.h"

namespace dbtool {

// Looking: change nothing.
Exit list_records(const std::string& path, const Options& o);
Exit show_stats(const std::string& path);
Exit verify(const std::string& path);

// Explaining: the plug-in's judgement of a message, or what learning it
// would count (explain_command.cpp); changes nothing.
Exit explain(const std::string& path, const Options& o);

// Changing: each writes a new database and puts it in place (database_file.h).
Exit create(const std::string& path);
Exit repair(const std::string& path, const Options& o);
Exit remove_addresses(const std::string& path, const Options& o);
Exit clean(const std::string& path, const Options& o);
Exit unlearn(const std::string& path, const Options& o);
Exit import_csv(const std::string& path, const Options& o);
// restore FILE: the database holds exactly the records of FILE (a database
// file, such as a backup or a .bak, or an export file), in its order.
Exit restore(const std::string& path, const Options& o);

// backup [FILE]: a copy of the database, byte for byte, at FILE, where
// nothing may be yet (none given: dated_backup_path).
Exit backup(const std::string& path, const Options& o);

// The records clean with o's conditions would remove, by class; records
// gets how many the database holds. Changes nothing.
ClassCounts count_cleaned(const std::string& path, const Options& o, std::uint64_t& records);

// What restoring the database at path from the file at from would do to its
// records (the first record of each address compared: counters and times).
struct RestoreAccount {
    std::uint64_t added = 0, removed = 0, changed = 0, kept = 0;
    bool sameRecords = false;  // the same records in the same order
};
// Changes nothing; throws ToolError as restore does for its source.
RestoreAccount restore_account(const std::string& path, const std::string& from, bool utc);
// "would add 3 records, remove 5 and change 12; 12 stay as they are"
// ("adding 3 records, removing 5 ..." once done).
std::string describe_restore(const RestoreAccount& account, bool done);

// Writes text to standard output as it is (never as a format). Throws
// ToolError (Exit::output_failed) when standard output takes no more.
void print(const std::string& text);
// "cannot write to standard output" and the C library's reason.
std::string standard_output_error();
// Writes "veltrap-db: text" and a line end to standard error.
void note(const std::string& text);
// Flushes standard output; false when that fails.
bool flush_output();

// While one is alive, what print would write to standard output and what
// note would write to standard error go into it instead (each note as its
// text and a line end, without the program's name): the manager shows them
// in its window. One at a time, on one thread.
struct CapturedText {
    CapturedText();
    ~CapturedText();
    CapturedText(const CapturedText&) = delete;
    CapturedText& operator=(const CapturedText&) = delete;

    std::string notes;
    std::string output;
};

}  // namespace dbtool

#endif
