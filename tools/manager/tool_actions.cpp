#include "tool_actions.h"

#include <cstdio>
#include <memory>

#include "commands.h"
#include "database_file.h"
#include "explain_settings.h"
#include "platform/program_files.h"
#include "header_check/ignore_list.h"
#include "platform/tool_platform.h"
#include "platform/file_handle.h"
#include "platform/platform.h"
#include "platform/text_mode.h"
#include "text/text.h"
#include "records.h"
#include "where.h"

namespace manager {

namespace {

using veltrap::equal_nocase;

// The piece of the list that names address for the plug-in, or false.
bool named_by(const std::string& listPath, const std::string& address, std::string& line) {
    char piece[veltrap::kIgnoreLineSize];
    if (!veltrap::find_ignore_line(listPath.c_str(), address.c_str(), piece)) return false;
    line = piece;
    return true;
}

// A line of the list: its text and its line end ("", "\n" or "\r\n").
struct Line {
    std::string text, end;
};

// The lines of the list, every byte kept: those from a line that holds a
// Ctrl-Z on are past where the plug-in's text-mode read stops.
std::vector<Line> split_lines(const std::string& bytes) {
    std::vector<Line> lines;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t lf = bytes.find('\n', at);
        if (lf == std::string::npos) {
            lines.push_back({bytes.substr(at), ""});
            break;
        }
        // The lf > at test keeps the look-back inside this line: for an empty line lf equals at,
        // and the byte before belongs to the previous line or does not exist.
        const bool cr = lf > at && bytes[lf - 1] == '\r';
        lines.push_back({bytes.substr(at, lf - at - (cr ? 1 : 0)), cr ? "\r\n" : "\n"});
        at = lf + 1;
    }
    return lines;
}

// Whether a text-mode read of the list stops within line (it holds a Ctrl-Z).
bool ends_the_text(const Line& line) {
    return veltrap::text_mode_length(line.text.data(), line.text.size()) < line.text.size();
}

// The list at path was not changed, for why.
[[noreturn]] void refuse(const std::string& path, const std::string& why) {
    throw dbtool::ToolError(dbtool::Exit::write_failed, why + "; " + path + " is unchanged");
}

// Puts bytes in place of the list, which held before (present tells whether
// it was there), keeping before as the list's .bak; each file as every kept
// file is written (dbtool::KeptOutput).
void replace_list(const std::string& path, bool present, const std::string& before, const std::string& bytes) {
    dbtool::refuse_linked(path, path + " is unchanged");
    const std::string backup = dbtool::backup_path(path);
    if (present) dbtool::refuse_linked(backup, path + " is unchanged");
    dbtool::KeptOutput list(path, false);
    list.write(bytes);
    if (present != veltrap::file_exists(path.c_str()) || (present && !dbtool::file_holds(path, {&before})))
        refuse(path, path + " changed while the manager worked on it");
    if (present) {
        try {
            dbtool::KeptOutput kept(backup, false);
            kept.write(before);
            kept.keep();
        } catch (const dbtool::ToolError& e) {
            refuse(path, e.what());
        }
    }
    list.keep();
}

// Reads the list under its lock, lets edit change its lines and puts the result in place.
template <typename Edit>
std::string edit_list(const IgnoreListPlace& list, Edit edit) {
    const std::string& path = list.writes;
    const veltrap::WriterLock lock(path.c_str());
    if (lock.lock_file_linked()) refuse(path, path + ".lock, the list's writer lock, " + dbtool::linked_text());
    if (!lock.held()) refuse(path, path + " is being written by another program");
    std::string before, read;
    const bool present = veltrap::file_exists(path.c_str());
    if (present && !dbtool::read_whole_file(path, before)) refuse(path, "cannot read " + path);
    // A list to be written where it is not yet starts as the list read.
    read = before;
    if (!present && list.reads != path && veltrap::file_exists(list.reads.c_str()) &&
        !dbtool::read_whole_file(list.reads, read))
        refuse(path, "cannot read " + list.reads);
    std::vector<Line> lines = split_lines(read);
    std::string account;
    if (!edit(lines, account)) return account;
    std::string after;
    for (const Line& l : lines) after += l.text + l.end;
    replace_list(path, present, before, after);
    return account;
}

// Whether the two paths name one file, or are spelt alike (case ignored).
bool same_path(const std::string& a, const std::string& b) {
    return dbtool::same_file(a, b) || equal_nocase(a, b);
}

}  // namespace

