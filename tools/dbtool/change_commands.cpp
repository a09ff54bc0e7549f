// create, repair, remove, clean and import: each builds the new list of records and
// hands it to rewrite_database, or with --dry-run only says what would change.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "csv/csv_record.h"
#include "database_file.h"
#include "explanation.h"
#include "text/text.h"
#include "line_reader.h"
#include "local_clock.h"
#include "platform/tool_platform.h"
#include "platform/file_handle.h"
#include "records.h"

namespace dbtool {

namespace {

constexpr std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    return b > UINT32_MAX - a ? UINT32_MAX : a + b;
}

// What a change command has to say, held until the database's writer lock is
// let go: a reader that stops reading (a pager, a full pipe) would otherwise
// stop the command with the lock held, and the plug-in drops a learn it cannot
// lock within two seconds. A long account (a clean of most of a large
// database) goes on into a scratch file, so that it takes no more memory than
// a short one.
// An action ("removing X") is worded by its outcome once that is known:
// "would remove X" for a dry run, and for a change that was then refused.
class Report {
public:
    std::vector<std::string> notes;  // for standard error, before the output
    bool changed = false;            // the new database is in place

    void say(const std::string& text) { add("", "", text); }
    void act(const char* doing, const char* wouldDo, const std::string& text) { add(doing, wouldDo, text); }
    // Forgets every line said so far.
    void clear() {
        held_.clear();
        if (spilled_) std::rewind(scratch_.get());
        spilled_ = 0;
    }
    // Prints the output, with every action as done (carriedOut) or as it would be.
    void print_output(bool carriedOut) {
        if (spilled_ != 0) {
            std::rewind(scratch_.get());
            std::string part;
            std::vector<char> block(kHeldMost);
            std::uint64_t left = spilled_;
            while (left > 0) {
                const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
                if (std::fread(block.data(), 1, want, scratch_.get()) != want)
                    throw ToolError(Exit::output_failed, "cannot read back what the change had to say");
                part.append(block.data(), want);
                left -= want;
                print_lines(part, carriedOut);
            }
        }
        std::string last = held_;
        print_lines(last, carriedOut);
    }

private:
    static constexpr std::size_t kHeldMost = 1 << 20;

    // A line is held as its three parts, each after its length in 4 bytes.
    void add(const std::string& doing, const std::string& wouldDo, const std::string& text) {
        for (const std::string* part : {&doing, &wouldDo, &text}) {
            const std::uint32_t n = static_cast<std::uint32_t>(part->size());
            held_.append(reinterpret_cast<const char*>(&n), sizeof n);
            held_ += *part;
        }
        if (held_.size() < kHeldMost) return;
        if (!scratch_ && !scratch_.take(open_scratch_file())) return;  // none to be had: held on
        if (std::fwrite(held_.data(), 1, held_.size(), scratch_.get()) != held_.size()) return;
        spilled_ += held_.size();
        held_.clear();
    }
    // Prints the whole lines at the start of bytes and keeps the rest there.
    static void print_lines(std::string& bytes, bool carriedOut) {
        std::size_t at = 0, next = 0;
        std::string out, parts[3];
        for (;;) {
            std::size_t p = at;
            bool whole = true;
            for (std::string& part : parts) {
                std::uint32_t n = 0;
                if (bytes.size() - p < sizeof n) { whole = false; break; }
                std::memcpy(&n, bytes.data() + p, sizeof n);
                p += sizeof n;
                if (bytes.size() - p < n) { whole = false; break; }
                part.assign(bytes, p, n);
                p += n;
            }
            if (!whole) break;
            out += (carriedOut ? parts[0] : parts[1]) + parts[2];
            at = next = p;
        }
        print(out);
        bytes.erase(0, next);
    }

