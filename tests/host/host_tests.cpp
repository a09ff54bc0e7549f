// The stand-in host, veltrap-host.exe, run as a user runs it: each test gets
// a folder of its own with the host and plugins\veltrap.dll, runs the host
// there in a fresh process on the shipped sample mail, and looks at what it
// printed and at the plug-in's files.
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "names/names.h"
#include "files.h"
#include "platform/program_files.h"
#if defined(_WIN32)
#include "platform/wide_text.h"
#endif
#include "host_run.h"
#include "large_mbox.h"
#include "plugin_harness.h"
#include "settings_store.h"

namespace {

// The samples lie beside the test program, not in the folder of one test, so the tests share them
// and must not change them. The host gets the whole path and prints it back, which is why the
// expected lines are built with this function too.
std::string sample(const std::string& relative) { return test::exe_folder() + "samples\\mail\\" + relative; }

// The learned-address log as the plug-in writes it: one line per address.
std::string address_log(const std::vector<std::string>& lines) {
    // Each line gets CR LF, since the log is compared byte for byte, with its order and its
    // repeated addresses.
    std::string log;
    for (const std::string& line : lines) log += line + "\r\n";
    return log;
}

// What a database file says of one address. The comparison lets whole maps be compared, so two
// databases count as equal when they hold the same addresses with the same two numbers.
struct Counters {
    std::uint32_t good = 0;
    std::uint32_t bad = 0;
    bool operator==(const Counters& other) const { return good == other.good && bad == other.bad; }
};

// The records of an address database file, by address.
std::map<std::string, Counters> database_records(const std::string& db) {
    // The header fields used here end at byte 40: a four-byte count at 35 and the two-byte offset
    // of the first record at 39. Anything shorter than 41 bytes gives an empty map, also the text
    // "(no file)" that read_plugin_file returns for a missing database.
    std::map<std::string, Counters> records;
    if (db.size() < 41) return records;
    const std::uint32_t count = test::read_le32(db, 35);
    // The offset is stored low byte first. The casts keep a byte from 0x80 up from turning
    // negative and setting the high bits of the sum; bytes 0x34 and 0x01 give 0x134, which is 308.
    std::size_t at = static_cast<unsigned char>(db[39]) | static_cast<unsigned char>(db[40]) << 8;
    // Ends at the stored count or at the end of the data, whichever comes first, so a count that
    // is too high does not keep the loop going.
    for (std::uint32_t i = 0; i < count && at < db.size(); ++i) {
        const std::size_t length = static_cast<unsigned char>(db[at]);
        const std::string address = db.substr(at + 1, length);
        // A second record for the same address would replace the first, so a test that checks the
        // size of the map checks the number of different addresses.
        records[address] = Counters{test::read_le32(db, at + 2 + length), test::read_le32(db, at + 6 + length)};
        // A record takes 18 bytes beside the address. For an address of 17 characters the good
        // count is at 19, the bad count at 23 and the next record at 35; the eight bytes from 27
        // on are not read, so they play no part in comparisons.
        at += 18 + length;
    }
    return records;
}

// Runs of the host within one test share the files in folder_: what a learn run wrote is what a
// later check run finds. The order of the runs in a test therefore matters.
class HostTest : public test::HostRunTest {
protected:
    std::string ini_file() const { return folder_ + "\\veltrap-host.ini"; }
    // A missing file becomes a text that no log or database equals, so a comparison fails with a
    // readable message instead of the test stopping on an empty optional.
    std::string read_plugin_file(const std::string& name) const {
        return test::read_file(plugin_file(name)).value_or("(no file)");
    }

    // Runs the host with the bytes as its standard input.
    test::ProcessResult host_reading(const std::vector<std::string>& args, const std::string& input) {
        // The input goes through a file, so no second thread has to feed a pipe while the host
        // runs, and the end of the file is the end of the input.
        const std::string inputFile = folder_ + "\\standard-input.txt";
        test::write_file(inputFile, input);
        // The handle must be inheritable, or the host process could not use it as its standard
        // input.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE file = CreateFileA(inputFile.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        // The standard input of the test process itself is exchanged for the length of the run and
        // then put back, so that later runs do not read from this file.
        const HANDLE before = GetStdHandle(STD_INPUT_HANDLE);
        SetStdHandle(STD_INPUT_HANDLE, file);
        test::ProcessResult result = host(args);
        // Put back before the file is closed, so the test process is never left with a closed
        // handle as its standard input.
        SetStdHandle(STD_INPUT_HANDLE, before);
        CloseHandle(file);
        return result;
    }

    // Learns the sample's ham and spam folders.
    void learn_sample() {
        // The ASSERT macros return from this helper, not from the test that calls it, and they
        // need a function that returns void. Ham is learned before spam, the same order as in the
        // address lists below.
        const auto ham = host({"learn", "--ham", sample("ham")});
        ASSERT_EQ(ham.exitCode, 0) << ham.errors;
        const auto spam = host({"learn", "--spam", sample("spam")});
        ASSERT_EQ(spam.exitCode, 0) << spam.errors;
    }
};

// Each address as it stands in the sample: the ham folder (its files in name
// order: CR LF, bare LF, folded headers, an mbox of three), then the spam folder.
const std::vector<std::string> kSampleHamAddresses = {
    "Non-Spam: dana@home.example",           "Non-Spam: lee@friends.example",
    "Non-Spam: dev-team@lists.work.example", "Non-Spam: dana.miller@work.example",
    "Non-Spam: dev-team@lists.work.example", "Non-Spam: jordan@work.example",
    "Non-Spam: priya@work.example",          "Non-Spam: dana@home.example",
    "Non-Spam: dana@home.example",           "Non-Spam: mum@family.example",
    "Non-Spam: mum@family.example",          "Non-Spam: alex@family.example",
};
// The verdict is padded to ten characters, as wide as "Non-Spam: ". Repeated addresses stay in the
// list because the log gets a line for each sighting: the webmaster address stands here three
// times, and its bad count in the database is 3.
const std::vector<std::string> kSampleSpamAddresses = {
    "Spam:     dana.shop@home.example", "Spam:     webmaster@home.example", "Spam:     info@home.example",
    "Spam:     dana@home.example",      "Spam:     dana.shop@home.example", "Spam:     sales@home.example",
    "Spam:     webmaster@home.example", "Spam:     dana.shop@home.example", "Spam:     webmaster@home.example",
};

TEST_F(HostTest, LearningThenCheckingTheSampleGivesTheExpectedVerdictsAndFiles) {
    const auto ham = host({"learn", "--ham", sample("ham")});
    EXPECT_EQ(ham.exitCode, 0);
    // Six messages from four files: three files with one message each and an mbox of three.
    EXPECT_EQ(ham.output, "learned 6 messages as not spam\n");
    EXPECT_EQ(ham.errors, "");  // no progress line when stderr is no terminal
    const auto spam = host({"learn", "--spam", sample("spam")});
    EXPECT_EQ(spam.exitCode, 0);
    EXPECT_EQ(spam.output, "learned 6 messages as spam\n");

    // The second run appends to the log of the first, so the spam lines follow the ham lines.
    std::vector<std::string> learned = kSampleHamAddresses;
    learned.insert(learned.end(), kSampleSpamAddresses.begin(), kSampleSpamAddresses.end());
    EXPECT_EQ(read_plugin_file(veltrap::names::kAddressLogFile), address_log(learned));
    const auto records = database_records(read_plugin_file(veltrap::names::kDatabaseFile));
    // The ham lines name eight different addresses. The spam lines add four (dana.shop, webmaster,
    // info and sales), while dana@ at home stands in both lists and is one record with both counts
    // set.
    EXPECT_EQ(records.size(), 12u);
    EXPECT_EQ(records.at("dana@home.example").good, 3u);
    EXPECT_EQ(records.at("dana@home.example").bad, 1u);
    EXPECT_EQ(records.at("webmaster@home.example").bad, 3u);
    EXPECT_EQ(records.at("dev-team@lists.work.example").good, 2u);

    // The check runs in a new process, so its verdicts rest on the database file the two learn
    // runs left behind.
    const auto check = host({"check", sample("unseen")});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.errors, "");
    const std::string unseen = sample("unseen") + "\\";
    // The files of the folder come in name order. The message to a shop and a friend is spam
    // although it also names a good address, since no setting gives good addresses priority here;
    // the spam address is the one reported.
    EXPECT_EQ(check.output,
              "not spam  0.0  " + unseen + "ham-build-failure.eml  reported: (none)\n"
              "not spam  0.0  " + unseen + "ham-dinner.eml  reported: (none)\n"
              "spam      1.0  " + unseen + "spam-shop-and-friend.eml  reported: dana.shop@home.example\n"
              "spam      1.0  " + unseen + "spam-shop-deal.eml  reported: dana.shop@home.example\n"
              "spam      1.0  " + unseen + "spam-site-owner.eml  reported: webmaster@home.example\n"
              "checked 5 messages: 3 spam, 2 not spam\n");
}

