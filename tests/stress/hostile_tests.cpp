// What a hostile or careless host, and mail written by spammers, can hand
// over: header lists whose next chain comes back to a field already passed,
// header values far beyond any real message, folder links that lead back
// up, and stored addresses holding terminal control sequences. The plug-in
// is loaded as the host loads it; the stand-in host runs as a process in a
// folder of its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "names/names.h"
#include "files.h"
#include "host_run.h"
#include "plugin_harness.h"
#include "recording_host.h"

namespace {

namespace host = test::recording_host;

struct Field {
    std::string name;
    std::string value;
};

// A header list built as a hostile host may build it: the last field's next
// points back at field loopTo, or is null when loopTo is -1.
class LoopedList {
public:
    LoopedList(const std::vector<Field>& fields, int loopTo) : fields_(fields), nodes_(fields_.size()) {
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            const HDRFIELD* next = i + 1 < nodes_.size() ? &nodes_[i + 1] : loopTo >= 0 ? &nodes_[loopTo] : nullptr;
            nodes_[i] = HDRFIELD{fields_[i].name.c_str(), fields_[i].value.c_str(), nullptr, next};
        }
        msg_.first = nodes_.empty() ? nullptr : nodes_.data();
    }
    LoopedList(const LoopedList&) = delete;
    LoopedList& operator=(const LoopedList&) = delete;
    const MSGHDR* get() const { return &msg_; }

private:
    std::vector<Field> fields_;
    std::vector<HDRFIELD> nodes_;
    MSGHDR msg_{};
};

class HostileListTest : public ::testing::Test {
protected:
    // The plug-in started in an empty data folder with one address seen only in spam.
    void SetUp() override {
        ASSERT_TRUE(plugin_.loaded());
        test::reset_data_folder();
        host::reset();
        plugin_.hand_over_recording_host();
        ASSERT_EQ(plugin_.init(), 0);
        test::write_file(test::data_file(veltrap::names::kDatabaseFile),
                         test::db_header(1) + test::db_record("bad@example.com", 0, 1, 1000, 2000));
        host::reset();
    }

    static std::string log() { return test::read_file(test::data_file(veltrap::names::kLogFile)).value_or(""); }

    struct Case {
        const char* what;
        std::vector<Field> fields;
        int loopTo;  // the field the last one's next points to; -1: none
        bool spam;
        std::string block;  // what the check adds to the activity log
    };

    // Checks the list of c and expects its verdict, block and report.
    void expect_check(const Case& c) {
        const LoopedList list(c.fields, c.loopTo);
        host::reset();
        const std::size_t before = log().size();
        double score = -1.0;
        EXPECT_EQ(plugin_.check(7, list.get(), &score), c.spam ? -1 : 0) << c.what;
        const std::string block = log().substr(before);
        const std::string tail = block.substr(block.size() - std::min<std::size_t>(40, block.size()));
        EXPECT_TRUE(block == c.block) << c.what << ": a block of " << block.size() << " bytes ending in \"" << tail
                                      << "\"";
        const auto reports = host::messages_of(SVC_REPORT);
        ASSERT_EQ(reports.size(), 1u) << c.what;
        EXPECT_EQ(reports[0].report, c.spam ? "bad@example.com" : "") << c.what;
    }

    test::LoadedPlugin plugin_;
};

// Each field is read once: the list ends where its chain comes back, and the
// check, its header block and its report are those of the fields up to there.
TEST_F(HostileListTest, AListWhoseNextChainComesBackEndsAtTheFirstFieldPassedAgain) {
    const Case cases[] = {
        {"a loop without an address", {{"Subject", "hello"}, {"X-Mailer", "loop"}}, 0, false, ""},
        {"a field that is its own next", {{"To", "bad@example.com"}}, 0, true, "To: bad@example.com\r\n----\r\n"},
        {"a loop back to the first field",
         {{"From", "a@example.org"}, {"Subject", "hi"}, {"To", "Bad <bad@example.com>"}},
         0,
         true,
         "From: a@example.org\r\nTo: Bad <bad@example.com>\r\n----\r\n"},
        {"a straight start, then a loop into its middle",
         {{"From", "a@example.org"}, {"Cc", "c@example.org"}, {"To", "x@example.net"}, {"Bcc", "d@example.org"}},
         1,
         false,
         "From: a@example.org\r\nCc: c@example.org\r\nTo: x@example.net\r\nBcc: d@example.org\r\n----\r\n"},
        {"the last field its own next, the bad address last",
         {{"Message-ID", "<1@example.org>"}, {"To", "x@example.net"}, {"Cc", "bad@example.com"}},
         2,
         true,
         "To: x@example.net\r\nCc: bad@example.com\r\n----\r\n"},
    };
    for (const Case& c : cases) expect_check(c);
}

