// create, repair, remove, clean and import: each builds the new list of records and
// hands it to rewrite_database, or with --dry-run only says what would change.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <set>

#include "commands.h"
#include "address_db/csv_record.h"
#include "database_file.h"
#include "line_reader.h"
#include "local_clock.h"
#include "platform.h"
#include "records.h"

namespace dbtool {

namespace {

constexpr std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    return b > UINT32_MAX - a ? UINT32_MAX : a + b;
}

// Writes the new database unless this is a dry run, then says so.
void put_in_place(const Database& db, const RecordList& records, const Options& o) {
    if (o.dryRun) {
        print("dry run: " + db.path + " is unchanged\n");
        return;
    }
    if (!o.force && is_read_only(db.path))
        throw ToolError(Exit::write_failed, db.path + " is read-only, so nothing was changed; --force replaces it "
                                                      "all the same, and keeps it read-only");
    rewrite_database(db, records);
    print(db.path + " now holds " + count_of(records.size(), "record", "records") + "; the old database is kept as " +
          backup_path(db.path) + "\n");
}

// Drops the records for which goes() holds, saying which. False when none went.
template <typename Predicate>
bool drop_records(const Database& db, const Options& o, Predicate goes) {
    RecordList kept;
    std::size_t dropped = 0;
    for (const DBRecord r : db.records) {
        if (!goes(r)) {
            kept.push_back(r);
            continue;
        }
        print(std::string(o.dryRun ? "would remove " : "removing ") + describe_record(r) + "\n");
        ++dropped;
    }
    if (dropped == 0) {
        print("nothing to remove; " + db.path + " is unchanged\n");
        return false;
    }
    put_in_place(db, kept, o);
    return true;
}

// What an import did to the records.
struct ImportCount {
    std::size_t lines = 0, updated = 0, added = 0;
};

// Adds the export file at path ("-": standard input) to records, line by
// line; throws ToolError for a missing file or any line that is not an
// export line, naming the line, the field and what is wrong with it.
ImportCount import_export_lines(const std::string& path, RecordList& records) {
    if (path != "-" && !veltrap::file_exists(path.c_str())) throw ToolError(Exit::no_file, "no import file at " + path);
    LineReader reader(path);
    if (!reader.is_open()) throw ToolError(Exit::no_file, "cannot read " + path);
    AddressIndex index(records);
    ImportCount count;
    std::string line, errors;
    std::size_t bad = 0;
    bool tooLong = false;
    const auto refuse = [&](const std::string& why) {
        if (++bad <= 5) errors += "\n  line " + std::to_string(reader.number()) + ": " + why;
    };
    while (reader.next(line, tooLong, veltrap::kCsvLineSize)) {
        if (tooLong) {
            refuse("longer than any export line");
            continue;
        }
        if (line.empty() || line == veltrap::kCsvHeading) continue;
        DBRecord in;
        veltrap::CsvError error;
        if (!veltrap::parse_csv_record(line.data(), line.size(), in, error, cached_local_time)) {
            refuse(std::string(error.field) + " \"" + printable(line.substr(error.offset, std::min<std::size_t>(error.length, 60))) +
                   "\": " + error.why);
            continue;
        }
        ++count.lines;
        if (bad > 0) continue;
        const std::size_t at = index.find(in.address, in.addressLength);
        if (at == AddressIndex::npos) {
            records.push_back(in);
            index.add_last();
            ++count.added;
            continue;
        }
        DBRecord r = records[at];
        r.counterGood = saturating_add(r.counterGood, in.counterGood);
        r.counterBad = saturating_add(r.counterBad, in.counterBad);
        r.lastGood = std::max(r.lastGood, in.lastGood);
        r.lastBad = std::max(r.lastBad, in.lastBad);
        records.set_fields(at, r);
        ++count.updated;
    }
    if (reader.failed()) throw ToolError(Exit::no_file, "cannot read " + path);
    if (bad > 0)
        throw ToolError(Exit::bad_import, path + " holds " +
                                              count_of(bad, "line that is not an export line",
                                                       "lines that are not export lines") +
                                              "; nothing changed" + errors);
    return count;
}

}  // namespace

Exit create(const std::string& path) {
    create_database(path);
    print(path + ": an empty database, as the plug-in creates it\n");
    return Exit::ok;
}

Exit repair(const std::string& path, const Options& o) {
    const Database db = load_database_to_change(path);
    const std::vector<std::string> damage = describe_damage(db);
    if (damage.empty()) {
        print(path + ": no damage found; nothing to repair\n");
        return Exit::ok;
    }
    if (!db.check.readable()) throw ToolError(Exit::damaged, "cannot repair " + path + ": " + damage.front());
    print(path + ": damaged\n");
    for (const std::string& line : damage) print("  " + line + "\n");
    const DBCheck& c = db.check;
    std::string account = (o.dryRun ? "would keep " : "keeping ") + count_of(c.records, "record", "records");
    if (c.mendedRecords > 0) account += " (" + std::to_string(c.mendedRecords) + " of them mended)";
    if (c.droppedBytes > 0)
        account += ", dropping " + count_of(static_cast<std::size_t>(c.droppedBytes), "byte", "bytes") +
                   (c.droppedRecords > 0 ? " (" + count_of(c.droppedRecords, "damaged record", "damaged records") +
                                               " among them)"
                                         : "");
    print(account + "\n");
    put_in_place(db, db.records, o);
    return Exit::ok;
}

Exit remove_addresses(const std::string& path, const Options& o) {
    const Database db = load_database_to_change(path);
    require_sound(db);
    const std::set<std::string> named(o.operands.begin(), o.operands.end());
    std::set<std::string> found;
    for (const DBRecord r : db.records)
        if (named.count(address_of(r)) != 0) found.insert(address_of(r));
    for (const std::string& a : named)
        if (found.count(a) == 0) note("not in the database: " + printable(a));
    drop_records(db, o, [&](const DBRecord& r) { return named.count(address_of(r)) != 0; });
    return found.size() == named.size() ? Exit::ok : Exit::not_found;
}

Exit clean(const std::string& path, const Options& o) {
    const Database db = load_database_to_change(path);
    require_sound(db);
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    drop_records(db, o, [&](const DBRecord& r) {
        const bool old = !o.olderThanDays || now - last_sighting(r) > std::int64_t{*o.olderThanDays} * 86400;
        const bool rare = !o.seenFewerThan ||
                          std::uint64_t{r.counterGood} + r.counterBad < std::uint64_t{*o.seenFewerThan};
        return old && rare;
    });
    return Exit::ok;
}

Exit import_csv(const std::string& path, const Options& o) {
    Database db = load_database_to_change(path);
    require_sound(db);
    RecordList records = std::move(db.records);
    const std::string& from = o.operands[0];
    const ImportCount count = import_export_lines(from, records);
    print((from == "-" ? std::string("standard input") : from) + ": " + count_of(count.lines, "record", "records") +
          ", " + std::to_string(count.updated) + " merged into known addresses, " + std::to_string(count.added) +
          " new\n");
    if (count.lines == 0) {
        print("nothing to import; " + path + " is unchanged\n");
        return Exit::ok;
    }
    put_in_place(db, records, o);
    return Exit::ok;
}

}  // namespace dbtool