// One file learned into an empty database: the addresses it yields show how
// the host cut its header block.
struct LearnCase {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    const char* file;
    // Chooses --spam or --ham, and must agree with the verdict at the start of each line in
    // addresses.
    bool spam;
    // Whole log lines without their line ends, in the order of the headers and with repeated
    // addresses kept.
    std::vector<std::string> addresses;
};

// Each case is a test of its own and so starts without a database or log, which lets the test
// compare the whole log with the addresses of one file.
class LearnOneFile : public HostTest, public ::testing::WithParamInterface<LearnCase> {};

TEST_P(LearnOneFile, YieldsTheAddressesOfItsHeaderBlocks) {
    const LearnCase& c = GetParam();
    const auto result = host({"learn", c.spam ? "--spam" : "--ham", sample(c.file)});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    // The whole log is compared, so an address too many, one missing or another order fails as
    // well.
    EXPECT_EQ(read_plugin_file(veltrap::names::kAddressLogFile), address_log(c.addresses));
}

INSTANTIATE_TEST_SUITE_P(
    Sample, LearnOneFile,
    ::testing::Values(
        // Its lines end in a bare LF; as one line its first header (From)
        // would hide the To and Cc headers from the scanner.
        LearnCase{"bare_lf",
                  "ham\\02-standup-notes.eml",
                  false,
                  {"Non-Spam: dev-team@lists.work.example", "Non-Spam: dana.miller@work.example"}},
        LearnCase{"folded_to",
                  "ham\\03-release-review.eml",
                  false,
                  {"Non-Spam: dev-team@lists.work.example", "Non-Spam: jordan@work.example",
                   "Non-Spam: priya@work.example"}},
        // Three messages; the body line ">From the station" starts none.
        LearnCase{"mbox_of_three",
                  "ham\\04-family.mbox",
                  false,
                  {"Non-Spam: dana@home.example", "Non-Spam: dana@home.example", "Non-Spam: mum@family.example",
                   "Non-Spam: mum@family.example", "Non-Spam: alex@family.example"}},
        LearnCase{"spam_mbox",
                  "spam\\04-bulk.mbox",
                  true,
                  {"Spam:     sales@home.example", "Spam:     webmaster@home.example",
                   "Spam:     dana.shop@home.example", "Spam:     webmaster@home.example"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(HostTest, CheckHandsOverEachHeaderFieldWithFoldedLinesJoined) {
    // Nothing has been learned, so this is about the header block the plug-in receives and not
    // about the verdict.
    const auto result =
        host({"check", sample("ham\\02-standup-notes.eml"), sample("ham\\03-release-review.eml")});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    // The plug-in logs every header that names an address, as it received it.
    const std::string log = read_plugin_file(veltrap::names::kLogFile);
    // The separators are part of the text looked for: the two blocks must follow each other
    // directly, with no other header logged between them. The tab and the double space within the
    // last To line must still be there after its folded lines were joined; the line breaks must
    // not.
    EXPECT_NE(log.find("\r\n----\r\n"
                       "From: Jordan Park <jordan@work.example>\r\n"
                       "To: dev-team@lists.work.example\r\n"
                       "Cc: dana.miller@work.example\r\n"
                       "----\r\n"
                       "From: Dana Miller <dana.miller@work.example>\r\n"
                       "To: dev-team@lists.work.example,\tJordan Park <jordan@work.example>,  \"Priya Shah\" "
                       "<priya@work.example>\r\n"
                       "----\r\n"),
              std::string::npos)
        << log;
}

TEST_F(HostTest, MboxMessagesAreCheckedOneByOne) {
    // With nothing learned no address is known, so each message is "not spam" with 0.0.
    const auto result = host({"check", sample("ham\\04-family.mbox")});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    const std::string mbox = sample("ham\\04-family.mbox");
    // Messages of an mbox are numbered from 1 after the path, and the last line counts messages,
    // not files.
    EXPECT_EQ(result.output,
              "not spam  0.0  " + mbox + "#1  reported: (none)\n"
              "not spam  0.0  " + mbox + "#2  reported: (none)\n"
              "not spam  0.0  " + mbox + "#3  reported: (none)\n"
              "checked 3 messages: 0 spam, 3 not spam\n");
}

TEST_F(HostTest, DashReadsTheStandardInput) {
    // This run also prepares the next one: it learns the webmaster address as spam, which is what
    // turns the message on the standard input below into spam.
    const auto mbox = host_reading({"learn", "--spam", "-"}, *test::read_file(sample("spam\\04-bulk.mbox")));
    EXPECT_EQ(mbox.exitCode, 0) << mbox.errors;
    EXPECT_EQ(mbox.output, "learned 3 messages as spam\n");
    // A dash can stand among ordinary paths; its result comes at its place in the argument order
    // and shows "-" for the path.
    const auto message =
        host_reading({"check", "-", sample("unseen\\ham-dinner.eml")}, *test::read_file(sample("unseen\\spam-site-owner.eml")));
    EXPECT_EQ(message.exitCode, 0) << message.errors;
    EXPECT_EQ(message.output, "spam      1.0  -  reported: webmaster@home.example\n"
                              "not spam  0.0  " + sample("unseen\\ham-dinner.eml") + "  reported: (none)\n"
                              "checked 2 messages: 1 spam, 1 not spam\n");
}

TEST_F(HostTest, MaildirsAndFolderTreesAreReadInOrder) {
    const std::string tree = folder_ + "\\tree";
    // The name in the To address tells the files apart: the address log then shows which files
    // were read and in what order.
    const auto message = [&](const std::string& relative, const std::string& to) {
        test::write_file(tree + "\\" + relative, "To: " + to + "@example.com\r\n\r\n");
    };
    // Parents stand before their children, and the empty entry is the tree folder itself.
    for (const char* folder : {"", "\\box", "\\box\\cur", "\\box\\new", "\\box\\tmp", "\\box\\.Sent",
                               "\\box\\.Sent\\cur", "\\box\\.Sent\\new", "\\sub", "\\sub\\.hidden"})
        test::make_folder(tree + folder);
    message("top.eml", "top");
    // Written before the file that sorts ahead of it, so the expected order must come from the
    // names and not from the order of creation. The "!" stands where Maildir names usually have a
    // colon, which Windows does not allow in a file name.
    message("box\\cur\\1700000002.M2P2.host!2,S", "cur-2");
    message("box\\cur\\1700000001.M1P1.host!2,S", "cur-1");
    message("box\\new\\1700000003.M3P3.host", "new-3");
    message("box\\tmp\\1700000004.M4P4.host", "being-delivered");
    message("box\\.Sent\\cur\\1700000005.M5P5.host!2,S", "sent-5");
    message("sub\\inner.eml", "inner");
    message("sub\\.hidden\\secret.eml", "hidden");

    // Learns with the given arguments and returns the names before the "@" of the learned
    // addresses, each followed by a space.
    const auto learned = [&](const std::vector<std::string>& args) {
        // Each run is to show its own files, so the log of the run before is removed. On the first
        // call there is none, and the failed deletion does not matter.
        DeleteFileA(plugin_file(veltrap::names::kAddressLogFile).c_str());
        const auto result = host(args);
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        std::string log = read_plugin_file(veltrap::names::kAddressLogFile);
        std::string names;
        // Every log line has one ": " before its address. In a line that begins with "Non-Spam:
        // top@" it is found at 8 and the "@" at 13, so three characters from 10 on are taken.
        for (std::size_t at = log.find(": "); at != std::string::npos; at = log.find(": ", at + 1))
            names += log.substr(at + 2, log.find('@', at) - at - 2) + " ";
        return names;
    };
    // Without --recursive the subfolders of a plain folder are not entered, not even one that is a
    // Maildir.
    EXPECT_EQ(learned({"learn", "--ham", tree}), "top ");
    // A folder with cur and new is read as a Maildir without being asked: cur before new, each in
    // name order. A message in tmp is still being delivered and is left out, and so is the nested
    // .Sent folder.
    EXPECT_EQ(learned({"learn", "--ham", tree + "\\box"}), "cur-1 cur-2 new-3 ");
    // A folder's own files come before its subfolders, as top is learned before box. The .Sent
    // Maildir inside a Maildir is now read, while the ordinary hidden folder under sub and the
    // message in tmp still are not.
    EXPECT_EQ(learned({"learn", "--ham", "--recursive", tree}), "top cur-1 cur-2 new-3 sent-5 inner ");
}

TEST_F(HostTest, CheckTellsTheVerdictByItsStatusWhenAskedAndWritesTabSeparatedLines) {
    // The spam verdicts expected below need a database that knows the sample's addresses.
    learn_sample();
    const std::string spam = sample("unseen\\spam-site-owner.eml"), ham = sample("unseen\\ham-dinner.eml");
    const std::string missing = folder_ + "\\missing.eml";
    const struct {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{"check", "--verdict-status", spam}, 4},
        {{"check", "--verdict-status", ham}, 0},
        {{"check", "--verdict-status", ham, spam}, 4},
        // An error is never taken for a verdict.
        {{"check", "--verdict-status", missing, spam}, 1},
        {{"check", spam}, 0},
    };
    // With the option, 4 says that at least one message was spam, also when ham comes first. A
    // missing file gives 1 even if another message is spam, and without the option a spam verdict
    // leaves the status at 0.
    for (const auto& c : cases) EXPECT_EQ(host(c.args).exitCode, c.exitCode) << c.args.back();

    const auto tsv = host({"check", "--tsv", sample("unseen")});
    EXPECT_EQ(tsv.exitCode, 0);
    const std::string unseen = sample("unseen") + "\\";
    // The last field is empty when nothing is reported, where the readable form prints "(none)",
    // so a script need not know that word.
    EXPECT_EQ(tsv.output,
              "not spam\t0.0\t" + unseen + "ham-build-failure.eml\t\n"
              "not spam\t0.0\t" + unseen + "ham-dinner.eml\t\n"
              "spam\t1.0\t" + unseen + "spam-shop-and-friend.eml\tdana.shop@home.example\n"
              "spam\t1.0\t" + unseen + "spam-shop-deal.eml\tdana.shop@home.example\n"
              "spam\t1.0\t" + unseen + "spam-site-owner.eml\twebmaster@home.example\n");
    // The summary goes to standard error here, which leaves nothing but records on standard
    // output.
    EXPECT_EQ(tsv.errors, "checked 5 messages: 3 spam, 2 not spam\n");
}

TEST_F(HostTest, MissingFileIsReportedAndTheOtherInputsAreStillChecked) {
    const std::string missing = folder_ + "\\no-such-message.eml";
    const auto result = host({"check", missing, sample("unseen\\ham-dinner.eml")});
    // One bad path makes the status 1 although the other message was checked.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.errors, "veltrap-host: " + missing + ": no such file or folder\n");
    // The missing file is not part of the count, and a count of one takes the singular "message".
    EXPECT_EQ(result.output,
              "not spam  0.0  " + sample("unseen\\ham-dinner.eml") + "  reported: (none)\n"
              "checked 1 message: 0 spam, 1 not spam\n");
}

TEST_F(HostTest, EmptyFileHoldsNoMessage) {
    const std::string empty = folder_ + "\\empty.eml";
    test::write_file(empty, "");
    const auto check = host({"check", empty});
    // An empty file earns a note, not an error, so the status stays 0 for both check and learn.
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.errors, "veltrap-host: note: " + empty + ": empty file, no message\n");
    EXPECT_EQ(check.output, "checked 0 messages: 0 spam, 0 not spam\n");
    const auto learn = host({"learn", "--spam", empty});
    EXPECT_EQ(learn.exitCode, 0);
    EXPECT_EQ(learn.output, "learned 0 messages as spam\n");
    // The file must be absent, not merely empty: nothing was learned, so nothing may have been
    // logged.
    EXPECT_FALSE(test::path_exists(plugin_file(veltrap::names::kAddressLogFile)));
}

TEST_F(HostTest, UnreadableMessagesAreReportedAndNothingIsLearnedFromThem) {
    // A note saved as a message file: its first line is no header field.
    const std::string notMail = folder_ + "\\note.eml";
    // The second line looks like a To header on purpose. A host that skipped the bad first line
    // and read on would learn that address, and the check for the missing log at the end would
    // fail.
    test::write_file(notMail, "Hello Dana,\r\nTo: alpha@example.com is the new address.\r\n\r\nSam\r\n");
    const std::string locked = folder_ + "\\locked.eml";
    // The content is a proper message, so the lock is the one reason left for refusing it.
    test::write_file(locked, "To: beta@example.com\r\n\r\n");
    // Held open without sharing, the file cannot be opened by the host.
    HANDLE hold = CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Without the lock the file would be learned and the test would look at the wrong thing.
    ASSERT_NE(hold, INVALID_HANDLE_VALUE);
    const auto result = host({"learn", "--spam", notMail, locked});
    // Released before the checks, so that a failing one cannot leave the file locked.
    CloseHandle(hold);

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.errors.find("veltrap-host: " + notMail +
                                 ": unreadable message: it does not begin with a header field\n"),
              std::string::npos)
        << result.errors;
    // Only the beginning is compared, since the reason after it is not fixed by this test.
    EXPECT_NE(result.errors.find("veltrap-host: " + locked + ": cannot open: "), std::string::npos) << result.errors;
    EXPECT_EQ(result.output, "learned 0 messages as spam\n");
    // Neither of the two addresses may have reached the plug-in, so the log was never made.
    EXPECT_FALSE(test::path_exists(plugin_file(veltrap::names::kAddressLogFile)));
}

TEST_F(HostTest, NotMailIsRefusedAndANulByteHidesNoHeader) {
    const std::string json = folder_ + "\\data.json";
    // The text names two addresses within quotes, yet its first line is no header field, so the
    // file must be refused as a whole.
    test::write_file(json, "{\"From\": \"alpha@example.com\", \"To\": \"beta@example.com\"}\n");
    // A NUL before the To header: in the block handed over as a C string it
    // would hide the To header from the plug-in.
    const std::string nul = folder_ + "\\odd-bytes.eml";
    test::write_file(nul, std::string("Subject: odd\0bytes\r\nTo: gamma@example.com\r\n\r\n", 45));
    const auto result = host({"learn", "--spam", json, nul});
    // The status comes from the JSON file; the NUL byte in the other file is worth a note only,
    // and that message is learned.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.errors, "veltrap-host: " + json + ": unreadable message: it does not begin with a header field\n"
                             "veltrap-host: note: " + nul + ": 1 NUL byte in the header section, handed over as a space\n");
    EXPECT_EQ(result.output, "learned 1 message as spam\n");
    EXPECT_EQ(read_plugin_file(veltrap::names::kAddressLogFile), address_log({"Spam:     gamma@example.com"}));
}

