// list, dump, stats and verify.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "commands.h"
#include "csv/csv_record.h"
#include "database_file.h"
#include "local_clock.h"
#include "platform/tool_platform.h"
#include "records.h"
#include "platform/file_handle.h"

namespace dbtool {

namespace {

// The looking commands show a damaged database as far as it can be read,
// with a warning; a file that is no database at all they refuse.
void require_readable(const Database& db) {
    // Tested before the damage warning, as nothing can be listed here. Taking front() needs
    // describe_damage to give at least one line for an unreadable file.
    if (!db.check.readable()) throw ToolError(Exit::damaged, db.path + ": " + describe_damage(db).front());
    if (db.check.damaged())
        note("warning: " + db.path + " is damaged (see veltrap-db verify); these are the " +
             std::to_string(db.check.records) + " records that can be read");
}

// Shared by everything that prints; only list_records points it elsewhere, and it must be stdout
// again before that file goes.
std::FILE* output = stdout;  // where print writes: a listing may go to a file
// Not owned: set for as long as a CapturedText lives.
CapturedText* captured = nullptr;  // takes what goes to standard output and error

// A text already wider than the column is returned whole, never cut.
std::string pad_left(const std::string& s, std::size_t width) {
    return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}
std::string pad_right(const std::string& s, std::size_t width) {
    return s.size() < width ? s + std::string(width - s.size(), ' ') : s;
}

bool shown(const Options& o, RecordClass c) {
    if (!o.good && !o.bad && !o.mixed && !o.unused) return true;
    switch (c) {
        case RecordClass::good: return o.good;
        case RecordClass::bad: return o.bad;
        case RecordClass::mixed: return o.mixed;
        case RecordClass::unused: return o.unused;
    }
    return false;
}

// Returns how many records it printed.
std::uint64_t print_csv(const Database& db, const Options& o) {
    // Printed even when no record passes the class filter.
    print(std::string(veltrap::kCsvHeading) + "\n");
    char line[veltrap::kCsvLineSize];
    const veltrap::LocalTimeFn clock = record_clock(o.utc);
    std::uint64_t count = 0;
    walk_again(db, [&](const DBRecord& r) {
        if (!shown(o, classify(r))) return;
        // The one buffer is reused for every record; the returned length says how much of it
        // belongs to this one.
        const std::size_t length = veltrap::format_csv_record(r, line, clock);
        print(std::string(line, length) + "\n");
        ++count;
    });
    return count;
}

// The widths of the counters' columns, as the load's walk meets the records.
struct Widths {
    // Starts at the widths of the headings "good" and "bad", so a column is never narrower than
    // its heading. A good counter of 12345 widens its column to 5.
    std::size_t good = 4, bad = 3;
    void fit(const DBRecord& r) {
        good = std::max(good, std::to_string(r.counterGood).size());
        bad = std::max(bad, std::to_string(r.counterBad).size());
    }
};

// The rows in a walk of their own: nothing is held. Returns how many it printed.
std::uint64_t print_table(const Database& db, const Widths& widths, const Options& o) {
    const veltrap::LocalTimeFn clock = record_clock(o.utc);
    const std::size_t goodWidth = widths.good, badWidth = widths.bad;
    // The size of the time buffer less its terminating null.
    const std::size_t timeWidth = veltrap::kLocalTimeSize - 1;
    print(pad_right("class", 6) + "  " + pad_left("good", goodWidth) + "  " + pad_left("bad", badWidth) + "  " +
          pad_right("last good", timeWidth) + "  " + pad_right("last bad", timeWidth) + "  address\n");
    std::uint64_t count = 0, records = 0;
    walk_again(db, [&](const DBRecord& r) {
        // Counted before the filter, so that the last line can say "3 of 10 records".
        ++records;
        if (!shown(o, classify(r))) return;
        print(pad_right(class_name(classify(r)), 6) + "  " + pad_left(std::to_string(r.counterGood), goodWidth) +
              "  " + pad_left(std::to_string(r.counterBad), badWidth) + "  " + local_time(r.lastGood, clock) +
              "  " + local_time(r.lastBad, clock) + "  " + printable(address_of(r)) + "\n");
        ++count;
    });
    print(std::to_string(count) + " of " + std::to_string(records) + " records\n");
    return count;
}

// Age of the last sighting, in bands of days.
struct AgeBand {
    const char* name;
    std::int64_t belowDays;  // the band holds ages under this many days
};
// The limits must ascend and the last must be INT64_MAX, as the search in Ages::count takes the
// first band that fits and has no other end. An age of 45 days passes 1, 7 and 30 and stops at 91.
constexpr AgeBand kAgeBands[] = {
    {"under a day", 1},      {"1 to 7 days", 7},         {"1 to 4 weeks", 30},  {"1 to 3 months", 91},
    {"3 to 12 months", 365}, {"1 to 2 years", 730},      {"over 2 years", INT64_MAX},
};
constexpr std::size_t kBands = sizeof kAgeBands / sizeof kAgeBands[0];

// The records counted by the age of their last sighting, as a walk meets them.
struct Ages {
    // Read once, so every record is measured against the same moment.
    std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    std::uint64_t future = 0, counts[kBands] = {};
    void count(const DBRecord& r) {
        // Signed and 64 bits wide: a sighting later than now comes out negative instead of
        // wrapping to a huge age.
        const std::int64_t age = now - last_sighting(r);
        if (age < 0) {
            ++future;
            return;
        }
        // Whole days count: 86399 seconds are 0 days, the first band, and 86400 are 1 day, the
        // second. A record with both times 0 ends in the last band.
        std::size_t band = 0;
        while (age / 86400 >= kAgeBands[band].belowDays) ++band;
        ++counts[band];
    }
};

void print_histogram(const Ages& ages) {
    const std::uint64_t future = ages.future;
    const std::uint64_t* counts = ages.counts;
    // All bars share one scale, the future one included.
    const std::uint64_t most = std::max<std::uint64_t>(future, *std::max_element(counts, counts + kBands));
    const auto bar = [&](const char* name, std::uint64_t n) {
        // At most kMostMarks marks; any count above zero gets at least one.
        constexpr std::uint64_t kMostMarks = 40;
        // With a largest count of 1000, a count of 500 gets 20 marks, and 10 gets 0 by division,
        // raised to 1 by n > 0. The test for 0 avoids dividing by it when there are no records.
        const std::size_t marks = static_cast<std::size_t>(most == 0 ? 0 : std::max<std::uint64_t>(n > 0, n * kMostMarks / most));
        print("  " + pad_right(name, 15) + pad_left(std::to_string(n), 7) + (marks ? "  " : "") +
              std::string(marks, '#') + "\n");
    };
    print("Last seen (the later of last good and last bad)\n");
    if (future > 0) bar("in the future", future);
    for (std::size_t i = 0; i < kBands; ++i) bar(kAgeBands[i].name, counts[i]);
}

}  // namespace

// Walks the database twice: the load measures the columns over the records to be shown, then the
// printing walk writes the rows, so no record need be held.
Exit list_records(const std::string& path, const Options& o) {
    Widths widths;
    const Database db = load_database(path, [&](const DBRecord& r) {
        if (shown(o, classify(r))) widths.fit(r);
    });
    // An output file named: the listing goes there ("-": standard output),
    // as a text file, as the plug-in writes its export.
    const std::string to = o.operands.empty() ? "-" : o.operands[0];
    // Must come before the open, since mode "w" empties the file it names.
    if (to != "-") refuse_output_over_database(to, path, "the listing");
    veltrap::File file;
    if (to != "-" && !file.open(to.c_str(), "w"))
        throw ToolError(Exit::write_failed, "cannot write " + to + " (" + system_error_text() + ")");
    // Resets output when an exception leaves the function too. Declared after file, it is
    // destroyed first, so output does not outlive the open file.
    struct Restore {
        ~Restore() { output = stdout; }
    } restore;
    if (to != "-") output = file.get();
    require_readable(db);
    const std::uint64_t shownRecords = o.csv ? print_csv(db, o) : print_table(db, widths, o);
    if (to == "-") return Exit::ok;
    // print passes over failed writes to a file, so they are caught here; closing reports what
    // fails when the last buffered text is written.
    if (std::ferror(file.get()) != 0 || !file.close())
        throw ToolError(Exit::write_failed, "cannot write " + to + " (" + system_error_text() + ")");
    // The file is closed by now, and the message belongs on standard output.
    output = stdout;
    print("wrote " + count_of(shownRecords, "record", "records") + " to " + to + "\n");
    return Exit::ok;
}

Exit show_stats(const std::string& path) {
    std::uint64_t classes[4] = {};
    Ages ages;
    const Database db = load_database(path, [&](const DBRecord& r) {
        // The class value is the index, so the names below must stand in the order of RecordClass.
        ++classes[static_cast<int>(classify(r))];
        ages.count(r);
    });
    require_readable(db);
    print(pad_right("Database", 13) + path + "\n");
    print(pad_right("File size", 13) + std::to_string(db.check.fileSize) + " bytes\n");
    print(pad_right("Records", 13) + std::to_string(db.check.records) + "\n");
    const char* names[4] = {"good only", "bad only", "mixed", "unused"};
    for (int i = 0; i < 4; ++i) print("  " + pad_right(names[i], 15) + pad_left(std::to_string(classes[i]), 7) + "\n");
    print_histogram(ages);
    const std::vector<std::string> damage = describe_damage(db);
    if (damage.empty()) print(pad_right("Damage", 13) + "none\n");
    else print("Damage\n");
    for (const std::string& line : damage) print("  " + line + "\n");
    return Exit::ok;
}

// Does without require_readable: damage is the result asked for here, so it is printed in full and
// told by the exit code instead of being thrown.
Exit verify(const std::string& path) {
    const Database db = load_database(path);
    const std::vector<std::string> damage = describe_damage(db);
    if (damage.empty()) {
        print(path + ": sound, " + std::to_string(db.check.records) + " records in " +
              std::to_string(db.check.fileSize) + " bytes\n");
        return Exit::ok;
    }
    print(path + ": damaged\n");
    for (const std::string& line : damage) print("  " + line + "\n");
    return Exit::damaged;
}

// Only text bound for standard output is captured; a listing sent to a file still goes to the
// file.
void print(const std::string& text) {
    if (output == stdout && captured != nullptr) {
        captured->output += text;
        return;
    }
    // A short write to a file is left for list_records to find with ferror; on standard output it
    // ends the command.
    if (std::fwrite(text.data(), 1, text.size(), output) == text.size() || output != stdout) return;
    // Nothing more can reach the reader: stop here, saying why.
    throw ToolError(Exit::output_failed, standard_output_error());
}

// Reads errno, so call it straight after the failed write, before another call can change it.
std::string standard_output_error() {
    return std::string("cannot write to standard output (") + std::strerror(errno) + ")";
}

void note(const std::string& text) {
    if (captured != nullptr) {
        captured->notes += text + "\n";
        return;
    }
    // Standard output is buffered: flushed first, its earlier text appears ahead of the note when
    // both go to one console.
    std::fflush(stdout);
    const std::string line = "veltrap-db: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// Captured text has nothing to flush and counts as success.
bool flush_output() { return captured != nullptr || std::fflush(stdout) == 0; }

// Captures from here until the destructor runs. One at a time: the destructor clears the pointer
// and does not bring back an earlier capture.
CapturedText::CapturedText() { captured = this; }
CapturedText::~CapturedText() { captured = nullptr; }

}  // namespace dbtool
