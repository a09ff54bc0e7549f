// create, repair, remove, clean, import, unlearn and restore: each builds the
// new list of records and hands it to rewrite_database, or with --dry-run only
// says what would change; and backup, which copies the database as it is.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "address_db/address_db.h"
#include "commands.h"
#include "folders.h"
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
// database has been found sound. With countByClass, the account ends with
// how many of how many records go, by class.
template <typename Predicate>
bool drop_records(const std::string& path, const Options& o, Report& report, Predicate goes,
                  const RecordVisitor& visit = nullptr, const std::function<void()>& sound = nullptr,
                  bool countByClass = false) {
    ClassCounts dropped;
    const Database db = load_database_to_change(path, [&](const DBRecord& r) {
        if (visit) visit(r);
        if (!goes(r)) return;
        say_removed(r, o, report);
        dropped.add(r);
    });
    if (db.check.damaged()) report.clear();
    require_sound(db);
    if (sound) sound();
    if (dropped.total() == 0) {
        report.say("nothing to remove; " + db.path + " is unchanged\n");
        return false;
    }
    if (countByClass)
        report.act(o.dryRun ? "would remove " : "removing ", "would remove ",
                   removed_of(dropped, db.check.records) + "\n");
    const std::uint64_t kept = db.check.records - dropped.total();
    put_in_place(db, kept, [&](const DBRecord& r) { return !goes(r); }, o, report);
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

// Throws ToolError (Exit::would_double) when more than half of the imported records
// hold exactly the counters and times their address has in the database (found,
// before the merge): an export of this database, whose counters an import
// would count a second time.
void refuse_doubling(const std::string& from, const RecordList& imported, const FirstRecords& found) {
    std::uint64_t same = 0;
    for (const DBRecord in : imported) {
        const FirstRecords::Found& r = found[found.first(in.address, in.addressLength)];
        same += r.known() && r.counterGood == in.counterGood && r.counterBad == in.counterBad &&
                r.lastGood == in.lastGood && r.lastBad == in.lastBad;
    }
    if (same * 2 <= imported.size()) return;
    throw ToolError(Exit::would_double,
                    (from == "-" ? std::string("standard input") : from) + ": " + std::to_string(same) + " of its " +
                        count_of(imported.size(), "record", "records") +
                        " hold the very counters and times the database holds for them, as an export of this "
                        "database does: importing it would double their counters. To go back to what the file "
                        "holds, restore it (veltrap-db restore FILE); to add it all the same, import --force. "
                        "Nothing was changed");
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
        // Behind a header that is not ours the records are trusted only when
        // asked; a file in which none is found is left alone, forced or not.
        const bool headerRead = db.check.header != veltrap::HeaderFault::too_short;
        const bool noDatabase = headerRead && not_a_database(db);
        if (!db.check.readable() && (!o.force || !headerRead || noDatabase))
            throw ToolError(Exit::damaged,
                            "cannot repair " + path + ": " + damage.front() +
                                (noDatabase ? std::string(", and no record is found in it: ") + kNotADatabase +
                                                  "; nothing was changed"
                                 : headerRead ? "; repair --force writes a valid database of the " +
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

namespace {

// Whether clean with o's conditions drops a record, at time now.
std::function<bool(const DBRecord&)> cleaning_rule(const Options& o, std::time_t now) {
    const std::optional<std::uint32_t> olderThanDays = o.olderThanDays, seenFewerThan = o.seenFewerThan;
    return [=](const DBRecord& r) {
        const bool old = !olderThanDays || std::int64_t{now} - last_sighting(r) > std::int64_t{*olderThanDays} * 86400;
        const bool rare = !seenFewerThan || std::uint64_t{r.counterGood} + r.counterBad < std::uint64_t{*seenFewerThan};
        return old && rare;
    };
}

}  // namespace

ClassCounts count_cleaned(const std::string& path, const Options& o, std::uint64_t& records) {
    const auto goes = cleaning_rule(o, std::time(nullptr));
    ClassCounts counts;
    const Database db = load_database(path, [&](const DBRecord& r) {
        if (goes(r)) counts.add(r);
    });
    records = db.check.records;
    return counts;
}

Exit clean(const std::string& path, const Options& o) {
    return report_after_the_lock([&](Report& report) {
        drop_records(path, o, report, cleaning_rule(o, std::time(nullptr)), nullptr, nullptr, true);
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
        if (!o.force) refuse_doubling(from, imported, found);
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

namespace {

// The records a restore puts in place, in their order: those of a database
// file (a backup, a .bak) or of an export file.
struct RestoreSource {
    RecordList records;
    bool database = false;
};

// Reads the whole source before the database is locked. Throws ToolError for
// a missing source, the database itself, a damaged database file and an
// export file with a line that is not an export line.
RestoreSource read_restore_source(const std::string& from, const std::string& path, bool utc) {
    if (!veltrap::file_exists(from.c_str())) throw ToolError(Exit::no_file, "no file at " + from + "; nothing was changed");
    if (same_file(from, path))
        throw ToolError(Exit::bad_argument, from + " is the database itself; name its backup; nothing was changed");
    RestoreSource source;
    if (!mail::file_begins_with(utf8_path(from), veltrap::szDBHeader)) {
        source.records = read_export_lines(from, record_clock(utc));
        return source;
    }
    source.database = true;
    const Database backup = load_database(from, [&](const DBRecord& r) { source.records.push_back(r); });
    if (backup.check.damaged())
        throw ToolError(Exit::damaged, from + " is damaged, so nothing was changed: see veltrap-db --db " + from + " verify");
    return source;
}

// Compares the database's records, as its walk meets them, with a restore's.
class RestoreComparison {
public:
    explicit RestoreComparison(const RecordList& source) : source_(source), index_(source), matched_(source.size()) {}

    void see(const DBRecord& r) {
        const std::size_t i = index_.find(r.address, r.addressLength);
        const std::uint64_t place = seen_++;
        if (i == AddressIndex::npos || matched_[i]) {
            ++account_.removed;
            return;
        }
        matched_[i] = true;
        ++matchedCount_;
        inOrder_ = inOrder_ && i == place;
        const DBRecord s = source_[i];
        const bool same = s.counterGood == r.counterGood && s.counterBad == r.counterBad && s.lastGood == r.lastGood &&
                          s.lastBad == r.lastBad;
        ++(same ? account_.kept : account_.changed);
    }

    RestoreAccount account() const {
        RestoreAccount a = account_;
        a.added = source_.size() - matchedCount_;
        a.sameRecords = inOrder_ && a.added == 0 && a.removed == 0 && a.changed == 0;
        return a;
    }

private:
    const RecordList& source_;
    AddressIndex index_;
    std::vector<bool> matched_;
    std::uint64_t seen_ = 0, matchedCount_ = 0;
    bool inOrder_ = true;
    RestoreAccount account_;
};

std::string describe_source(const std::string& from, const RestoreSource& source) {
    return from + ": " + (source.database ? "an address database, " : "an export file, ") +
           count_of(source.records.size(), "record", "records") + "\n";
}

}  // namespace

std::string describe_restore(const RestoreAccount& a, bool done) {
    return std::string(done ? "adding " : "would add ") + count_of(a.added, "record", "records") + ", " +
           (done ? "removing " : "remove ") + std::to_string(a.removed) + " and " + (done ? "changing " : "change ") +
           std::to_string(a.changed) + "; " + std::to_string(a.kept) + (a.kept == 1 ? " stays as it is" : " stay as they are");
}

RestoreAccount restore_account(const std::string& path, const std::string& from, bool utc) {
    const RestoreSource source = read_restore_source(from, path, utc);
    RestoreComparison comparison(source.records);
    if (veltrap::file_exists(path.c_str())) load_database(path, [&](const DBRecord& r) { comparison.see(r); });
    return comparison.account();
}

Exit backup(const std::string& path, const Options& o) {
    const std::string to = o.operands.empty() ? dated_backup_path(path, std::time(nullptr)) : o.operands[0];
    std::uint64_t records = 0, size = 0;
    bool damaged = false;
    {
        // Under the writer lock: no learning lands while the file is copied.
        const Database db = load_database_to_change(path);
        if (!db.check.readable())
            throw ToolError(Exit::damaged, path + ": " + describe_damage(db).front() + "; nothing was written");
        copy_database(db, to);
        records = db.check.records;
        size = static_cast<std::uint64_t>(db.check.fileSize);
        damaged = db.check.damaged();
    }
    if (damaged) note("warning: " + path + " is damaged (see veltrap-db verify); the backup holds it as it is");
    print(to + ": a backup of " + path + ", " + count_of(records, "record", "records") + " in " +
          count_of(size, "byte", "bytes") + "\n");
    return Exit::ok;
}

Exit restore(const std::string& path, const Options& o) {
    const std::string& from = o.operands[0];
    const RestoreSource source = read_restore_source(from, path, o.utc);
    RestoreComparison comparison(source.records);
    if (!veltrap::file_exists(path.c_str())) {
        if (o.dryRun) {
            print(describe_source(from, source) + describe_restore(comparison.account(), false) +
                  "\ndry run: there is no database at " + path + " yet\n");
            return Exit::ok;
        }
        create_database(path);
    }
    return report_after_the_lock([&](Report& report) {
        const Database db = load_database_to_change(path, [&](const DBRecord& r) { comparison.see(r); });
        const RestoreAccount account = comparison.account();
        report.say(describe_source(from, source));
        if (account.sameRecords && !db.check.damaged()) {
            report.say(path + " holds exactly these records already; nothing to restore\n");
            return Exit::ok;
        }
        const std::string would = describe_restore(account, false), doing = describe_restore(account, true);
        report.act(o.dryRun ? would.c_str() : doing.c_str(), would.c_str(), "\n");
        put_in_place(db, source.records.size(), [](const DBRecord&) { return false; }, o, report,
                     [&](const RecordVisitor& put) {
                         for (const DBRecord r : source.records) put(r);
                     });
        return Exit::ok;
    });
}

}  // namespace dbtool
