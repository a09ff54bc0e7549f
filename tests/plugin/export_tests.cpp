// The CSV export beside the database, written when the configuration dialog
// is confirmed with OK: compared byte for byte, CR LF line ends included.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "names/names.h"
#include "dialog_driver.h"
#include "files.h"
#include "plugin_harness.h"
#include "recording_host.h"

namespace {

const std::string kHeading = "Address;Counter good;Counter bad;Last good;Last bad\r\n";

// A local time as a stored time.
std::uint32_t local_time(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return static_cast<std::uint32_t>(std::mktime(&tm));
}

class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plugin.loaded());
        test::reset_data_folder();
        test::recording_host::reset();
        plugin.hand_over_recording_host();
        ASSERT_EQ(plugin.init(), 0);
    }

    // Confirms the configuration dialog, which rewrites the export.
    void confirm_dialog() {
        const test::DialogRun run = test::run_config_dialog(plugin, [](HWND d) { test::click(d, IDOK); });
        ASSERT_TRUE(run.opened);
        ASSERT_TRUE(run.closed);
    }

    static std::string db_path() { return test::data_file(veltrap::names::kDatabaseFile); }
    static std::string export_path() { return test::data_file(veltrap::names::kExportFile); }
    static std::string new_export_path() { return test::data_file("veltrap.csv.new"); }
    static std::string exported() { return test::read_file(export_path()).value_or("(no export file)"); }
    static std::vector<std::string> data_folder_names() { return test::folder_entries(test::exe_folder() + "plugins"); }

    test::LoadedPlugin plugin;
};

TEST_F(ExportTest, EmptyDatabaseGivesTheHeadingOnly) {
    confirm_dialog();
    EXPECT_EQ(exported(), kHeading);
}