TEST_F(HostTest, AFileNamedLikeADeviceIsNoEmptyMessage) {
    // Only the \\?\ form of the path makes a file of that name.
    const std::string mail = folder_ + "\\mail";
    test::make_folder(mail);
    // With this prefix Windows takes the name as it stands instead of reading "nul" as the device.
    const std::string device = "\\\\?\\" + mail + "\\nul.eml";
    HANDLE file = CreateFileA(device.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    // The text has 25 bytes: 21 for the header and 4 for the two line ends.
    WriteFile(file, "To: alpha@example.com\r\n\r\n", 25, &written, nullptr);
    CloseHandle(file);
    // The host is given the folder and finds the file by listing it. Opened by its plain path the
    // name would lead to the device, which reads as empty, so the host has to report it instead of
    // taking it for a file without a message.
    const auto result = host({"check", mail});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.errors, "veltrap-host: " + mail + "\\nul.eml: cannot open: the name is that of a device, not of a "
                             "file (Windows keeps NUL, CON, AUX, PRN, COM1 and the like, with any extension)\n");
    // Only the prefixed path names the file; the plain one would again mean the device.
    DeleteFileA(device.c_str());
}

TEST_F(HostTest, PluginThatFailsInitIsReportedClearly) {
    // A folder where the activity log belongs keeps init from appending to it.
    test::make_folder(plugin_file(veltrap::names::kLogFile));
    const auto result = host({"check", sample("unseen\\ham-dinner.eml")});
    // Status 3 stands for a plug-in that cannot be used, whether it fails to start as here or
    // cannot be loaded as in the next test.
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.output, "");
    EXPECT_NE(result.errors.find("veltrap-host: the plug-in failed to start (init returned 1)"), std::string::npos)
        << result.errors;
    // Nothing may be written after a failed start, so no database appears.
    EXPECT_FALSE(test::path_exists(plugin_file(veltrap::names::kDatabaseFile)));
}

TEST_F(HostTest, MissingPluginIsReportedClearly) {
    // This is the copy in the test's own folder, so other tests keep theirs.
    DeleteFileA(plugin_file(veltrap::names::kPluginFile).c_str());
    const auto result = host({"check", sample("unseen\\ham-dinner.eml")});
    EXPECT_EQ(result.exitCode, 3);
    // The text after the path is the reason for the failed load and is not compared.
    EXPECT_NE(result.errors.find("veltrap-host: cannot load the plug-in " + plugin_file(veltrap::names::kPluginFile) + ": "),
              std::string::npos)
        << result.errors;
}

// One wrong command line with the status and the beginning of the message it must lead to.
struct UsageCase {
    const char* name;
    // The arguments after the program name; an empty list runs the host with no command at all.
    std::vector<std::string> args;
    int exitCode;
    // Only a beginning, since more text may follow it on standard error.
    const char* errorsBegin;
};

class Usage : public HostTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(Usage, IsExplainedAndLeavesThePluginAlone) {
    const UsageCase& c = GetParam();
    const auto result = host(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.errors.substr(0, std::string(c.errorsBegin).size()), c.errorsBegin) << result.errors;
    // The plug-in appends to its activity log when it is initialised, so a missing log shows that
    // it was not started.
    EXPECT_FALSE(test::path_exists(plugin_file(veltrap::names::kLogFile)));
}

