// What the tests of veltrap-db share: the tool run as a process on the data
// folder's database, databases written record by record, the plug-in learning
// into what the tool left, and a fixture that starts each test on an empty
// data folder.
#ifndef VELTRAP_TEST_DBTOOL_FIXTURE_H
#define VELTRAP_TEST_DBTOOL_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "files.h"
#include "process.h"

#if defined(_WIN32)
#include "plugin_harness.h"
#else
#include "address_db/address_db.h"
#include "host_binding/module_state.h"
#include "host_binding/plugin.h"
#include "learning/learning.h"
#endif

namespace dbtool_test {

using test::db_header;
using test::db_record;

#if defined(_WIN32)
inline const std::string kToolName = "veltrap-db.exe";
inline const std::string kLineEnd = "\r\n";  // standard output is a text-mode stream
#else
inline const std::string kToolName = "veltrap-db";
inline const std::string kLineEnd = "\n";
#endif

enum Exit {
    kOk = 0, kNotFound = 1, kBadArgument = 2, kNoFile = 3, kDamaged = 4, kBadImport = 5, kWriteFailed = 6,
    kOutputFailed = 8
};

struct Rec {
    std::string address;
    std::uint32_t good, bad, lastGood, lastBad;
};

inline std::string db_of(const std::vector<Rec>& records) {
    std::string bytes = db_header(static_cast<std::uint32_t>(records.size()));
    for (const Rec& r : records) bytes += db_record(r.address, r.good, r.bad, r.lastGood, r.lastBad);
    return bytes;
}

inline std::string db_path() { return test::data_file("veltrap.dat"); }
inline std::string bak_path() { return db_path() + ".bak"; }
inline std::string new_path() { return db_path() + ".new"; }
inline std::string bytes_of(const std::string& path) { return test::read_file(path).value_or("<missing>"); }

inline std::string text(const std::string& printed) { return test::without_cr(printed); }

inline bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// A time as the C library shows it in local time, the export's way.
inline std::string local(std::uint32_t t) {
    const std::time_t when = t;
    const std::tm* l = std::localtime(&when);
    char out[80];
    std::snprintf(out, sizeof out, "%02d.%02d.%04d %02d:%02d:%02d", l->tm_mday, l->tm_mon + 1, l->tm_year + 1900,
                  l->tm_hour, l->tm_min, l->tm_sec);
    return out;
}

inline std::string csv_line(const Rec& r) {
    return r.address + ";" + std::to_string(r.good) + ";" + std::to_string(r.bad) + ";" + local(r.lastGood) + ";" +
           local(r.lastBad);
}

inline const std::string kHeading = "Address;Counter good;Counter bad;Last good;Last bad";

inline std::uint32_t now() { return static_cast<std::uint32_t>(std::time(nullptr)); }
inline constexpr std::uint32_t kDay = 86400;
inline constexpr std::uint32_t kJan2007 = 1167833109;  // 3 January 2007, early afternoon

inline test::ProcessResult run_tool(const std::vector<std::string>& args, const std::string& exe = "") {
    return test::run_program(exe.empty() ? test::exe_folder() + kToolName : exe, args, test::exe_folder());
}

// veltrap-db --db <the data folder's veltrap.dat> args...
inline test::ProcessResult veltrap_db(std::vector<std::string> args) {
    args.insert(args.begin(), {"--db", db_path()});
    return run_tool(args);
}

// The plug-in learns address from a message with verdict, as it does for the
// host. Returns the time it stored, read from the file at offset and checked
// to lie within the learning.
inline std::uint32_t plugin_learns(const std::string& address, short verdict, std::size_t timeOffset) {
    const std::uint32_t before = now();
#if defined(_WIN32)
    test::LoadedPlugin plugin;
    EXPECT_TRUE(plugin.loaded());
    EXPECT_EQ(plugin.init(), 0) << "the plug-in rejects the database";
    plugin.learn(("To: " + address + "\r\n\r\n").c_str(), verdict);
    plugin.free();
#else
    EXPECT_TRUE(veltrap::db_bootstrap(db_path().c_str())) << "the plug-in rejects the database";
    std::snprintf(veltrap::strDBFile, sizeof veltrap::strDBFile, "%s", db_path().c_str());
    veltrap::AddToDB(address.data(), address.size(), verdict);
#endif
    const std::uint32_t stored = test::read_le32(bytes_of(db_path()), timeOffset);
    EXPECT_GE(stored, before);
    EXPECT_LE(stored, now());
    return stored;
}

// The database holds records; the plug-in must find the last of them that
// a message can name (it reads every record before it) and append a new
// address behind them all.
inline void expect_plugin_reads(std::vector<Rec> records) {
    ASSERT_EQ(bytes_of(db_path()), db_of(records));
    std::size_t k = records.size();
    while (k > 0 && records[k - 1].address.find(';') != std::string::npos) --k;
    if (k > 0) {
        Rec& known = records[k - 1];
        const std::size_t lastBadAt = db_of({records.begin(), records.begin() + k}).size() - 4;
        known.bad += 1;
        known.lastBad = plugin_learns(known.address, 1, lastBadAt);
    }
    const std::string fresh = "fresh@example.org";
    const std::size_t end = db_of(records).size();
    const std::uint32_t t = plugin_learns(fresh, 0, end + 1 + fresh.size() + 9);
    records.push_back({fresh, 1, 0, t, t});
    EXPECT_EQ(bytes_of(db_path()), db_of(records));
}

class DbTool : public ::testing::Test {
protected:
    void SetUp() override { test::reset_data_folder(); }
    void TearDown() override {
        test::set_environment("TZ", "");
    }

    // Writes the database and returns its bytes.
    std::string given(const std::string& bytes) {
        test::write_file(db_path(), bytes);
        return bytes;
    }
    // The file was left alone: same bytes, no backup, no new file beside it.
    void expect_unchanged(const std::string& bytes) {
        EXPECT_EQ(bytes_of(db_path()), bytes);
        EXPECT_FALSE(test::path_exists(bak_path()));
        EXPECT_FALSE(test::path_exists(new_path()));
    }
    // The change put records in place and kept the old bytes as the backup.
    void expect_rewritten(const std::string& old, const std::vector<Rec>& records) {
        EXPECT_EQ(bytes_of(db_path()), db_of(records));
        EXPECT_EQ(bytes_of(bak_path()), old);
        EXPECT_FALSE(test::path_exists(new_path()));
    }
};

inline const std::vector<Rec> kFour = {
    {"alpha@example.com", 0, 1, kJan2007, kJan2007},
    {"beta@example.com", 3, 0, kJan2007 + 60, kJan2007 + 30},
    {"gamma@example.com", 2, 5, kJan2007 + 3600, kJan2007 + 7200},
    {"semi+colon@example.com", 0, 0, kJan2007 + 5, kJan2007 + 5},
};

}  // namespace dbtool_test

#endif