TEST_F(ExportTest, LearnedAddressShowsItsLearningTimeInLocalTime) {
    const std::time_t before = std::time(nullptr);
    plugin.learn("To: alpha@example.com\r\n\r\n", 1);
    const std::time_t after = std::time(nullptr);

    // The record's times, after its length byte, 17 address bytes, the NUL and the counters.
    const std::string db = test::read_file(db_path()).value();
    ASSERT_EQ(db.size(), 76u);
    const std::time_t learned = static_cast<std::time_t>(test::read_le32(db, 41 + 19 + 8));
    ASSERT_GE(learned, before);
    ASSERT_LE(learned, after);
    const std::tm local = *std::localtime(&learned);
    char when[32];
    std::snprintf(when, sizeof when, "%02d.%02d.%04d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);

    confirm_dialog();
    EXPECT_EQ(exported(), kHeading + "alpha@example.com;0;1;" + when + ";" + when + "\r\n");
}

TEST_F(ExportTest, EachRecordBecomesOneLineInFileOrder) {
    const std::uint32_t jan = local_time(2007, 1, 3, 14, 5, 9);
    const std::uint32_t dec = local_time(2010, 12, 31, 23, 59, 58);
    const std::uint32_t may = local_time(1999, 5, 7, 0, 0, 0);
    test::write_file(db_path(), test::db_header(4) + test::db_record("alpha@example.com", 0, 1, jan, jan) +
                                    test::db_record("user@example.com", 7, 4294967295u, dec, may) +
                                    test::db_record("semi;colon@example.com", 12, 0, may, dec) +
                                    test::db_record("x", 0, 0, jan, dec));
    // An earlier, longer export is replaced as a whole.
    test::write_file(export_path(), std::string(4096, 'o'));

    confirm_dialog();
    EXPECT_EQ(exported(), kHeading +
                              "alpha@example.com;0;1;03.01.2007 14:05:09;03.01.2007 14:05:09\r\n"
                              "user@example.com;7;4294967295;31.12.2010 23:59:58;07.05.1999 00:00:00\r\n"
                              // Written as stored: a ";" that splits off no formula stays.
                              "semi;colon@example.com;12;0;07.05.1999 00:00:00;31.12.2010 23:59:58\r\n"
                              "x;0;0;03.01.2007 14:05:09;31.12.2010 23:59:58\r\n");
}

TEST_F(ExportTest, DatabaseCutShortExportsTheRecordsItHolds) {
    const std::uint32_t t = local_time(2007, 12, 1, 8, 9, 10);
    test::write_file(db_path(), test::db_header(3) + test::db_record("a@example.com", 1, 0, t, t) +
                                    test::db_record("b@example.com", 0, 2, t, t) + "\x0d" + "c@exam");
    confirm_dialog();
    EXPECT_EQ(exported(), kHeading +
                              "a@example.com;1;0;01.12.2007 08:09:10;01.12.2007 08:09:10\r\n"
                              "b@example.com;0;2;01.12.2007 08:09:10;01.12.2007 08:09:10\r\n");
}

TEST_F(ExportTest, AddressThatLooksLikeAFormulaIsWrittenAsText) {
    const std::uint32_t t = local_time(2007, 1, 3, 14, 5, 9);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"=HYPERLINK(\"x\")@example.com", "'=HYPERLINK(\"x\")@example.com"},
        // A ";" that would split off a formula cell, and a leading quote, are
        // quoted as CSV quotes a field; a ";" splitting off a plain cell is not.
        {"x;=HYPERLINK(\"y\")@e", "\"x;=HYPERLINK(\"\"y\"\")@e\""},
        {"a;+1@example.com", "\"a;+1@example.com\""},
        {"a;b@example.com", "a;b@example.com"},
        {"\"q\"@example.com", "\"\"\"q\"\"@example.com\""},
        {"+1@example.com", "'+1@example.com"},
        {"-2+3@example.com", "'-2+3@example.com"},
        {"@example.com", "'@example.com"},
        {"a=b@example.com", "a=b@example.com"},  // only the first character counts
        // The mark itself: without one more, reading back would take it for the mark.
        {"'quoted@example.com", "''quoted@example.com"},
        {"'=x@example.com", "''=x@example.com"},
    };
    std::string db = test::db_header(static_cast<std::uint32_t>(cases.size()));
    std::string expected = kHeading;
    for (const auto& [stored, shown] : cases) {
        db += test::db_record(stored, 1, 1, t, t);
        expected += shown + ";1;1;03.01.2007 14:05:09;03.01.2007 14:05:09\r\n";
    }
    test::write_file(db_path(), db);
    confirm_dialog();
    EXPECT_EQ(exported(), expected);
}

TEST_F(ExportTest, TimeTheRuntimeCannotConvertLeavesItsFieldEmpty) {
    // With a 32-bit time_t the largest stored times are negative, and the
    // runtime's localtime gives no broken-down time for them.
    const std::time_t unconvertible = static_cast<std::time_t>(0xFFFFFFFFu);
    ASSERT_EQ(std::localtime(&unconvertible), nullptr) << "this runtime converts every stored time";
    const std::uint32_t t = local_time(2007, 1, 3, 14, 5, 9);
    test::write_file(db_path(), test::db_header(2) + test::db_record("a@example.com", 1, 0, 0xFFFFFFFFu, t) +
                                    test::db_record("b@example.com", 0, 1, t, 0x80000000u));
    confirm_dialog();
    EXPECT_EQ(exported(), kHeading +
                              "a@example.com;1;0;;03.01.2007 14:05:09\r\n"
                              "b@example.com;0;1;03.01.2007 14:05:09;\r\n");
}