    std::string held_;
    veltrap::File scratch_;
    std::uint64_t spilled_ = 0;
};

// Runs change(report), which loads the database to change it and keeps what
// it has to say in report, and prints the report once change has returned or
// thrown: by then the database it loaded, and with it the lock, is gone.
template <typename Change>
Exit report_after_the_lock(Change change) {
    Report report;
    const auto print_report = [&](bool carriedOut) {
        for (const std::string& line : report.notes) note(line);
        report.print_output(carriedOut);
    };
    Exit status;
    try {
        status = change(report);
    } catch (...) {
        // The change's own error is the one to give.
        try {
            print_report(false);
        } catch (const ToolError&) {
        }
        throw;
    }
    bool written = false;
    try {
        print_report(true);
        written = flush_output();
    } catch (const ToolError&) {
    }
    // A failed write of the account must not read as a failed change.
    if (!written)
        throw ToolError(Exit::output_failed, report.changed ? "the database was changed, but the account of it could not be "
                                                              "written to standard output (" + std::string(std::strerror(errno)) + ")"
                                                            : standard_output_error() + "; nothing was changed");
    return status;
}

// Writes the new database (count records: the old ones change keeps, and
// appended) unless this is a dry run, then says so.
void put_in_place(const Database& db, std::uint64_t count, const RecordChange& change, const Options& o,
                  Report& report, const RecordSource& appended = nullptr) {
    if (o.dryRun) {
        report.say("dry run: " + db.path + " is unchanged\n");
        return;
    }
    if (!o.force && is_read_only(db.path))
        throw ToolError(Exit::write_failed, db.path + " is read-only, so nothing was changed; --force replaces it "
                                                      "all the same, and keeps it read-only");
    rewrite_database(db, change, appended);
    report.changed = true;
    report.say(db.path + " now holds " + count_of(count, "record", "records") +
               "; the old database is kept as " + backup_path(db.path) + "\n");
}

void say_removed(const DBRecord& r, const Options& o, Report& report) {
    report.act(o.dryRun ? "would remove " : "removing ", "would remove ", describe_record(r) + "\n");
}

// Loads the database to change it, saying which records goes() drops as the
// walk meets them, and drops them unless it is damaged. False when none went.
// visit sees every record as the walk meets it; sound is called once the
// database has been found sound.
template <typename Predicate>
bool drop_records(const std::string& path, const Options& o, Report& report, Predicate goes,
                  const RecordVisitor& visit = nullptr, const std::function<void()>& sound = nullptr) {
    std::uint64_t dropped = 0;
    const Database db = load_database_to_change(path, [&](const DBRecord& r) {
        if (visit) visit(r);
        if (!goes(r)) return;
        say_removed(r, o, report);
        ++dropped;
    });
    if (db.check.damaged()) report.clear();
    require_sound(db);
    if (sound) sound();
    if (dropped == 0) {
        report.say("nothing to remove; " + db.path + " is unchanged\n");
        return false;
    }
    put_in_place(db, db.check.records - dropped, [&](const DBRecord& r) { return !goes(r); }, o, report);
    return true;
}

// Reads the whole export file at path ("-": standard input) before the
// database is locked: it may be typed, or come slowly down a pipe. Throws
// ToolError for a missing file or any line that is not an export line of an
// address learning could write, naming the line, the field and what is wrong
// with it.
RecordList read_export_lines(const std::string& path, veltrap::LocalTimeFn clock) {
    if (path != "-" && !veltrap::file_exists(path.c_str())) throw ToolError(Exit::no_file, "no import file at " + path);
    veltrap::File file;
    if (path == "-") use_binary_standard_input();
    else if (!file.open(path.c_str(), "rb")) throw ToolError(Exit::no_file, "cannot read " + path);
    mail::LineReader reader(path == "-" ? stdin : file.get());
    RecordList lines;
    std::string line, errors;
    std::size_t bad = 0;
    bool tooLong = false;
    const auto refuse = [&](const std::string& why) {
        if (++bad <= 5) errors += "\n  line " + std::to_string(reader.line_number()) + ": " + why;
    };
    while (reader.next_text_line(line, tooLong, veltrap::kCsvLineSize)) {
        if (tooLong) {
            refuse("longer than any export line");
            continue;
        }
        if (line.empty() || line == veltrap::kCsvHeading) continue;
        DBRecord in;
        veltrap::CsvError error;
        if (!veltrap::parse_csv_record(line.data(), line.size(), in, error, clock)) {
            refuse(std::string(error.field) + " \"" + printable(line.substr(error.offset, std::min<std::size_t>(error.length, 60))) +
                   "\": " + error.why);
            continue;
        }
        if (!veltrap::learnable_address(in)) {
            refuse("address \"" + printable(std::string(in.address, std::min<std::size_t>(in.addressLength, 60))) +
                   "\": " + kNeverLearned);
            continue;
        }
        if (bad == 0) lines.push_back(in);
    }
    if (reader.failed()) throw ToolError(Exit::no_file, "cannot read " + path);
    if (bad > 0)
        throw ToolError(Exit::bad_import, path + " holds " +
                                              count_of(bad, "line that is not an export line",
                                                       "lines that are not export lines") +
                                              "; nothing changed" + errors);
    return lines;
}

// What an import did to the records.
struct ImportCount {
    std::size_t updated = 0, added = 0;
};

// Counts the imported records, in the order they were read, into the first
// database record of each address (found) or, for an address the database
// does not hold, into a record appended once: their counters are added and
// the later times kept. appended marks the imported places whose records
// are appended.
ImportCount merge_imported(const RecordList& imported, FirstRecords& found, std::vector<bool>& appended) {
    ImportCount count;
    appended.assign(imported.size(), false);
    for (std::size_t i = 0; i < imported.size(); ++i) {
        const DBRecord in = imported[i];
        const std::size_t at = found.first(in.address, in.addressLength);
        FirstRecords::Found& r = found[at];
        if (!r.known() && !appended[at]) {
            appended[at] = true;
            set_counts(r, in);
            ++count.added;
            continue;
        }
        r.counterGood = saturating_add(r.counterGood, in.counterGood);
        r.counterBad = saturating_add(r.counterBad, in.counterBad);
        r.lastGood = std::max(r.lastGood, in.lastGood);
        r.lastBad = std::max(r.lastBad, in.lastBad);
        ++count.updated;
    }
    return count;
}

// A change that gives the first record of each address of found the counters
// and times found holds for it, and drops those that dropped marks.
RecordChange recount(const FirstRecords& found, const std::vector<bool>* dropped = nullptr) {
    struct Walk {
        std::vector<std::size_t> order;  // the found records' list places, in file order
        std::size_t next = 0;
        std::uint64_t place = 0;
    };
    auto walk = std::make_shared<Walk>(Walk{found.found_in_file_order()});
    return [&found, dropped, walk](DBRecord& r) {
        const std::uint64_t here = walk->place++;
        if (walk->next == walk->order.size() || found[walk->order[walk->next]].place != here) return true;
        const std::size_t at = walk->order[walk->next++];
        if (dropped != nullptr && (*dropped)[at]) return false;
        r.counterGood = found[at].counterGood;
        r.counterBad = found[at].counterBad;
        r.lastGood = found[at].lastGood;
        r.lastBad = found[at].lastBad;
        return true;
    };
}

}  // namespace