IgnoreListPlace ignore_list_place(const std::string& dbPath) {
    using veltrap::names::kDatabaseFile;
    using veltrap::names::kIgnoreFile;
    const dbtool::PluginFolders folders = dbtool::plugin_folders();
    const bool inPlugins = !folders.plugins.empty() && same_path(dbPath, folders.plugins + kDatabaseFile);
    const bool inCopy = !folders.virtualStore.empty() && same_path(dbPath, folders.virtualStore + kDatabaseFile);
    if (!inPlugins && !inCopy) {
        const std::string beside = dbtool::find_explain_settings(dbPath, dbtool::Options{}).ignorePath;
        return {beside, beside};
    }
    const std::string reads = dbtool::plugin_reads(folders, kIgnoreFile);
    return {reads, inCopy ? folders.virtualStore + kIgnoreFile : reads};
}

ToolRun run_tool(const std::function<dbtool::Exit()>& command) {
    ToolRun run;
    // Declared outside the try block so that what the command printed before throwing is still
    // there to be put in run.text.
    dbtool::CapturedText captured;
    try {
        run.status = command();
    } catch (const dbtool::ToolError& e) {
        run.failed = true;
        run.status = e.status();
        run.error = e.what();
    } catch (const std::exception& e) {
        run.failed = true;
        run.status = dbtool::Exit::write_failed;
        run.error = e.what();
    }
    run.text = captured.notes + captured.output;
    return run;
}

std::string add_to_ignore_list(const IgnoreListPlace& list, const std::vector<std::string>& addresses) {
    const std::string& listPath = list.reads;
    return edit_list(list, [&](std::vector<Line>& lines, std::string& account) {
        std::string end = "\r\n";
        for (const Line& l : lines)
            if (!l.end.empty()) {
                end = l.end;
                break;
            }
        // The plug-in reads the list as text, which ends at a Ctrl-Z: new
        // lines go before the line that holds one, where its read reaches them.
        std::size_t read = 0;
        while (read < lines.size() && !ends_the_text(lines[read])) ++read;
        const bool cut = read < lines.size();
        bool changed = false;
        for (const std::string& a : addresses) {
            std::string line;
            bool listed = false;
            for (std::size_t i = 0; i < read; ++i) listed = listed || equal_nocase(lines[i].text, a);
            if (listed || named_by(listPath, a, line)) {
                account += dbtool::printable(a) + " is ignored already (by the line \"" + dbtool::printable(listed ? a : line) + "\")\n";
                continue;
            }
            if (read > 0 && read == lines.size() && lines.back().end.empty()) lines.back().end = end;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(read), Line{a, end});
            ++read;
            account += dbtool::printable(a) + " is now on the ignore list" +
                       (cut ? " (before the Ctrl-Z character at which the plug-in stops reading the list)" : "") + "\n";
            changed = true;
        }
        return changed;
    });
}

std::string take_off_ignore_list(const IgnoreListPlace& list, const std::vector<std::string>& addresses) {
    const std::string& listPath = list.writes;
    std::string account = edit_list(list, [&](std::vector<Line>& lines, std::string& said) {
        bool changed = false;
        for (const std::string& a : addresses) {
            const std::size_t before = lines.size();
            std::vector<Line> kept;
            for (Line& l : lines)
                if (!equal_nocase(l.text, a)) kept.push_back(std::move(l));
            lines = std::move(kept);
            if (lines.size() == before) {
                said += dbtool::printable(a) + " has no line of its own on the ignore list\n";
                continue;
            }
            changed = true;
            said += dbtool::printable(a) + " is off the ignore list\n";
        }
        return changed;
    });
    for (const std::string& a : addresses) {
        std::string line;
        if (named_by(listPath, a, line))
            account += dbtool::printable(a) + " is still ignored: the line \"" + dbtool::printable(line) + "\" names it\n";
    }
    return account;
}

std::vector<ListedLine> ignore_list_lines(const IgnoreListPlace& list) {
    std::string bytes;
    if (veltrap::file_exists(list.reads.c_str()) && !dbtool::read_whole_file(list.reads, bytes))
        refuse(list.reads, "cannot read " + list.reads);
    std::vector<ListedLine> lines;
    bool read = true;
    for (const Line& l : split_lines(bytes)) {
        read = read && !ends_the_text(l);
        lines.push_back({l.text, read});
    }
    return lines;
}

std::string remove_ignore_line(const IgnoreListPlace& list, std::size_t index, const std::string& text) {
    return edit_list(list, [&](std::vector<Line>& lines, std::string& account) {
        if (index >= lines.size() || lines[index].text != text) {
            account = "The ignore list changed meanwhile; nothing was taken off it.";
            return false;
        }
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(index));
        account = "The line \"" + dbtool::printable(text) + "\" is off the ignore list.";
        return true;
    });
}

}  // namespace manager
