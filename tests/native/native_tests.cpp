// The portable modules built natively with AddressSanitizer and
// UndefinedBehaviorSanitizer, driven through the plug-in's own entry points
// (init, ReceiveService) with the native stand-in for the Windows layer.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "address_db/address_db.h"
#include "db_model.h"
#include "files.h"
#include "fuzz_support.h"
#include "host_binding/plugin.h"
#include "host_binding/module_state.h"
#include "native_platform.h"

namespace {

using namespace veltrap;

struct Stored {
    std::string address;
    std::uint32_t good, bad;
    bool operator==(const Stored& o) const { return address == o.address && good == o.good && bad == o.bad; }
};
void PrintTo(const Stored& s, std::ostream* os) { *os << s.address << " " << s.good << "/" << s.bad; }

std::vector<std::string> reports;
std::int32_t VELTRAP_CDECL record_report(SERVICEMSG* msg) {
    if (msg->service == SVC_REPORT) reports.emplace_back(static_cast<const char*>(msg->data));
    return 1;  // setting reads fail: prio_whitelist stays 0
}

// A plug-in started in a fresh temporary folder, its module state reset.
class NativePlugin : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/veltrap-native-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        native::set_host_executable_path((folder_ + "/host\\h.exe").c_str());
        strLogFile[0] = strDBFile[0] = strIgnoreFile[0] = '\0';
        prio_whitelist = 0;
        SendService = &record_report;
        ASSERT_EQ(init(), 0);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    static std::string data_file(const char* name) {
        char path[kMaxPath];
        compose_data_path(path, name);
        return path;
    }
    static void learn(const char* block, short verdict) {
        SERVICEMSG msg{};
        msg.service = SVC_LEARN;
        msg.param = verdict;
        msg.data = const_cast<char*>(block);
        EXPECT_EQ(receive_service(&msg, "Veltrapaddresswarden"), 1);
    }
    static std::vector<Stored> scan_all() {
        std::vector<Stored> out;
        RecordScan scan(strDBFile);
        DBRecord r;
        while (scan.next(r)) out.push_back({r.address, r.counterGood, r.counterBad});
        return out;
    }

    std::string folder_;
};

TEST_F(NativePlugin, DataFilesLieWhereTheHostPathRuleSays) {
    EXPECT_EQ(std::string(strDBFile), folder_ + "/host\\plugins\\veltrap.dat");
    EXPECT_EQ(test::read_file(strDBFile).value_or("").size(), kDBHeaderSize);
}

// A crash while AddToDB appends leaves recordCount raised and the record cut
// at some byte. Learning afterwards must keep everything learned before and
// leave a database whose records all read whole.
TEST_F(NativePlugin, AnAppendCutAtAnyByteLosesOnlyThatRecord) {
    learn("To: alpha@example.com, beta@example.org\r\n\r\n", 1);
    learn("To: alpha@example.com\r\n\r\n", 0);
    const std::string before = test::read_file(strDBFile).value_or("");
    learn("To: gamma@example.net\r\n\r\n", 1);
    const std::string after = test::read_file(strDBFile).value_or("");
    ASSERT_EQ(after.size(), before.size() + 18 + 17);

    for (std::size_t cut = before.size(); cut < after.size(); ++cut) {
        SCOPED_TRACE(cut - before.size());
        test::write_file(strDBFile, after.substr(0, cut));
        learn("To: gamma@example.net\r\n\r\n", 1);
        learn("To: alpha@example.com\r\n\r\n", 1);

        EXPECT_TRUE(db_bootstrap(strDBFile));
        const std::vector<Stored> expected = {
            {"alpha@example.com", 1, 2}, {"beta@example.org", 0, 1}, {"gamma@example.net", 0, 1}};
        EXPECT_EQ(scan_all(), expected);
        const std::string healed = test::read_file(strDBFile).value_or("");
        const model::Scan whole = model::scan(healed);
        EXPECT_TRUE(!whole.cut && whole.stop == healed.size()) << "nothing but whole records";
        EXPECT_GE(whole.recordCount, whole.records.size()) << "every record within recordCount";

        HDRFIELD to{"To", "alpha@example.com, beta@example.org, gamma@example.net", nullptr, nullptr};
        const MSGHDR message{&to};
        reports.clear();
        EXPECT_EQ(isSpamHdr(1, &message, nullptr), -1);
        EXPECT_EQ(reports, std::vector<std::string>{"beta@example.org, gamma@example.net"});
    }
}

// /dev/full in place of the new export: every write that reaches it fails
// with ENOSPC, as on a full disk. With one address the lines fail only as the
// stream's buffer is flushed; with many, within the writes. Either way the
// earlier export stays byte for byte and the new one is removed.
TEST_F(NativePlugin, AnExportCutShortByAFullDiskLeavesTheEarlierOne) {
    const std::string exportPath = data_file("veltrap.csv");
    const std::string newPath = exportPath + ".new";
    const std::string earlier = "an earlier export\r\n";
    for (const int addresses : {1, 500}) {
        SCOPED_TRACE(addresses);
        for (int i = 0; i < addresses; ++i)
            learn(("To: user" + std::to_string(i) + "@example.com\r\n\r\n").c_str(), 1);
        test::write_file(exportPath, earlier);
        ASSERT_EQ(symlink("/dev/full", newPath.c_str()), 0);

        export_db(strDBFile);
        struct stat info;
        // Reading /dev/full never ends: make sure it was not put in place first.
        ASSERT_EQ(lstat(exportPath.c_str(), &info), 0);
        ASSERT_TRUE(S_ISREG(info.st_mode)) << "the new export took the earlier one's place";
        EXPECT_TRUE(test::read_file(exportPath) == earlier) << "the earlier export changed";
        EXPECT_NE(lstat(newPath.c_str(), &info), 0) << "the new export is removed";
        unlink(newPath.c_str());
    }
}

// The new export's path is the export's with ".new" appended, all of it
// within kMaxPath: a database path that leaves no room for the suffix gets
// no export, and nothing is written past a path's end.
TEST_F(NativePlugin, TheNewExportsPathMustFitBesideTheDatabase) {
    struct Case {
        std::size_t length;
        bool exported;
    };
    for (const Case c : {Case{kMaxPath - 5, true}, Case{kMaxPath - 4, false}}) {
        SCOPED_TRACE(c.length);
        const std::string folder = folder_ + "/" + std::string(c.length - folder_.size() - 13, 'f');
        test::make_folder(folder);
        const std::string dbPath = folder + "/veltrap.dat";
        ASSERT_EQ(dbPath.size(), c.length);
        ASSERT_TRUE(db_bootstrap(dbPath.c_str()));

        export_db(dbPath.c_str());
        const std::vector<std::string> expected =
            c.exported ? std::vector<std::string>{"veltrap.csv", "veltrap.dat"} : std::vector<std::string>{"veltrap.dat"};
        EXPECT_EQ(test::folder_entries(folder), expected);
    }
}

}  // namespace