Exit create(const std::string& path) {
    create_database(path);
    print(path + ": an empty database, as the plug-in creates it\n");
    return Exit::ok;
}

Exit repair(const std::string& path, const Options& o) {
    return report_after_the_lock([&](Report& report) {
        const Database db = load_database_to_change(path);
        const std::vector<std::string> damage = describe_damage(db);
        if (damage.empty()) {
            report.say(path + ": no damage found; nothing to repair\n");
            return Exit::ok;
        }
        // Behind a header that is not ours the records are trusted only when asked.
        const bool headerRead = db.check.header != veltrap::HeaderFault::too_short;
        if (!db.check.readable() && (!o.force || !headerRead))
            throw ToolError(Exit::damaged, "cannot repair " + path + ": " + damage.front() +
                                               (headerRead ? "; repair --force writes a valid database of the " +
                                                                 count_of(db.check.records, "record", "records") +
                                                                 " found behind the header"
                                                           : ""));
        report.say(path + ": damaged\n");
        for (const std::string& line : damage) report.say("  " + line + "\n");
        const DBCheck& c = db.check;
        // Records the plug-in never counts go with the damage.
        const std::uint32_t kept = c.records - c.unlearnable;
        const std::uint32_t droppedRecords = c.droppedRecords + c.unlearnable;
        const std::int64_t droppedBytes = c.droppedBytes + c.unlearnableBytes;
        std::string account = (o.dryRun ? "would keep " : "keeping ") + count_of(kept, "record", "records");
        if (c.mendedRecords > 0) account += " (" + std::to_string(c.mendedRecords) + " of them mended)";
        if (droppedBytes > 0)
            account += ", dropping " + count_of(static_cast<std::uint64_t>(droppedBytes), "byte", "bytes") +
                       (droppedRecords > 0 ? " (" + count_of(droppedRecords, "damaged record", "damaged records") +
                                                 " among them)"
                                           : "");
        report.say(account + "\n");
        put_in_place(db, kept, [](const DBRecord& r) { return veltrap::learnable_address(r); }, o, report);
        return Exit::ok;
    });
}

Exit remove_addresses(const std::string& path, const Options& o) {
    return report_after_the_lock([&](Report& report) {
        const std::set<std::string> named(o.operands.begin(), o.operands.end());
        const auto goes = [&](const DBRecord& r) { return named.count(address_of(r)) != 0; };
        std::set<std::string> found;
        drop_records(path, o, report, goes,
                     [&](const DBRecord& r) {
                         if (goes(r)) found.insert(address_of(r));
                     },
                     [&] {
                         for (const std::string& a : named)
                             if (found.count(a) == 0) report.notes.push_back("not in the database: " + printable(a));
                     });
        return found.size() == named.size() ? Exit::ok : Exit::not_found;
    });
}

