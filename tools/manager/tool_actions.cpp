#include "tool_actions.h"

#include <cstdio>
#include <memory>

#include "commands.h"
#include "database_file.h"
#include "platform/program_files.h"
#include "header_check/ignore_list.h"
#include "platform/tool_platform.h"
#include "platform/file_handle.h"
#include "platform/platform.h"
#include "platform/text_mode.h"
#include "text/text.h"
#include "records.h"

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

// The lines of the list as a text-mode read reaches them: up to the first
// Ctrl-Z (text_mode.h), where the list ends for the plug-in; the bytes from
// there on are kept as they are.
std::vector<Line> split_lines(const std::string& bytes) {
    std::vector<Line> lines;
    std::size_t at = 0;
    const std::size_t end = veltrap::text_mode_length(bytes.data(), bytes.size());
    while (at < end) {
        const std::size_t lf = bytes.find('\n', at);
        if (lf == std::string::npos || lf > end) {
            lines.push_back({bytes.substr(at, end - at), ""});
            break;
        }
        const bool cr = lf > at && bytes[lf - 1] == '\r';
        lines.push_back({bytes.substr(at, lf - at - (cr ? 1 : 0)), cr ? "\r\n" : "\n"});
        at = lf + 1;
    }
    return lines;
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
std::string edit_list(const std::string& path, Edit edit) {
    const veltrap::WriterLock lock(path.c_str());
    if (lock.lock_file_linked()) refuse(path, path + ".lock, the list's writer lock, " + dbtool::linked_text());
    if (!lock.held()) refuse(path, path + " is being written by another program");
    std::string before;
    const bool present = veltrap::file_exists(path.c_str());
    if (present && !dbtool::read_whole_file(path, before)) refuse(path, "cannot read " + path);
    std::vector<Line> lines = split_lines(before);
    std::string account;
    if (!edit(lines, account)) return account;
    std::string after;
    for (const Line& l : lines) after += l.text + l.end;
    after += before.substr(veltrap::text_mode_length(before.data(), before.size()));  // from a Ctrl-Z on
    replace_list(path, present, before, after);
    return account;
}

}  // namespace

ToolRun run_tool(const std::function<dbtool::Exit()>& command) {
    ToolRun run;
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

std::string add_to_ignore_list(const std::string& listPath, const std::vector<std::string>& addresses) {
    return edit_list(listPath, [&](std::vector<Line>& lines, std::string& account) {
        std::string end = "\r\n";
        for (const Line& l : lines)
            if (!l.end.empty()) {
                end = l.end;
                break;
            }
        bool changed = false;
        for (const std::string& a : addresses) {
            std::string line;
            bool listed = false;
            for (const Line& l : lines) listed = listed || equal_nocase(l.text, a);
            if (listed || named_by(listPath, a, line)) {
                account += dbtool::printable(a) + " is ignored already (by the line \"" + dbtool::printable(listed ? a : line) + "\")\n";
                continue;
            }
            if (!lines.empty() && lines.back().end.empty()) lines.back().end = end;
            lines.push_back({a, end});
            account += dbtool::printable(a) + " is now on the ignore list\n";
            changed = true;
        }
        return changed;
    });
}

std::string take_off_ignore_list(const std::string& listPath, const std::vector<std::string>& addresses) {
    std::string account = edit_list(listPath, [&](std::vector<Line>& lines, std::string& said) {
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

}  // namespace manager