// One message adds at most 64 KB to the activity log, however long its
// values: the header that would take the block further is cut and ends with
// the marker, the headers after it are left out of the block (not out of the
// check), and a block below the limit keeps every byte.
TEST_F(HostileListTest, OneMessagesHeaderBlockStaysWithin64KB) {
    constexpr std::size_t kLimit = 64 * 1024;
    const std::string marker = "...[cut at 64 KB]\r\n";
    const std::string end = "----\r\n";
    const std::string huge = "<" + std::string(16 * 1024 * 1024, 'h') + "@example.org>";
    const std::string hugeCut = "To: " + huge.substr(0, kLimit - 4 - marker.size() - end.size()) + marker + end;
    const std::string large(20000, 'l');
    // The longest value that a whole block holds: its line is "To: ", the value and CR LF.
    const std::string longest = "@" + std::string(kLimit - marker.size() - end.size() - 7, 'f');
    const Case cases[] = {
        {"a 16 MB value, a bad address after it", {{"To", huge}, {"Cc", "bad@example.com"}}, -1, true, hugeCut},
        {"a 16 MB value in a loop", {{"To", huge}}, 0, false, hugeCut},
        {"three long values below the limit",
         {{"To", "a@" + large}, {"Cc", "b@" + large}, {"Bcc", "c@" + large}},
         -1,
         false,
         "To: a@" + large + "\r\nCc: b@" + large + "\r\nBcc: c@" + large + "\r\n" + end},
        {"the longest value a whole block holds", {{"To", longest}}, -1, false, "To: " + longest + "\r\n" + end},
        {"one byte more", {{"To", longest + "f"}}, -1, false, "To: " + longest + "f" + marker + end},
    };
    for (const Case& c : cases) expect_check(c);
}

// ---- the stand-in host ---------------------------------------------------------

// veltrap-host.exe with plugins\veltrap.dll in a folder of the test's own.
using HostileHostTest = test::HostRunTest;

// --recursive reads every folder of the tree once and follows no link to a
// folder, up the tree or out of it; it says which links it left.
TEST_F(HostileHostTest, RecursiveReadingFollowsNoLinkToAFolder) {
    // The folders and links come from with_hostile_setup.sh.
    const std::string linked = test::exe_folder() + "linked";
    const std::string tree = linked + "\\tree";
    if (!test::path_exists(tree + "\\sub\\up\\sub"))
        GTEST_SKIP() << "no folder links: ctest runs this program through with_hostile_setup.sh, which makes them";
    test::write_file(tree + "\\top.eml", "To: top@example.com\r\n\r\n");
    test::write_file(tree + "\\sub\\inner.eml", "To: inner@example.com\r\n\r\n");
    test::write_file(linked + "\\elsewhere\\away.eml", "To: away@example.com\r\n\r\n");

    const auto result = host({"learn", "--ham", "--recursive", tree});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "learned 2 messages as not spam\n");
    EXPECT_EQ(result.errors, "veltrap-host: note: " + tree + "\\away: a link to a folder, not followed\n"
                             "veltrap-host: note: " + tree + "\\sub\\up: a link to a folder, not followed\n");
    EXPECT_EQ(test::read_file(plugin_file(veltrap::names::kAddressLogFile)).value_or("(no file)"),
              "Non-Spam: top@example.com\r\nNon-Spam: inner@example.com\r\n");
}

// A stored address that holds control bytes (a hand-made database) is one
// that learning could not have written: it decides nothing and is never
// reported, so none of its bytes reach the terminal, in either form of
// check's lines. (The host shows any report byte outside printable ASCII as
// \xNN all the same.)
TEST_F(HostileHostTest, ReportedAddressesReachTheTerminalWithoutControlBytes) {
    const std::string address = "\x1b]0;owned\x07\x1b[2J\x9b" "31mevil@example.com";
    test::write_file(plugin_file(veltrap::names::kDatabaseFile), test::db_header(1) + test::db_record(address, 0, 1, 1000, 2000));
    const std::string message = folder_ + "\\evil.eml";
    test::write_file(message, "To: <" + address + ">\r\n\r\n");
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {"lines",
         {"check", message},
         "not spam  0.0  " + message + "  reported: (none)\nchecked 1 message: 0 spam, 1 not spam\n"},
        {"tab-separated lines", {"check", "--tsv", message}, "not spam\t0.0\t" + message + "\t\n"},
    };
    for (const auto& c : cases) {
        const auto result = host(c.args);
        EXPECT_EQ(result.exitCode, 0) << c.what << ": " << result.errors;
        EXPECT_EQ(result.output, c.output) << c.what;
    }
}

}  // namespace