Exit unlearn(const std::string& path, const Options& o) {
    for (const std::string& operand : o.operands)
        if (operand != "-") refuse_input_among_database_files(operand, path);
    // Read whole before the database is locked, as an import is.
    const auto messages = read_learned_recipients(o.operands);
    RecordList addresses;
    for (const auto& recipients : messages)
        for (const LearnedRecipient& recipient : recipients) addresses.push_back(record_of(recipient.address, {}));
    return report_after_the_lock([&](Report& report) {
        FirstRecords found(addresses);
        const Database db = load_database_to_change(path, [&](const DBRecord& r) { found.see(r); });
        require_sound(db);
        std::vector<bool> emptied(addresses.size());
        std::set<std::string> missing, atZero;
        bool counted = false;
        const char* counterName = o.spam ? "bad" : "good";
        for (const auto& recipients : messages)
            for (const LearnedRecipient& recipient : recipients) {
                // The record learning counted: the first of these bytes.
                const std::size_t at = found.first(recipient.address);
                FirstRecords::Found& r = found[at];
                if (!r.known()) {
                    missing.insert(recipient.address);
                    continue;
                }
                std::uint32_t& counter = o.spam ? r.counterBad : r.counterGood;
                const std::uint32_t down = std::min<std::uint32_t>(counter, recipient.times);
                if (down == 0) {
                    atZero.insert(recipient.address);
                    continue;
                }
                report.act(o.dryRun ? "would count " : "counting ", "would count ",
                           printable(recipient.address) + " " + counterName + " " + std::to_string(counter) + " to " +
                               std::to_string(counter - down) + "\n");
                counter -= down;
                emptied[at] = r.counterGood == 0 && r.counterBad == 0;
                counted = true;
            }
        for (const std::string& a : missing) report.notes.push_back("not in the database: " + printable(a));
        for (const std::string& a : atZero)
            report.notes.push_back("already counted " + std::string(counterName) + " 0 times: " + printable(a));
        if (!counted) {
            report.say("nothing to unlearn; " + path + " is unchanged\n");
            return missing.empty() ? Exit::ok : Exit::not_found;
        }
        // The records brought to nothing go, in their order in the file.
        std::size_t gone = 0;
        for (const std::size_t i : found.found_in_file_order())
            if (emptied[i]) {
                say_removed(record_of(addresses.address(i), found[i]), o, report);
                ++gone;
            }
        put_in_place(db, db.check.records - gone, recount(found, &emptied), o, report);
        return missing.empty() ? Exit::ok : Exit::not_found;
    });
}

Exit clean(const std::string& path, const Options& o) {
    return report_after_the_lock([&](Report& report) {
        const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
        drop_records(path, o, report, [&](const DBRecord& r) {
            const bool old = !o.olderThanDays || now - last_sighting(r) > std::int64_t{*o.olderThanDays} * 86400;
            const bool rare = !o.seenFewerThan ||
                              std::uint64_t{r.counterGood} + r.counterBad < std::uint64_t{*o.seenFewerThan};
            return old && rare;
        });
        return Exit::ok;
    });
}

Exit import_csv(const std::string& path, const Options& o) {
    const std::string& from = o.operands[0];
    if (from != "-") refuse_input_among_database_files(from, path);
    const RecordList imported = read_export_lines(from, record_clock(o.utc));
    return report_after_the_lock([&](Report& report) {
        FirstRecords found(imported);
        const Database db = load_database_to_change(path, [&](const DBRecord& r) { found.see(r); });
        require_sound(db);
        std::vector<bool> appended;
        const ImportCount count = merge_imported(imported, found, appended);
        report.say((from == "-" ? std::string("standard input") : from) + ": " +
                   count_of(imported.size(), "record", "records") + ", " + std::to_string(count.updated) +
                   " merged into known addresses, " + std::to_string(count.added) + " new\n");
        if (imported.empty()) {
            report.say("nothing to import; " + path + " is unchanged\n");
            return Exit::ok;
        }
        put_in_place(db, db.check.records + count.added, recount(found), o, report, [&](const RecordVisitor& put) {
            for (std::size_t i = 0; i < imported.size(); ++i)
                if (appended[i]) put(record_of(imported.address(i), found[i]));
        });
        return Exit::ok;
    });
}

}  // namespace dbtool