// The paths x, y and x.eml are never created. That these cases end with 2, and not with the 1 of a
// missing file, shows that the arguments are judged before a path is looked at.
INSTANTIATE_TEST_SUITE_P(
    Host, Usage,
    ::testing::Values(
        UsageCase{"no_command", {}, 2, "Usage: veltrap-host COMMAND"},
        UsageCase{"unknown_command", {"scan", "x.eml"}, 2, "veltrap-host: unknown command scan\n"},
        UsageCase{"learn_without_verdict", {"learn", "x.eml"}, 2, "veltrap-host: learn needs --spam or --ham\n"},
        UsageCase{"learn_with_both_verdicts", {"learn", "--spam", "--ham", "x.eml"}, 2,
                  "veltrap-host: --ham does not fit here\n"},
        UsageCase{"check_without_paths", {"check"}, 2, "veltrap-host: check needs at least one message file"},
        UsageCase{"evaluate_without_spam", {"evaluate", "--ham", "x"}, 2,
                  "veltrap-host: evaluate needs both --ham and --spam paths\n"},
        UsageCase{"evaluate_every_one", {"evaluate", "--every", "1", "--ham", "x", "--spam", "y"}, 2,
                  "veltrap-host: --every needs a whole number of 2 or more\n"},
        UsageCase{"unknown_option", {"check", "--fast", "x.eml"}, 2, "veltrap-host: unknown option --fast for check\n"},
        UsageCase{"standard_input_twice", {"check", "-", "-"}, 2,
                  "veltrap-host: - (the standard input) can be read only once\n"},
        UsageCase{"standard_input_in_evaluate", {"evaluate", "--ham", "-", "--spam", "y"}, 2,
                  "veltrap-host: evaluate takes the files of its two classes in turn, so not - (the standard input)\n"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(HostTest, HelpPrintsTheUsageOnStdout) {
    const auto result = host({"help"});
    EXPECT_EQ(result.exitCode, 0);
    // A search that may match only at position 0 tests for a beginning. Usage that was asked for
    // goes to standard output with status 0, while a missing command prints it on standard error
    // with status 2.
    EXPECT_EQ(result.output.rfind("Usage: veltrap-host COMMAND [OPTIONS] PATH...\n", 0), 0u) << result.output;
    EXPECT_EQ(result.errors, "");
}

// The first line of a curve file, with its CR LF; the tests put the expected rows after it. A row
// of "6,6,1,2,0,3,..." reads as 6 checked, 6 learned, 1 spam caught, 2 spam missed, 0 ham taken
// for spam and 3 ham passed, followed by the three rates in percent.
constexpr const char kCurveHeading[] =
    "checked,learned,spam_judged_spam,spam_judged_not_spam,ham_judged_spam,ham_judged_not_spam,"
    "precision,recall,ham_as_spam\r\n";

TEST_F(HostTest, EvaluateLearnsEveryOtherMessageAndChecksTheRest) {
    const auto result = host({"evaluate", "--ham", sample("ham"), "--spam", sample("spam")});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    // The files in turn: ham 01, spam 01, ham 02, spam 02, ..., each message
    // learned or checked as it comes. Learned: ham 01, 03, mbox #2; spam 01
    // (dana.shop), 03, mbox #2 (webmaster, dana.shop). Checked: spam 02
    // (webmaster, not learned yet), mbox #1 (sales, unknown), mbox #3
    // (webmaster in Bcc, caught); no ham names a spam-only address.
    const std::string table =
        "Corpus:  12 messages, 6 ham and 6 spam\n"
        "Learned: 6 (3 ham, 3 spam); checked: 6 (3 ham, 3 spam)\n"
        "\n"
        "                  judged spam  judged not spam\n"
        "spam (3)                    1                2\n"
        "ham (3)                     0                3\n"
        "\n"
        "Precision    100.0 %  (1 of the 1 messages judged spam are spam)\n"
        "Recall        33.3 %  (1 of the 3 spam messages were judged spam)\n"
        "Ham as spam    0.0 %  (0 of the 3 ham messages were judged spam)\n"
        "Learning     6 messages in ";
    // The table ends just before the first measured time, which differs from run to run, so only
    // that much of the output is compared.
    EXPECT_EQ(result.output.substr(0, table.size()), table) << result.output;
    EXPECT_NE(result.output.find("\nChecking     6 messages in "), std::string::npos) << result.output;

    // A second evaluation needs the database set aside, and gives the same table.
    const std::string learned = read_plugin_file(veltrap::names::kDatabaseFile);
    // The first evaluation left its own database behind, and addresses known from it would change
    // the verdicts, so a second run without --fresh is refused.
    const auto again = host({"evaluate", "--ham", sample("ham"), "--spam", sample("spam")});
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_NE(again.errors.find("give --fresh to set it aside first"), std::string::npos) << again.errors;
    const std::string curve = folder_ + "\\curve.csv";
    const auto fresh =
        host({"evaluate", "--fresh", "--curve", curve, "--ham", sample("ham"), "--spam", sample("spam")});
    EXPECT_EQ(fresh.exitCode, 0) << fresh.errors;
    // The same table again shows that the old database had no influence on this run.
    EXPECT_EQ(fresh.output.substr(0, table.size()), table) << fresh.output;
    // Fewer than 100 checks: the curve's one row is the table's.
    EXPECT_EQ(test::read_file(curve).value_or("(no file)"), std::string(kCurveHeading) + "6,6,1,2,0,3,100.0,33.3,0.0\r\n");
    // The database that was set aside must be the old one byte for byte, not a copy with changes.
    EXPECT_EQ(read_plugin_file("veltrap.dat.bak"), learned);
    // The same corpus learned the same way (the times of the sightings aside).
    EXPECT_TRUE(database_records(read_plugin_file(veltrap::names::kDatabaseFile)) == database_records(learned));
}

// 300 files of each class, taken in turn, so that after 2k files of each
// the 100k-th check has just been made. Spam pairs share an address (the
// first learned, the second checked), but every fifth checked spam names
// the address of the next pair, learned only after it; every tenth checked
// ham also names the first spam's address.
TEST_F(HostTest, EvaluationCurveGivesTheRatesSoFarEveryHundredChecks) {
    for (const char* kind : {"ham", "spam"}) test::make_folder(folder_ + "\\" + kind);
    char name[64];
    for (int i = 0; i < 300; ++i) {
        // True for files 9, 19, 29 and so on. File 9 would share s4 with file 8 but names s5,
        // which is learned only from file 10, so its check finds nothing and the spam is missed.
        // Files with an odd number are the ones checked.
        const bool early = i % 2 == 1 && (i / 2) % 5 == 4;
        std::string to = "s" + std::to_string(i / 2 + (early ? 1 : 0)) + "@spam.example";
        // The names are padded to three digits so that name order is number order; without the
        // zeros 10 would come before 2 and the pairs would fall apart.
        std::snprintf(name, sizeof name, "\\spam\\%03d.eml", i);
        test::write_file(folder_ + name, "To: " + to + "\r\nSubject: offer\r\n\r\nbody\r\n");
        // Each ham file has an address of its own, so ham is never judged by another ham file.
        // Files 19, 39, 59, 79 and 99 also name s0, learned as spam from the very first spam file:
        // five wrong verdicts in the first fifty checked.
        to = "h" + std::to_string(i) + "@ham.example" + (i % 20 == 19 ? ", s0@spam.example" : "");
        std::snprintf(name, sizeof name, "\\ham\\%03d.eml", i);
        test::write_file(folder_ + name, "To: " + to + "\r\nSubject: notes\r\n\r\nbody\r\n");
    }
    const std::string curve = folder_ + "\\curve.csv";
    const auto result = host({"evaluate", "--curve", curve, "--ham", folder_ + "\\ham", "--spam", folder_ + "\\spam"});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    // Per 100 checks: 50 spam of which 10 named an address not learned yet,
    // 50 ham of which 5 named the spam address.
    EXPECT_EQ(test::read_file(curve).value_or("(no file)"),
              std::string(kCurveHeading) + "100,100,40,10,5,45,88.9,80.0,10.0\r\n"
                                           "200,200,80,20,10,90,88.9,80.0,10.0\r\n"
                                           "300,300,120,30,15,135,88.9,80.0,10.0\r\n");
    // The table agrees with the last row of the curve, as the rows add up and do not start anew.
    // Precision is 120 of 120 + 15, or 88.9 %; recall is 120 of 150, or 80 %; ham taken for spam
    // is 15 of 150, or 10 %.
    EXPECT_NE(result.output.find("spam (150)                120               30\n"
                                 "ham (150)                  15              135\n\n"
                                 "Precision     88.9 %  (120 of the 135 messages judged spam are spam)\n"
                                 "Recall        80.0 %  (120 of the 150 spam messages were judged spam)\n"
                                 "Ham as spam   10.0 %  (15 of the 150 ham messages were judged spam)\n"),
              std::string::npos)
        << result.output;
}

TEST_F(HostTest, EvaluateWithAMistypedPathTouchesNothing) {
    learn_sample();
    // Kept to be compared byte for byte after each failed run.
    const std::string learned = read_plugin_file(veltrap::names::kDatabaseFile);
    // One path is wrong and the other right. With --fresh given, the mistake must be noticed
    // before the database is set aside, or the user would be left without it for nothing.
    const std::string typo = folder_ + "\\hamm";
    const auto result = host({"evaluate", "--fresh", "--ham", typo, "--spam", sample("spam")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.errors, "veltrap-host: " + typo + ": no such file or folder\n"
                             "veltrap-host: evaluate: nothing done, the address database is unchanged\n");
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(read_plugin_file(veltrap::names::kDatabaseFile), learned);
    // No backup means that the database was not even moved away and back.
    EXPECT_FALSE(test::path_exists(plugin_file("veltrap.dat.bak")));

    // Now the inputs are right and the curve cannot be made, because its folder does not exist.
    // That too has to come out before the database is touched.
    const std::string curve = folder_ + "\\no-such-folder\\curve.csv";
    const auto unwritable =
        host({"evaluate", "--fresh", "--curve", curve, "--ham", sample("ham"), "--spam", sample("spam")});
    // A file that cannot be written has its own status, apart from the 1 for an input that cannot
    // be read.
    EXPECT_EQ(unwritable.exitCode, 5);
    EXPECT_EQ(unwritable.errors.rfind("veltrap-host: " + curve + ": cannot be written (", 0), 0u) << unwritable.errors;
    EXPECT_NE(unwritable.errors.find("nothing done, the address database is unchanged\n"), std::string::npos);
    EXPECT_EQ(unwritable.output, "");
    EXPECT_EQ(read_plugin_file(veltrap::names::kDatabaseFile), learned);
    EXPECT_FALSE(test::path_exists(plugin_file("veltrap.dat.bak")));
}

TEST_F(HostTest, FreshTwiceKeepsTheFirstBackup) {
    learn_sample();
    const std::string learned = read_plugin_file(veltrap::names::kDatabaseFile);
    const std::vector<std::string> args = {"evaluate", "--fresh", "--ham", sample("ham"), "--spam", sample("spam")};
    const auto first = host(args);
    ASSERT_EQ(first.exitCode, 0) << first.errors;
    // The point of the test rests on this: from here on the backup is the sole copy of what was
    // learned before the evaluation.
    ASSERT_EQ(read_plugin_file("veltrap.dat.bak"), learned);
    // The database is now the one the evaluation made, which is not worth keeping in place of the
    // first.
    const std::string evaluated = read_plugin_file(veltrap::names::kDatabaseFile);

    const auto second = host(args);
    EXPECT_EQ(second.exitCode, 2);
    EXPECT_EQ(second.errors, "veltrap-host: evaluate --fresh keeps the address database as " +
                                 plugin_file("veltrap.dat.bak") +
                                 ", but that file already exists (an earlier --fresh may have kept the real one "
                                 "there); move it away first; nothing done\n");
    EXPECT_EQ(second.output, "");
    // Had the second run set the database aside again, the evaluation's database would have
    // replaced the backup and the learned one would be lost. Both files must be as they were.
    EXPECT_EQ(read_plugin_file("veltrap.dat.bak"), learned);
    EXPECT_EQ(read_plugin_file(veltrap::names::kDatabaseFile), evaluated);
}

// A plug-in that cannot be started, then one that cannot be loaded, leaves
// the database in place, and the curve's file as it was (or not made).
TEST_F(HostTest, FreshWithAPluginThatCannotRunKeepsTheDatabase) {
    learn_sample();
    const std::string learned = read_plugin_file(veltrap::names::kDatabaseFile);
    const std::string oldCurve = folder_ + "\\old.csv", newCurve = folder_ + "\\new.csv";
    test::write_file(oldCurve, "an earlier curve\r\n");
    // The faults are applied in this order and add up: the folder in place of the log is still
    // there when the plug-in file is deleted. The second fault is met first by the host, since
    // loading comes before init.
    const std::pair<const char*, std::function<void()>> faults[] = {
        // A folder where the activity log belongs keeps init from appending to it.
        {"failing init",
         [&] {
             // The learn runs made the log as a file, and a folder cannot be created while that
             // file stands there.
             DeleteFileA(plugin_file(veltrap::names::kLogFile).c_str());
             test::make_folder(plugin_file(veltrap::names::kLogFile));
         }},
        {"missing", [&] { DeleteFileA(plugin_file(veltrap::names::kPluginFile).c_str()); }},
    };
    for (const auto& [name, breakPlugin] : faults) {
        SCOPED_TRACE(name);
        breakPlugin();
        // Each fault is tried with a curve file that exists and with one that does not, as the
        // first must keep its content and the second must not appear.
        for (const std::string& curve : {oldCurve, newCurve}) {
            SCOPED_TRACE(curve);
            const auto result = host({"evaluate", "--fresh", "--curve", curve, "--ham", sample("ham"), "--spam",
                                      sample("spam")});
            EXPECT_EQ(result.exitCode, 3);
            EXPECT_NE(result.errors.find("nothing done, the address database is unchanged\n"), std::string::npos)
                << result.errors;
            // The database must be in its place with its old content, whichever step the plug-in
            // failed at.
            EXPECT_EQ(read_plugin_file(veltrap::names::kDatabaseFile), learned);
            EXPECT_FALSE(test::path_exists(plugin_file("veltrap.dat.bak")));
            EXPECT_EQ(test::read_file(oldCurve), "an earlier curve\r\n");
            // Not even an empty file may be left behind at the new path.
            EXPECT_FALSE(test::path_exists(newCurve));
        }
    }
}

// A refused evaluation leaves the file given as its curve as it was (and
// makes none), and a curve is never written over the database, its backup
// or an input, however the path is spelt.
TEST_F(HostTest, RefusedCurveLeavesItsFileAlone) {
    learn_sample();
    const std::string learned = read_plugin_file(veltrap::names::kDatabaseFile);
    const std::string oldCurve = folder_ + "\\old.csv", newCurve = folder_ + "\\new.csv";
    test::write_file(oldCurve, "an earlier curve\r\n");
    test::write_file(folder_ + "\\input.eml", "To: kim@input.example\r\n\r\nbody\r\n");
    // One curve path that must be refused, and why.
    struct Case {
        const char* name;
        std::string curve;
        // Whether --fresh is given. Without it the existing database is reason enough to refuse.
        bool fresh;
        // A part of the expected message that names the file in danger, so a refusal for another
        // reason does not pass.
        std::string errorPart;
    };
    std::string plugins = plugin_file("");
    // Windows ignores case in file names, so the upper-case spelling leads to the same files while
    // a plain comparison of the text would miss it.
    std::transform(plugins.begin(), plugins.end(), plugins.begin(), ::toupper);
    char shortPlugins[MAX_PATH];
    const DWORD shortLength = GetShortPathNameA(plugin_file("").c_str(), shortPlugins, sizeof shortPlugins);
    // On success the call returns the length without the NUL; zero means failure, and a value as
    // large as the buffer or larger means that the path did not fit.
    ASSERT_TRUE(shortLength > 0 && shortLength < sizeof shortPlugins);
    // Where the volume keeps no short names the call gives back the path unchanged, and the 8.3
    // cases would merely repeat the ordinary spelling.
    ASSERT_NE(std::string(shortPlugins), plugin_file("")) << "no 8.3 name to try";
    const std::string toDatabase = " would overwrite " + plugin_file(veltrap::names::kDatabaseFile) + ";";
    const std::string toBackup = " would overwrite " + plugin_file("veltrap.dat.bak") + ";";
    const std::string toInput = " would overwrite the input " + folder_ + "\\input.eml;";
    const std::string otherDatabase = folder_ + "\\other.dat";
    // A copy of the database under a name the plug-in does not use: it can be recognised by its
    // content only.
    test::write_file(otherDatabase, learned);
    // The first two cases are refused because the database exists and --fresh is missing. The
    // others give --fresh, so that the curve's path itself is the reason for the refusal.
    const Case cases[] = {
        {"database there, no --fresh", oldCurve, false, " already exists; give --fresh to set it aside first\n"},
        {"a new file, database there, no --fresh", newCurve, false, " already exists; give --fresh"},
        {"the database", plugins + "VELTRAP.DAT", true, toDatabase},
        {"the database by its 8.3 path", std::string(shortPlugins) + veltrap::names::kDatabaseFile, true, toDatabase},
        {"the backup", plugin_file("veltrap.dat.bak"), true, toBackup},
        {"the backup by its folder's 8.3 path", std::string(shortPlugins) + "VELTRAP.DAT.BAK", true, toBackup},
        {"an input", folder_ + "\\.\\input.eml", true, toInput},
        {"an input as \\\\?\\", "\\\\?\\" + folder_ + "\\input.eml", true, toInput},
        {"the database's new file", plugins + "VELTRAP.DAT.NEW", true,
         " would overwrite " + plugin_file("veltrap.dat.new") + ";"},
        {"another database", otherDatabase, true, " would overwrite a file that holds an address database;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file input.eml is one of the ham inputs, so a curve written to it would destroy a
        // message that is yet to be read.
        std::vector<std::string> args = {"evaluate", "--curve", c.curve, "--ham", sample("ham"), folder_ + "\\input.eml",
                                         "--spam", sample("spam")};
        if (c.fresh) args.push_back("--fresh");
        const auto result = host(args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.errors.find(c.errorPart), std::string::npos) << result.errors;
        EXPECT_EQ(result.output, "");
        // The files are looked at after each case, not once at the end, so a change is blamed on
        // the case that made it and the next case starts from the same state.
        EXPECT_EQ(read_plugin_file(veltrap::names::kDatabaseFile), learned);
        EXPECT_FALSE(test::path_exists(plugin_file("veltrap.dat.bak")));
        EXPECT_EQ(test::read_file(oldCurve), "an earlier curve\r\n");
        EXPECT_FALSE(test::path_exists(newCurve));
        EXPECT_EQ(test::read_file(folder_ + "\\input.eml"), "To: kim@input.example\r\n\r\nbody\r\n");
        EXPECT_EQ(test::read_file(otherDatabase), learned);
        // This file does not exist beforehand and is refused as a curve all the same; it must not
        // have been created.
        EXPECT_FALSE(test::path_exists(plugin_file("veltrap.dat.new")));
    }
}

TEST_F(HostTest, LargeMboxIsLearnedInBoundedMemory) {
    // The whole file in memory would take more than the bound by itself.
    const std::string mbox = folder_ + "\\large.mbox";
    ASSERT_TRUE(bench::write_large_mbox(mbox));
    std::size_t peak = 0;
    // The function is given the id of the host's process and measures its memory while it runs,
    // since the figure is wanted for the host and not for the test program.
    const auto result =
        host({"learn", "--ham", mbox}, [&](unsigned long processId) { peak = bench::sample_peak_working_set(processId); });
    // Removed at once because of its size, before a failing check can end the test.
    DeleteFileA(mbox.c_str());
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output, "learned 1200 messages as not spam\n");
    // A peak of 0 would pass the comparison below without anything having been measured.
    ASSERT_GT(peak, 0u) << "the working set could not be read";
    EXPECT_LT(peak, 100u << 20);
}

// A 64 MB body line is skipped, not held; a header section of more than
// 1 MB, in an mbox or a message file without an empty line, makes its
// message unreadable, and the others are still learned.
TEST_F(HostTest, HugeLinesAreSkippedAndHugeHeaderSectionsRefused) {
    const std::string mbox = folder_ + "\\huge-lines.mbox";
    // Opened in binary mode, so the bare line feeds are not turned into CR LF, and written piece
    // by piece.
    std::FILE* file = std::fopen(mbox.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("From a@example.com Sat Mar  2 10:15:00 2024\nTo: first@huge.example\n\n", file);
    const std::string chunk(1 << 20, 'Q');
    // Sixty-four pieces of 1 MB with no line end between them make one body line of 64 MB.
    for (int i = 0; i < 64; ++i) std::fwrite(chunk.data(), 1, chunk.size(), file);
    std::fputs("\n\nFrom b@example.com Sat Mar  2 10:16:00 2024\nTo: second@huge.example\nX-Long: ", file);
    // Two more pieces lengthen the X-Long header to 2 MB, beyond the limit of 1 MB for a header
    // section.
    for (int i = 0; i < 2; ++i) std::fwrite(chunk.data(), 1, chunk.size(), file);
    std::fputs("\n\nbody\n\nFrom c@example.com Sat Mar  2 10:17:00 2024\nTo: third@huge.example\n\nbody\n", file);
    ASSERT_EQ(std::fclose(file), 0);
    const std::string endless = folder_ + "\\endless.eml";
    // The file ends within its header section: with no empty line the section never closes, and it
    // too is over 1 MB.
    test::write_file(endless, "To: fourth@huge.example\r\nX-Long: " + chunk + chunk);

    std::size_t peak = 0;
    const auto result = host({"learn", "--spam", mbox, endless},
                             [&](unsigned long processId) { peak = bench::sample_peak_working_set(processId); });
    DeleteFileA(mbox.c_str());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.errors, "veltrap-host: " + mbox + "#2 (line 6): unreadable message: its header section is longer "
                             "than 1 MB\n"
                             "veltrap-host: " + endless + ": unreadable message: its header section is longer than 1 MB\n");
    EXPECT_EQ(result.output, "learned 2 messages as spam\n");
    // Both counts of 1 are bad counts. The To headers of the refused messages stood before the
    // long header, yet their addresses must be missing: a message is learned whole or not at all.
    EXPECT_EQ(database_records(read_plugin_file(veltrap::names::kDatabaseFile)),
              (std::map<std::string, Counters>{{"first@huge.example", {0, 1}}, {"third@huge.example", {0, 1}}}));
    ASSERT_GT(peak, 0u) << "the working set could not be read";
    // The bound is 32 MB, half the length of the body line, so a host that held the line in memory
    // would fail here.
    EXPECT_LT(peak, 32u << 20);
}

// An mbox of count messages, each to an address of its own.
std::string many_messages(int count) {
    // Each message has one recipient, numbered from 0, so the address log gets one line for each
    // message learned.
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "From a@b.example Sat Mar  2 10:15:00 2024\r\nTo: reader" + std::to_string(i) + "@example.com\r\n\r\n";
    return text;
}

TEST_F(HostTest, InterruptStopsAfterTheMessageAtHandAndStopsThePlugin) {
    // The host learns from its standard input, which the test feeds a
    // message at a time for as long as the host reads: Ctrl-C comes once it
    // has read the first, and the host stops however late it sees it.
    test::InputPipe input;
    ASSERT_TRUE(input.ready());
    test::OwnConsole console;
    ASSERT_TRUE(console.ready());
    bool sent = false;
    unsigned long written = 0;
    test::ProcessResult result;
    {
        test::LetInterruptsPass pass;
        result = test::run_program_with_pipe(host_exe(), {"learn", "--spam", "-"}, folder_, input,
                                             [&](unsigned long processId) {
            const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
            while (written < 20000 && input.write(many_messages(1))) {
                ++written;
                while (!input.drained() && WaitForSingleObject(process, 1) == WAIT_TIMEOUT) {
                }
                if (!input.drained()) break;  // the host has stopped reading
                if (written == 1) sent = pass.send_ctrl_c();
            }
            input.end();
            CloseHandle(process);
        });
    }
    ASSERT_TRUE(sent);

    EXPECT_EQ(result.exitCode, 130);
    unsigned long learned = 0;
    ASSERT_EQ(std::sscanf(result.output.c_str(), "learned %lu message", &learned), 1) << result.output;
    EXPECT_GT(learned, 0u);
    EXPECT_LT(learned, written);
    EXPECT_EQ(test::without_cr(result.errors),
              "veltrap-host: interrupted: stopped after the message at hand, the rest is not read\n");
    // Every message counted was learned whole, and free wrote the stop block.
    const std::string addresses = read_plugin_file(veltrap::names::kAddressLogFile);
    EXPECT_EQ(static_cast<unsigned long>(std::count(addresses.begin(), addresses.end(), '\n')), learned);
    const std::string log = read_plugin_file(veltrap::names::kLogFile);
    EXPECT_NE(log.find("Veltrapaddresswarden stopped at "), std::string::npos) << log;
}

// Starts a program with a command line in UTF-16 (each argument quoted) and
// the given stdout and stderr; false when it cannot be started.
bool start_wide(const std::vector<std::wstring>& args, const std::string& folder, HANDLE output, HANDLE errors,
                PROCESS_INFORMATION& process, HANDLE input = nullptr) {
    std::wstring commandLine;
    for (const std::wstring& arg : args) commandLine += (commandLine.empty() ? L"\"" : L" \"") + arg + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = errors;
    startup.hStdInput = input;
    return CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, veltrap::utf8_to_wide(folder).c_str(),
                          &startup, &process) != 0;
}

// A write error on standard output (a full disk: Linux's /dev/full, as Wine
// names it) ends every command with its own status and a message.
TEST_F(HostTest, AStandardOutputThatTakesNothingEndsTheHostWithItsStatus) {
    const std::string message = folder_ + "\\message.eml";
    test::write_file(message, "To: kim@full.example\r\n\r\nbody\r\n");
    // Both forms of check and the summary of learn are tried, as each writes its output in its own
    // way.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"check", "--tsv", message},
                                                 std::vector<std::string>{"check", message},
                                                 std::vector<std::string>{"learn", "--ham", message}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        // Wine maps drive Z: to the Unix root, so a Windows path reaches the device that refuses
        // every write as if the disk were full.
        const auto result = test::run_program_writing_to(host_exe(), args, folder_, "Z:\\dev\\full");
        // Its own status lets a script tell lost output from a wrong input or a failed start.
        EXPECT_EQ(result.exitCode, 6);
        EXPECT_NE(result.errors.find("veltrap-host: cannot write to standard output (No space left on device)"),
                  std::string::npos)
            << result.errors;
    }
}

// The text on the console's cursor line, without the spaces after it.
std::string console_cursor_line(HANDLE console) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    char line[256] = {};
    DWORD read = 0;
    if (!GetConsoleScreenBufferInfo(console, &info) ||
        !ReadConsoleOutputCharacterA(console, line, std::min<DWORD>(sizeof line - 1, info.dwSize.X),
                                     COORD{0, info.dwCursorPosition.Y}, &read))
        return "(no console)";
    std::string text(line, read);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The console's cursor line at two points of a host run: while the host
// waits for more of its standard input, having read every file before it,
// and once it has ended.
struct ConsoleLines {
    std::string whileReading = "(not reached)";
    std::string atTheEnd = "(not reached)";
};

// Runs the host with args, which end in - (the standard input): a pipe that
// holds one message and stays open until the host has read it, so that the
// line is read while the host is held in the middle of its reading, however
// fast it goes. Its stderr is the console.
ConsoleLines console_lines_of_a_held_run(const std::string& exe, const std::vector<std::string>& args,
                                         const std::string& folder) {
    ConsoleLines lines;
    test::InputPipe pipe;
    HANDLE input = nullptr;  // the host's copy of the pipe's read end
    if (!pipe.ready() || !DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(pipe.read_end()),
                                          GetCurrentProcess(), &input, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return lines;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
    HANDLE output = CreateFileA((folder + "\\stdout.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::vector<std::wstring> commandLine = {veltrap::utf8_to_wide(exe)};
    for (const std::string& arg : args) commandLine.push_back(veltrap::utf8_to_wide(arg));
    PROCESS_INFORMATION process{};
    const bool started = start_wide(commandLine, folder, output, console, process, input);
    CloseHandle(input);
    if (started) {
        // The host reads the standard input after every file before it: once
        // the pipe is empty, their messages are done with, progress and all.
        if (pipe.write("To: held@example.com\r\n\r\n")) {
            for (int wait = 0; wait < 2400 && !pipe.drained(); ++wait)
                if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) break;
            if (pipe.drained()) lines.whileReading = console_cursor_line(console);
        }
        pipe.end();
        if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) lines.atTheEnd = console_cursor_line(console);
        TerminateProcess(process.hProcess, 9);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(output);
    CloseHandle(console);
    return lines;
}

TEST_F(HostTest, ProgressIsShownOnATerminalUnlessQuietAndThenCleared) {
    // One message before the held standard input: check takes its line away
    // before each verdict it prints and draws it again after a pause, but
    // after the first message it always draws it.
    const std::string mbox = folder_ + "\\one.mbox";
    test::write_file(mbox, many_messages(1));
    test::OwnConsole console;
    ASSERT_TRUE(console.ready());
    HANDLE screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info;
    const bool readable = GetConsoleScreenBufferInfo(screen, &info) != 0;
    CloseHandle(screen);
    ASSERT_TRUE(readable) << "no console to read: under Wine it needs a display (xvfb-run)";
    const struct {
        std::vector<std::string> args;
        const char* whileReading;  // the line the host shows then, as a pattern
    } cases[] = {
        {{"learn", "--spam", mbox, "-"}, "learning: [0-9]+ messages?, ([0-9]|[1-9][0-9]|100) % read"},
        {{"check", mbox, "-"}, "checking: [0-9]+ messages?, ([0-9]|[1-9][0-9]|100) % read"},
        {{"check", "--quiet", mbox, "-"}, ""},
        {{"learn", "--quiet", "--ham", mbox, "-"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const ConsoleLines lines = console_lines_of_a_held_run(host_exe(), c.args, folder_);
        EXPECT_TRUE(std::regex_match(lines.whileReading, std::regex(c.whileReading))) << lines.whileReading;
        EXPECT_EQ(lines.atTheEnd, "");  // taken away when done
    }
}

TEST_F(HostTest, FileNamesOutsideTheAnsiCodePageAreOpened) {
    // Cyrillic and Japanese: in no single-byte code page together.
    const std::string name = "\xD0\xBF\xD0\xB8\xD1\x81\xD1\x8C\xD0\xBC\xD0\xBE-\xE6\x97\xA5\xE6\x9C\xAC.eml";
    const std::string mail = folder_ + "\\mail";
    test::make_folder(mail);
    const std::wstring file = veltrap::utf8_to_wide(mail + "\\" + name);
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(handle, "To: alpha@example.com\r\n\r\n", 25, &written, nullptr);
    CloseHandle(handle);

    // Found in a folder; the name is printed in UTF-8.
    const auto listed = host({"learn", "--spam", mail});
    EXPECT_EQ(listed.exitCode, 0) << listed.errors;
    EXPECT_EQ(listed.output, "learned 1 message as spam\n");

    // Named on the command line, which only its wide form carries whole.
    const auto named = host({"check", mail + "\\" + name});
    EXPECT_EQ(named.exitCode, 0) << named.errors;
    EXPECT_EQ(named.output + named.errors,
              "spam      1.0  " + mail + "\\" + name + "  reported: alpha@example.com\n"
              "checked 1 message: 1 spam, 0 not spam\n");
}

// The settings store on its own: an INI file, one section per plug-in.
class SettingsStoreTest : public ::testing::Test {
protected:
    // The file is at a fixed path, so one left by an earlier run has to go before the test starts
    // from nothing.
    void SetUp() override { DeleteFileA(path_.c_str()); }
    const std::string path_ = test::exe_folder() + "settings_store_test.ini";
};

TEST_F(SettingsStoreTest, AnswersOnlyForStoredKeysAndWithinTheBuffer) {
    const host::SettingsStore store(path_, "Veltrapaddresswarden");
    // Filled with letters and twice as long as the size given to read, so the bytes show both what
    // was written and whether anything went past that size.
    char buffer[4] = {'x', 'y', 'z', 'w'};
    // The result is 1 when the key is not stored and 0 when it is, and the buffer must stay as it
    // was in the first case, so a caller's default survives.
    EXPECT_EQ(store.read(veltrap::names::kPrioWhitelistKey, buffer, 2), 1);
    EXPECT_EQ(std::string(buffer, 4), "xyzw");  // untouched

    ASSERT_TRUE(store.write(veltrap::names::kPrioWhitelistKey, "1"));
    EXPECT_EQ(test::read_file(path_).value_or(""), "[Veltrapaddresswarden]\r\nPrioWhitelist=1\r\n");
    EXPECT_EQ(store.read("priowhitelist", buffer, 2), 0);  // INI keys ignore case
    // The value and its NUL fill the two bytes allowed, and the letters behind them are untouched.
    // The length is given because the text holds a NUL.
    EXPECT_EQ(std::string(buffer, 4), std::string("1\0zw", 4));

    // Too long for the buffer: cut without a NUL, so it cannot pass for "1".
    ASSERT_TRUE(store.write(veltrap::names::kPrioWhitelistKey, "10"));
    // The letters are put back, so the next check cannot be met by what the last read left there.
    std::memcpy(buffer, "xyzw", 4);
    EXPECT_EQ(store.read(veltrap::names::kPrioWhitelistKey, buffer, 2), 0);
    // Both bytes are digits and the third is still the old letter: no NUL was added, inside the
    // size or beyond it.
    EXPECT_EQ(std::string(buffer, 4), "10zw");

    // An empty value is a stored value.
    ASSERT_TRUE(store.write("Empty", ""));
    // The result 0 sets a key stored with an empty value apart from a key that is missing.
    EXPECT_EQ(store.read("Empty", buffer, 2), 0);
    EXPECT_EQ(buffer[0], '\0');

    // Another plug-in's section holds nothing of this one's.
    const host::SettingsStore other(path_, "OtherPlugin");
    EXPECT_EQ(other.read(veltrap::names::kPrioWhitelistKey, buffer, 2), 1);
}

// The setting as the plug-in finds it at init, and what it does to a message
// with a spam-only and a good address.
struct StoredSettingCase {
    // The end of the test's name, like the name of a LearnCase.
    const char* name;
    const char* ini;  // nullptr: no settings file
    // The beginning of the host's first output line, verdict and score, up to the two blanks
    // before the path.
    const char* verdictLine;
};

class StoredSetting : public HostTest, public ::testing::WithParamInterface<StoredSettingCase> {};

TEST_P(StoredSetting, IsReadByInit) {
    const StoredSettingCase& c = GetParam();
    // The setting matters only when the message holds both kinds of address, so the whole sample
    // has to be learned first.
    learn_sample();
    if (c.ini != nullptr) test::write_file(ini_file(), c.ini);
    const auto result = host({"check", sample("unseen\\spam-shop-and-friend.eml")});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    // Only the first line is compared. The reported address is the same in each case: the setting
    // decides the verdict, not which spam addresses are named.
    EXPECT_EQ(result.output.substr(0, result.output.find('\n')),
              c.verdictLine + std::string("  ") + sample("unseen\\spam-shop-and-friend.eml") +
                  "  reported: dana.shop@home.example");
}

INSTANTIATE_TEST_SUITE_P(
    Host, StoredSetting,
    ::testing::Values(StoredSettingCase{"none", nullptr, "spam      1.0"},
                      StoredSettingCase{"prio_on", "[Veltrapaddresswarden]\r\nPrioWhitelist=1\r\n", "not spam  0.0"},
                      StoredSettingCase{"prio_off", "[Veltrapaddresswarden]\r\nPrioWhitelist=0\r\n", "spam      1.0"},
                      // Another plug-in's section is not this plug-in's setting.
                      StoredSettingCase{"other_section", "[OtherPlugin]\r\nPrioWhitelist=1\r\n", "spam      1.0"}),
    [](const auto& p) { return std::string(p.param.name); });

// Carries the process id into the window enumeration and the window found back out of it, as the
// callback has one parameter for both.
struct DialogSearch {
    DWORD processId;
    HWND found;
};

// Called by EnumWindows for one window after another: TRUE asks for the next window, FALSE ends
// the search.
BOOL CALLBACK find_plugin_dialog(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<DialogSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char title[64] = {};
    GetWindowTextA(window, title, sizeof title);
    // The title alone would also match a dialog of another host process, and the process alone
    // another of its windows. A dialog that is not visible yet is passed over and found on a later
    // attempt.
    if (owner != search->processId || std::string(title) != "Veltrapaddresswarden" || !IsWindowVisible(window))
        return TRUE;
    search->found = window;
    return FALSE;
}

// The plug-in's dialog shown by the host process with the given id, waited
// for up to 20 seconds.
HWND wait_for_dialog(unsigned long processId) {
    DialogSearch search{processId, nullptr};
    // The dialog appears some time after the process starts, so the enumeration is repeated until
    // it is found; null is returned after 200 attempts.
    for (int attempt = 0; attempt < 200 && search.found == nullptr; ++attempt) {
        EnumWindows(&find_plugin_dialog, reinterpret_cast<LPARAM>(&search));
        if (search.found == nullptr) Sleep(100);
    }
    return search.found;
}

TEST_F(HostTest, SettingChosenInTheDialogIsStoredAndReadByALaterInit) {
    learn_sample();
    bool dialogSeen = false;
    // The host does not end while its dialog is open, so the dialog is worked from the function
    // that runs beside it.
    const auto config = host({"config"}, [&](unsigned long processId) {
        HWND dialog = wait_for_dialog(processId);
        if (dialog == nullptr) return;
        dialogSeen = true;
        // SendMessage returns once the click has been handled, so the choice is made before OK is
        // pressed. This click must switch the setting on, as the file is expected to hold
        // PrioWhitelist=1 afterwards.
        SendMessageA(GetDlgItem(dialog, 101), BM_CLICK, 0, 0);
        SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    });
    // The function above can only return when it finds no dialog, so the failure is raised here.
    ASSERT_TRUE(dialogSeen);
    EXPECT_EQ(config.exitCode, 0) << config.errors;
    EXPECT_EQ(config.output, "settings of Veltrapaddresswarden are kept in " + ini_file() + "\n");
    EXPECT_EQ(test::read_file(ini_file()).value_or(""), "[Veltrapaddresswarden]\r\nPrioWhitelist=1\r\n");

    // A new process finds the setting in the file. With it the message that is spam by default
    // passes, while its spam address is still reported.
    const auto check = host({"check", sample("unseen\\spam-shop-and-friend.eml")});
    EXPECT_EQ(check.output.substr(0, check.output.find('\n')),
              "not spam  0.0  " + sample("unseen\\spam-shop-and-friend.eml") + "  reported: dana.shop@home.example");
}

TEST_F(HostTest, LearningThatLeavesTheDatabaseUnchangedSaysSo) {
    // Makes the database that is then held, and gives it a content to compare with.
    ASSERT_EQ(host({"learn", "--ham", sample("ham\\01-weekend-plans.eml")}).exitCode, 0);
    const std::string before = read_plugin_file(veltrap::names::kDatabaseFile);
    // Held by another program that lets it be read but not written.
    HANDLE held = CreateFileA(plugin_file(veltrap::names::kDatabaseFile).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // If the file were not held, the run would change the database and show nothing about this
    // case.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto learn = host({"learn", "--spam", sample("spam\\01-prize.eml")});
    CloseHandle(held);
    // The plug-in was given the message, so it is counted, but the status has to tell that the
    // lesson was lost.
    EXPECT_EQ(learn.exitCode, 1) << learn.errors;
    EXPECT_EQ(learn.output, "learned 1 message as spam, but the database did not change (is it read-only?)\n");
    EXPECT_EQ(read_plugin_file(veltrap::names::kDatabaseFile), before);

    // A message without recipients teaches nothing: no word of it.
    const std::string noRecipients = folder_ + "\\no-recipients.eml";
    // There is a From header but no To or Cc. The sender's address is not learned, so an unchanged
    // database is the right outcome here and must not be reported as a failure.
    test::write_file(noRecipients, "From: a@b.example\r\nSubject: hi\r\n\r\nbody\r\n");
    const auto quiet = host({"learn", "--spam", noRecipients});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.errors;
    EXPECT_EQ(quiet.output, "learned 1 message as spam\n");
}

// "--" ends the options; an --ext value is extensions, never a path.
TEST_F(HostTest, ArgumentsFollowTheUsualConventions) {
    test::write_file(folder_ + "\\-dash.eml", "To: a@b.example\r\n\r\nbody\r\n");
    // The name is relative and is found because the host runs in the test's folder. After "--" its
    // leading dash has no meaning.
    const auto dashed = host({"check", "--", "-dash.eml"});
    EXPECT_EQ(dashed.exitCode, 0) << dashed.errors;
    EXPECT_EQ(dashed.output, "not spam  0.0  -dash.eml  reported: (none)\nchecked 1 message: 0 spam, 1 not spam\n");

    // The same name without "--" is taken for an option, although a file of that name exists.
    const auto asOption = host({"check", "-dash.eml"});
    EXPECT_EQ(asOption.exitCode, 2);
    EXPECT_EQ(asOption.errors.substr(0, asOption.errors.find('\n')), "veltrap-host: unknown option -dash.eml for check");

    // The argument after --ext belongs to it, even if it names an existing file. It is refused for
    // not beginning with a dot, so a forgotten value does not silently swallow a message.
    const auto extPath = host({"check", "--ext", sample("ham\\01-weekend-plans.eml"), sample("ham")});
    EXPECT_EQ(extPath.exitCode, 2);
    EXPECT_EQ(extPath.errors.substr(0, extPath.errors.find('\n')),
              "veltrap-host: --ext takes extensions that begin with \".\", separated by commas (.eml,.txt), not " +
                  sample("ham\\01-weekend-plans.eml"));
    const auto ext = host({"check", "--ext", ".mbox,.MBOX", sample("ham")});
    EXPECT_EQ(ext.exitCode, 0) << ext.errors;
    // Of the ham folder only the mbox passes the filter, which leaves 3 of its 6 messages. The
    // list gives the extension in both cases, so this does not show whether case matters.
    EXPECT_NE(ext.output.find("checked 3 messages"), std::string::npos) << ext.output;
}

// The host and the plug-in run from a folder whose name the ANSI code page
// cannot spell, and the host prints paths as they were given.
TEST_F(HostTest, RunsFromAFolderOutsideTheAnsiCodePage) {
    const std::string folder = folder_ + "\\\xce\xb4\xce\xbf\xce\xba\xce\xb9\xce\xbc\xce\xae";  // Greek
    const std::wstring wide = veltrap::utf8_to_wide(folder);
    // The fixture's reset, in the ANSI code page, cannot take these away: an earlier run's stay.
    const auto make_folder = [](const std::wstring& path) {
        return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
    };
    ASSERT_TRUE(make_folder(wide));
    ASSERT_TRUE(make_folder(wide + L"\\plugins"));
    _wremove((wide + L"\\plugins\\veltrap.dat").c_str());
    ASSERT_TRUE(CopyFileW(veltrap::utf8_to_wide(host_exe()).c_str(), (wide + L"\\veltrap-host.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(veltrap::utf8_to_wide(plugin_file(veltrap::names::kPluginFile)).c_str(),
                          (wide + L"\\plugins\\veltrap.dll").c_str(), FALSE));
    const std::string message = folder + "\\spam.eml";
    std::FILE* file = _wfopen(veltrap::utf8_to_wide(message).c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    std::fputs("To: only-spam@shop.example\r\n\r\nbody\r\n", file);
    std::fclose(file);

    const std::string exe = folder + "\\veltrap-host.exe";
    const auto learn = test::run_program(exe, {"learn", "--spam", message}, folder);
    EXPECT_EQ(learn.exitCode, 0) << learn.errors;
    const auto check = test::run_program(exe, {"check", message}, folder);
    EXPECT_EQ(check.exitCode, 0) << check.errors;
    EXPECT_EQ(test::without_cr(check.output),
              "spam      1.0  " + message + "  reported: only-spam@shop.example\nchecked 1 message: 1 spam, 0 not spam\n");
}

}  // namespace
