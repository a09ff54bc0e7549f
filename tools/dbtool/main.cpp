// veltrap-db: looks at, verifies, repairs and edits the plug-in's address
// database (see usage_text for the commands).
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "console_output.h"
#include "names/names.h"
#include "options.h"
#include "platform/tool_platform.h"
#include "tool_error.h"
#include "veltrap_version.h"
#include "where.h"

namespace {

dbtool::Exit run(dbtool::Options o) {
    using namespace dbtool;
    if (o.command == "where") return where(o);
    const std::string path = o.database.empty() ? plugin_database(o) : o.database;
    // explain takes the ignore list the plug-in reads, which need not lie
    // beside its database.
    if (o.command == "explain" && o.database.empty() && o.ignoreFile.empty())
        o.ignoreFile = plugin_reads(plugin_folders(), veltrap::names::kIgnoreFile);
    if (o.command == "list" || o.command == "dump") return list_records(path, o);
    if (o.command == "stats") return show_stats(path);
    if (o.command == "verify") return verify(path);
    if (o.command == "create") return create(path);
    if (o.command == "repair") return repair(path, o);
    if (o.command == "remove") return remove_addresses(path, o);
    if (o.command == "clean") return clean(path, o);
    if (o.command == "unlearn") return unlearn(path, o);
    if (o.command == "explain") return explain(path, o);
    if (o.command == "backup") return backup(path, o);
    if (o.command == "restore") return restore(path, o);
    return import_csv(path, o);
}

}  // namespace

// The status to end with: an interrupt that waited for a change ends the
// tool now, once the change's account is given.
int ending(dbtool::Exit status) {
    if (!dbtool::interrupt_waited()) return static_cast<int>(status);
    dbtool::note(dbtool::database_changed() ? "interrupted; the change under way was finished first"
                                            : "interrupted; nothing was changed");
    return dbtool::kInterruptedStatus;
}

int main(int argc, char** argv) {
    using dbtool::Exit;
    // Before the console's code page is set: its handler, set later, runs
    // first and gives the code page back before an interrupt ends the tool.
    dbtool::catch_signals();
    // Fully buffered, also to a console, where an unbuffered stream writes
    // every piece on its own (which makes a listing under Wine 150 times slower).
    // Notes on standard error flush it first, so the order holds.
    static char outputBuffer[64 * 1024];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    // A console shows the tool's text as it is written.
    std::optional<mail::Utf8ConsoleOutput> console;
    if (dbtool::writes_utf8()) console.emplace();
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::puts("veltrap-db " VELTRAP_VERSION_TEXT);
        return static_cast<int>(Exit::ok);
    }
    try {
        const dbtool::Options o = dbtool::parse_options(std::vector<std::string>(argv + 1, argv + argc));
        if (o.help) {
            dbtool::print(dbtool::usage_text());
            return static_cast<int>(Exit::ok);
        }
        const Exit status = run(o);
        if (std::fflush(stdout) != 0) {
            dbtool::note(dbtool::standard_output_error());
            return ending(Exit::output_failed);
        }
        return ending(status);
    } catch (const dbtool::ToolError& e) {
        dbtool::note(e.what());
        if (e.status() == Exit::bad_argument) dbtool::note("try veltrap-db --help");
        return ending(e.status());
    } catch (const std::exception& e) {
        dbtool::note(e.what());
        return ending(Exit::write_failed);
    }
}
