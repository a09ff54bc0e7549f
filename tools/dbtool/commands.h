// The tool's commands. Each reads the database it is given, prints to
// standard output (or to a CapturedText), and returns its exit status or
// throws ToolError.
#ifndef VELTRAP_DBTOOL_COMMANDS_H
#define VELTRAP_DBTOOL_COMMANDS_H

#include <string>

#include "options.h"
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