// The export is written beside the last one and put in its place: no new
// file is left beside it, whatever was there before.
TEST_F(ExportTest, ASuccessfulExportLeavesNoNewFileBehind) {
    const std::uint32_t t = local_time(2007, 1, 3, 14, 5, 9);
    test::write_file(db_path(), test::db_header(1) + test::db_record("alpha@example.com", 0, 1, t, t));
    const std::string expected = kHeading + "alpha@example.com;0;1;03.01.2007 14:05:09;03.01.2007 14:05:09\r\n";
    struct Case {
        const char* what;
        std::optional<std::string> earlier, atTheNewName;
    };
    const std::vector<Case> cases = {
        {"no export yet", std::nullopt, std::nullopt},
        {"an earlier export", std::string(4096, 'o'), std::nullopt},
        // The new export is a file of its own, under a name of its own: a file
        // at veltrap.csv.new is some other program's, and stays as it is.
        {"a file at veltrap.csv.new", "an earlier export\r\n", std::string(4096, 'n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::remove_tree(export_path());
        test::remove_tree(new_export_path());
        if (c.earlier) test::write_file(export_path(), *c.earlier);
        if (c.atTheNewName) test::write_file(new_export_path(), *c.atTheNewName);
        confirm_dialog();
        EXPECT_EQ(exported(), expected);
        std::vector<std::string> names{veltrap::names::kExportFile, veltrap::names::kDatabaseFile, "veltrap.dat.lock", veltrap::names::kLogFile};
        if (c.atTheNewName) names.insert(names.begin() + 1, "veltrap.csv.new");
        EXPECT_EQ(data_folder_names(), names);
        if (c.atTheNewName) {
            EXPECT_TRUE(test::read_file(new_export_path()) == *c.atTheNewName);
        }
    }
}

// A folder where the new export goes makes its open fail (for any user: as
// root, Wine writes into files marked read-only). The earlier export stays
// byte for byte, and nothing is added beside it.
TEST_F(ExportTest, AFolderAtTheNewExportsNameIsPassedOver) {
    const std::uint32_t t = local_time(2007, 1, 3, 14, 5, 9);
    test::write_file(db_path(), test::db_header(1) + test::db_record("alpha@example.com", 0, 1, t, t));
    test::write_file(export_path(), "an earlier export\r\n");
    test::make_folder(new_export_path());
    const std::vector<std::string> before = data_folder_names();
    confirm_dialog();
    EXPECT_EQ(exported(), kHeading + "alpha@example.com;0;1;03.01.2007 14:05:09;03.01.2007 14:05:09\r\n");
    EXPECT_EQ(data_folder_names(), before);
}

TEST_F(ExportTest, MissingDatabaseLeavesAnEarlierExportUntouched) {
    const std::string earlier = "an earlier export\r\n";
    test::write_file(export_path(), earlier);
    test::remove_tree(db_path());
    confirm_dialog();
    EXPECT_EQ(exported(), earlier);
    EXPECT_EQ(test::recording_host::messages_of(SVC_WRITE_SETTING).size(), 1u);  // OK still stores the setting
}

// Links planted in the data folder, at the export's name and at the name a
// new export had before, to a file of someone else's: the export never
// writes through them. One at the export's name is a file of the plug-in's
// that is a link: it is neither written nor replaced, and no export is
// made; one at the old new file's name is passed over and left as it was.
TEST_F(ExportTest, LinksPlantedAtTheExportsNamesNeverLeadItsWriteElsewhere) {
    const std::uint32_t t = local_time(2007, 1, 3, 14, 5, 9);
    test::write_file(db_path(), test::db_header(1) + test::db_record("alpha@example.com", 0, 1, t, t));
    const std::string expected = kHeading + "alpha@example.com;0;1;03.01.2007 14:05:09;03.01.2007 14:05:09\r\n";
    const std::string victim = test::exe_folder() + "victim.txt";
    const std::string victimBytes = "a file of someone else's\r\n";
    for (const bool symbolic : {false, true}) {
        for (const std::string& planted : {new_export_path(), export_path()}) {
            SCOPED_TRACE(planted + (symbolic ? " (symbolic link)" : " (hard link)"));
            test::remove_tree(export_path());
            test::write_file(victim, victimBytes);
            ASSERT_TRUE(test::plant_link(victim, planted, symbolic));
            confirm_dialog();
            EXPECT_EQ(test::read_file(victim), victimBytes);
            EXPECT_EQ(test::read_file(planted), victimBytes) << "the planted link is left";
            if (planted == new_export_path()) {
                EXPECT_EQ(exported(), expected);
            }
            test::remove_link(planted);
        }
    }
}

}  // namespace
