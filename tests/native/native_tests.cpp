// The portable modules built natively with AddressSanitizer and
// UndefinedBehaviorSanitizer, driven through the plug-in's own entry points
// (init, ReceiveService) with the native stand-in for the Windows layer.
#include <gtest/gtest.h>

#include <stdlib.h>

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
        EXPECT_EQ(receive_service(&msg), 1);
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

}  // namespace
