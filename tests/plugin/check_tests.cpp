// The header check through the DLL: verdict and score, the SVC_REPORT message
// the recording host receives, and the header block appended to the activity log.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "names/names.h"
#include "files.h"
#include "plugin_harness.h"
#include "recording_host.h"

namespace {

using test::Headers;
namespace host = test::recording_host;

// One database record as the tests describe it. The two counters decide its kind: only a record
// with bad above 0 and good equal to 0 can make a message spam, so (0, 1) is bad, while (1, 0),
// (2, 3) and (0, 0) are not.
struct Record {
    std::string address;
    std::uint32_t good;
    std::uint32_t bad;
};

Record bad(const std::string& address) { return {address, 0, 1}; }
Record good(const std::string& address) { return {address, 1, 0}; }
Record mixed(const std::string& address) { return {address, 2, 3}; }
Record never_counted(const std::string& address) { return {address, 0, 0}; }

// The header's recordCount is taken from the vector, so files built here are sound; damaged ones
// are put together by hand in EmptyMissingOrDamagedDatabase. The fixed times 1000 and 2000 play no
// part in the expected results.
std::string db_bytes(const std::vector<Record>& records) {
    std::string bytes = test::db_header(static_cast<std::uint32_t>(records.size()));
    for (const auto& r : records) bytes += test::db_record(r.address, r.good, r.bad, 1000, 2000);
    return bytes;
}

// The score starts at -1.0, which is neither of the two values expect_outcome accepts, so a check
// that leaves the score unwritten fails instead of passing as 0.0.
struct Outcome {
    int verdict = 0;
    double score = -1.0;
    std::vector<test::RecordedMessage> reports;
};

class CheckTest : public ::testing::Test {
protected:
    // Leaves the plug-in loaded but not initialised, since some tests need a check without init or
    // without the recording host. A failed assertion here keeps the test body from running.
    void SetUp() override {
        test::reset_data_folder();
        host::reset();
        ASSERT_TRUE(plugin.loaded());
    }

    // Starts the plug-in in an empty data folder, with the recording
    // host and the given PrioWhitelist setting; afterwards the host has
    // recorded nothing. Running init again resets every path and the setting.
    void start(int prio = 0) {
        test::reset_data_folder();
        host::reset();
        // The setting has to be in place before init, which takes it up. The explicit length 2
        // keeps the terminating NUL in the answer; the plain string constructor would stop before
        // it. Any prio other than 1 leaves the setting unanswered.
        if (prio == 1) host::answer_reads(0, std::string("1\0", 2));
        plugin.hand_over_recording_host();
        // A failed assertion here leaves only start(), not the calling test, and logAfterInit then
        // keeps its earlier value.
        ASSERT_EQ(plugin.init(), 0);
        logAfterInit = log_bytes().size();
        host::reset();
    }

    // A missing log reads as empty, so tests can compare without asking first whether the file
    // exists. new_log() cuts this text at logAfterInit and therefore gathers the blocks of all
    // checks since the last start().
    static std::string log_bytes() { return test::read_file(test::data_file(veltrap::names::kLogFile)).value_or(""); }
    // What the activity log gained since init.
    std::string new_log() const { return log_bytes().substr(logAfterInit); }

    // Call it after start(), which empties the data folder and lets init create a fresh database.
    // Tests also rewrite the file between checks without a new init, and so rely on each check
    // reading it anew.
    static void write_db(const std::vector<Record>& records) {
        test::write_file(test::data_file(veltrap::names::kDatabaseFile), db_bytes(records));
    }
    // Takes raw bytes rather than lines, because line ends, NULs and Ctrl-Z are themselves what
    // the ignore list tests vary.
    static void write_ignore_list(const std::string& bytes) {
        test::write_file(test::data_file(veltrap::names::kIgnoreFile), bytes);
    }

    // Clears the host first, so the reports in the outcome belong to this call alone. Comparing
    // the count of all messages with the count of reports catches a message of any other kind.
    Outcome check(const MSGHDR* hdr, std::uint32_t msgId = 7) {
        host::reset();
        Outcome out;
        out.verdict = plugin.check(msgId, hdr, &out.score);
        out.reports = host::messages_of(SVC_REPORT);
        EXPECT_EQ(host::messages().size(), out.reports.size()) << "the check sends nothing but its report";
        return out;
    }
    Outcome check(Headers& headers, std::uint32_t msgId = 7) { return check(headers.get(), msgId); }

    // The check's verdict, score and its one report with badList.
    void expect_outcome(const Outcome& out, bool spam, const std::string& badList) {
        EXPECT_EQ(out.verdict, spam ? -1 : 0);
        EXPECT_EQ(out.score, spam ? 1.0 : 0.0);
        // Exactly one report is due for every verdict, with an empty list when nothing bad was
        // found. The assertion must come before the next line, which indexes the vector.
        ASSERT_EQ(out.reports.size(), 1u);
        EXPECT_EQ(out.reports[0].report, badList);
    }

    test::LoadedPlugin plugin;
    // Log length in bytes right after init, set by start(). It keeps whatever init itself logs out
    // of the comparisons with new_log().
    std::size_t logAfterInit = 0;
};

// ---- the main road ------------------------------------------------------

TEST_F(CheckTest, BadOnlyAddressInToIsSpamAndReported) {
    start();
    write_db({good("good@example.com"), bad("bad@example.com")});
    Headers headers{{"From", "someone@example.org"}, {"To", "Bad Guy <bad@example.com>"}};

    // The id is wider than 16 bits on purpose: 0x12345 must arrive in the report as 0x2345.
    const Outcome out = check(headers, 0x12345);

    expect_outcome(out, true, "bad@example.com");
    const auto& report = out.reports[0];
    EXPECT_EQ(report.size, 20u);
    EXPECT_EQ(report.name, veltrap::names::kHostName);
    EXPECT_EQ(report.param, 0x2345);
    EXPECT_EQ(new_log(), "From: someone@example.org\r\nTo: Bad Guy <bad@example.com>\r\n----\r\n");
}

TEST_F(CheckTest, ReportCarriesTheLow16BitsOfMsgId) {
    start();
    struct Case {
        std::uint32_t msgId;
        std::int16_t param;
    };
    // The low half is read as a signed number: 0xFFFF8001 keeps 0x8001, which is 32769 - 65536 =
    // -32767, and 0x0001FFFF keeps 0xFFFF, which is -1.
    const Case cases[] = {{0, 0}, {0x7FFF, 0x7FFF}, {0x10000, 0}, {0xFFFF8001u, -32767}, {0x0001FFFF, -1}};
    Headers headers{{"To", "nobody@example.com"}};
    for (const auto& c : cases) {
        const Outcome out = check(headers, c.msgId);
        ASSERT_EQ(out.reports.size(), 1u);
        EXPECT_EQ(out.reports[0].param, c.param) << "msgId " << c.msgId;
    }
}

TEST_F(CheckTest, WithoutSendServiceNothingIsSentAndTheVerdictStands) {
    // Init runs without the recording host being handed over, so there is nowhere to send a
    // report. The plug-in is called directly because expect_outcome insists on one report.
    ASSERT_EQ(plugin.init(), 0);
    write_db({bad("bad@example.com")});
    Headers headers{{"To", "bad@example.com"}};
    double score = 0.0;
    EXPECT_EQ(plugin.check(1, headers.get(), &score), -1);
    EXPECT_EQ(score, 1.0);
    EXPECT_TRUE(host::messages().empty());
}

// ---- the database as found ------------------------------------------------

TEST_F(CheckTest, EmptyMissingOrDamagedDatabase) {
    const std::string badRecord = test::db_record("bad@example.com", 0, 1, 1000, 2000);
    // Counted both good and bad, and not named in the message, so it cannot affect the verdict. It
    // stands before the bad record to make the walk step over a whole record first.
    const std::string otherRecord = test::db_record("other@example.com", 1, 1, 1000, 2000);
    struct Case {
        const char* name;
        std::optional<std::string> bytes;  // nullopt: no database file
        bool spam;
    };
    // A header has 41 bytes, so 36 cut it short. The bad record has 1 + 15 + 1 + 16 = 33 bytes,
    // and losing one makes it no record at all. With firstRecord 45, four filler bytes follow the
    // header; a walk starting at 41 regardless would take 0xFF for an address length and miss the
    // record.
    const Case cases[] = {
        {"no records", test::db_header(0), false},
        {"no database file", std::nullopt, false},
        {"shorter than its header", test::db_header(1).substr(0, 36), false},
        // The walk reads every record the file holds, whatever recordCount says.
        {"recordCount 0 with a record behind it", test::db_header(0) + badRecord, true},
        {"its only record cut short", test::db_header(1) + badRecord.substr(0, badRecord.size() - 1), false},
        {"recordCount beyond the records held", test::db_header(3) + otherRecord + badRecord, true},
        {"records at firstRecord 45", test::db_header(1, 45) + "\xFF\xFF\xFF\xFF" + badRecord, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        // Init has just created an empty database, so the case without a file has to delete it
        // again; skipping the write would only repeat the case without records.
        if (c.bytes)
            test::write_file(test::data_file(veltrap::names::kDatabaseFile), *c.bytes);
        else
            test::remove_tree(test::data_file(veltrap::names::kDatabaseFile));
        Headers headers{{"To", "bad@example.com"}};
        const Outcome out = check(headers);
        expect_outcome(out, c.spam, c.spam ? "bad@example.com" : "");
        // The header block does not depend on the database: it is written even when no record can
        // be read.
        EXPECT_EQ(new_log(), "To: bad@example.com\r\n----\r\n");
    }
}

// ---- verdict and prio_whitelist ---------------------------------------------

TEST_F(CheckTest, VerdictInBothModesOfPrioWhitelist) {
    struct Case {
        const char* name;
        int prio;
        std::vector<Record> records;
        const char* to;
        bool spam;
        const char* badList;
    };
    // Without prio, one bad record named in the message is enough for spam. With prio, any other
    // named record cancels that, even a mixed or never counted one, but the report still lists the
    // bad address. A good record that is only in the database and not in the message changes
    // nothing.
    const Case cases[] = {
        {"bad only", 0, {bad("bad@example.com")}, "bad@example.com", true, "bad@example.com"},
        {"bad only, prio", 1, {bad("bad@example.com")}, "bad@example.com", true, "bad@example.com"},
        {"bad and good", 0, {bad("bad@example.com"), good("good@example.com")}, "bad@example.com, good@example.com",
         true, "bad@example.com"},
        {"bad and good, prio", 1, {bad("bad@example.com"), good("good@example.com")},
         "bad@example.com, good@example.com", false, "bad@example.com"},
        {"bad and mixed, prio", 1, {bad("bad@example.com"), mixed("mixed@example.com")},
         "bad@example.com, mixed@example.com", false, "bad@example.com"},
        {"bad and never counted, prio", 1, {bad("bad@example.com"), never_counted("zero@example.com")},
         "bad@example.com, zero@example.com", false, "bad@example.com"},
        {"good only in the database, prio", 1, {bad("bad@example.com"), good("good@example.com")},
         "bad@example.com", true, "bad@example.com"},
        {"good only", 0, {good("good@example.com")}, "good@example.com", false, ""},
        {"mixed only", 0, {mixed("mixed@example.com")}, "mixed@example.com", false, ""},
        {"never counted only", 0, {never_counted("zero@example.com")}, "zero@example.com", false, ""},
        {"nothing found", 0, {bad("bad@example.com")}, "good@example.com", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The setting is taken up by init, so every case needs its own start and must write its
        // database afterwards.
        start(c.prio);
        write_db(c.records);
        Headers headers{{"To", c.to}};
        const Outcome out = check(headers);
        expect_outcome(out, c.spam, c.badList);
    }
}

TEST_F(CheckTest, EachRecordCountsOnceAndBadListFollowsDatabaseOrder) {
    start();
    write_db({bad("second@example.com"), good("good@example.com"), bad("first@example.com")});
    // Both addresses occur in two headers, and To names them in the reverse of their database
    // order. The expected list shows that the walk goes over records and looks each one up in the
    // headers, not the other way round.
    Headers headers{{"To", "first@example.com, second@example.com"},
                    {"Cc", "second@example.com"},
                    {"Bcc", "first@example.com"}};
    expect_outcome(check(headers), true, "second@example.com, first@example.com");
}

TEST_F(CheckTest, BadListStopsAt199CharactersWhileTheScanGoesOn) {
    // Addresses of 20 characters: after nine of them and their separators
    // the list holds 196 characters.
    auto address = [](int i, std::size_t length) {
        std::string local = "a" + std::to_string(i);
        return local + std::string(length - local.size() - 12, 'x') + "@example.com";
    };
    struct Case {
        const char* name;
        std::size_t firstLength;  // the other addresses have 20 characters
        std::string tail;         // what the list holds after the ninth address
    };
    // Nine addresses of 20 and eight separators of 2 make 180 + 16 = 196, leaving room for ", a".
    // A first address of 22 makes 198 and leaves room for the comma only; one of 23 fills all 199.
    const Case cases[] = {
        {"cut inside the tenth address", 20, ", a"},
        {"cut after the comma of a separator", 22, ","},
        {"full after the ninth address", 23, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Prio mode makes the end of the scan visible: a good address found after the list is full
        // must still turn the verdict, while the list stays as it was.
        start(1);
        std::vector<Record> records;
        std::string to;
        std::string expected;
        for (int i = 0; i < 30; ++i) {
            records.push_back(bad(address(i, i == 0 ? c.firstLength : 20)));
            to += (i > 0 ? ", " : "") + records.back().address;
            if (i < 9) expected += (i > 0 ? ", " : "") + records.back().address;
        }
        expected += c.tail;
        // Checks the case table itself: a wrong firstLength or tail shows up here and not as a
        // puzzling mismatch in the report.
        ASSERT_EQ(expected.size(), 199u);
        write_db(records);
        Headers onlyBad{{"To", to}};
        expect_outcome(check(onlyBad), true, expected);

        // A good address behind the thirty bad ones is still reached.
        records.push_back(good("good@example.com"));
        write_db(records);
        Headers withGood{{"To", to + ", good@example.com"}};
        expect_outcome(check(withGood), false, expected);
    }
}

// ---- the whole-address rule --------------------------------------------------

TEST_F(CheckTest, StoredAddressCountsOnlyAsAWholeAddress) {
    struct Case {
        const char* value;
        const char* stored;
        bool found;
    };
    const Case cases[] = {
        {"beta@example.com", "beta@example.com", true},
        {"<beta@example.com>", "beta@example.com", true},
        {"Beta <beta@example.com>", "beta@example.com", true},
        {"beta@example.com, gamma@example.org", "beta@example.com", true},
        {"\"beta@example.com\"", "beta@example.com", true},
        {"(beta@example.com);", "beta@example.com", true},
        {"beta@example.com@example.org", "beta@example.com", true},
        {"\xE9" "beta@example.com", "beta@example.com", true},  // bytes from 0x80 up are not atext
        {"alphabeta@example.com", "beta@example.com", false},
        {"x.beta@example.com", "beta@example.com", false},
        {"beta@example.com-x", "beta@example.com", false},
        {"beta@example.com.", "beta@example.com", false},
        {"See beta@example.com.", "beta@example.com", false},
        {"user@example.com", "ser@example.com", false},
        {"user@example.com", "user@example.co", false},
        {"user@example.com", "user@example", false},
        {"BETA@example.com", "beta@example.com", false},
        {"Beta@Example.com", "Beta@example.com", false},
        {"alphabeta@example.com, beta@example.com", "beta@example.com", false},
        {"alphabeta@example.com <beta@example.com>", "beta@example.com", false},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " / " + c.stored);
        write_db({bad(c.stored)});
        Headers headers{{"To", c.value}};
        expect_outcome(check(headers), c.found, c.found ? c.stored : "");
    }
}

TEST_F(CheckTest, FirstOccurrenceGivesUpOnlyThatHeader) {
    start();
    write_db({bad("beta@example.com")});
    Headers oneHeader{{"To", "alphabeta@example.com, beta@example.com"}};
    expect_outcome(check(oneHeader), false, "");
    // To fails exactly as above, yet the search goes on to Cc, so a failed first occurrence ends
    // the search in its own header only.
    Headers laterHeader{{"To", "alphabeta@example.com, beta@example.com"}, {"Cc", "beta@example.com"}};
    expect_outcome(check(laterHeader), true, "beta@example.com");
}

TEST_F(CheckTest, EveryHeaderIsSearchedButOnlyAddressHeadersAreLogged) {
    struct Case {
        const char* name;
        const char* value;
        const char* logged;  // the header block, empty for none
    };
    const Case cases[] = {
        {"Message-ID", "<bad@example.com>", ""},
        {"Content-ID", "<bad@example.com>", ""},
        {"Subject", "mail for bad@example.com", "Subject: mail for bad@example.com\r\n----\r\n"},
        {"X-Note", "see bad@example.com", "X-Note: see bad@example.com\r\n----\r\n"},
    };
    start();
    write_db({bad("bad@example.com")});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = log_bytes().size();
        // The To value has no "@" and is therefore never logged, so whatever the log gains comes
        // from the header under test. The log is measured before each check because all cases
        // share one start.
        Headers headers{{"To", "friend at home"}, {c.name, c.value}};
        expect_outcome(check(headers), true, "bad@example.com");
        EXPECT_EQ(log_bytes().substr(before), c.logged);
    }
}

// ---- the ignore list ----------------------------------------------------------

TEST_F(CheckTest, IgnoreListLines) {
    // Long lines are taken in pieces of at most 256 characters. After 256 x's the next piece
    // starts afresh with the address and matches; after 255 the first piece takes the "b" and the
    // next begins with "eta@", which does not.
    const std::string x256(256, 'x');
    struct Case {
        const char* name;
        std::string list;
        bool ignored;
    };
    const Case cases[] = {
        {"the address", "beta@example.com\n", true},
        {"in capitals", "BETA@EXAMPLE.COM\n", true},
        {"a shorter piece of it", "beta@\n", true},
        {"a longer line agreeing as far as both go", "beta@example.com.au\n", true},
        {"after other lines, with CR LF", "other@example.org\r\n\r\nbeta@example.com\r\n", true},
        {"last line without a line break", "other@example.org\nbeta@example.com", true},
        {"the second piece of a long line", x256 + "beta@example.com\n", true},
        {"another address", "other@example.org\n", false},
        {"leading blank: no trimming", " beta@example.com\n", false},
        {"empty list", "", false},
        {"an empty line", "\n", false},
        {"empty lines only", "\r\n\r\n\r\n", false},
        {"a 256-character line and the empty piece after it", x256 + "\n", false},
        {"the address split over two pieces", std::string(255, 'x') + "beta@example.com\n", false},
        {"a NUL ends the line's string", std::string("beta@example.com\0other@example.org\r\n", 36), true},
        {"a line that begins with a NUL names nothing", std::string("\0beta@example.com\r\n", 19), false},
        {"a Ctrl-Z before it ends the list", "other@example.org\r\n\x1a" "beta@example.com\r\n", false},
        {"a Ctrl-Z right after it", "beta@example.com\x1a" "other\r\n", true},
    };
    start();
    write_db({bad("beta@example.com")});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_ignore_list(c.list);
        Headers headers{{"To", "beta@example.com"}};
        expect_outcome(check(headers), !c.ignored, c.ignored ? "" : "beta@example.com");
    }
}

// A Ctrl-Z ends a text stream for fgets wherever it falls; a list longer
// than one read block must not read on past it or lose the line before it.
TEST_F(CheckTest, IgnoreListEndsAtCtrlZWhateverItsSize) {
    start();
    write_db({bad("a@b.c")});
    // Each value is the number of characters before "a@b" as a text stream delivers them, with CR
    // LF counted as one. Ctrl-Z follows three characters later, so 16381 puts exactly 16384
    // characters before it.
    for (const std::size_t before : {16381u, 16382u, 65530u, 65536u, 131070u}) {
        SCOPED_TRACE(before);
        // Lines of 200 characters and one shorter, CR LF each, before "a@b".
        std::string list;
        std::size_t characters = 0;
        // A full line adds 202 bytes to the file but 201 characters to the count. Stopping at
        // before - 1 leaves room for at least the line break of the shorter line: for 16381, 81
        // lines make 16281, and 99 y's with their break make up the rest.
        while (characters + 201 <= before - 1) {
            list += std::string(200, 'y') + "\r\n";
            characters += 201;
        }
        list += std::string(before - characters - 1, 'y') + "\r\n";
        list += "a@b\x1a";
        list += std::string(std::max<std::size_t>(list.size() + 1, before + 49157) - list.size(), 'q');
        write_ignore_list(list);
        Headers headers{{"To", "a@b.c"}};
        expect_outcome(check(headers), false, "");
    }
}

TEST_F(CheckTest, IgnoredRecordCountsOnlyWhenTheMessageNamesIt) {
    struct Case {
        const char* to;
        bool spam;
    };
    const Case cases[] = {
        {"bad@example.com", true},
        {"bad@example.com, listed@example.com", false},
        {"bad@example.com, unlisted@example.com", true},
    };
    // Prio mode is needed to see the effect: a bad record on the ignore list, once named in the
    // message, cancels the spam verdict as a good one would. An address unknown to the database
    // does not, nor does the ignored record while the message leaves it out.
    start(1);
    write_db({bad("bad@example.com"), bad("listed@example.com")});
    write_ignore_list("listed@example.com\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        Headers headers{{"To", c.to}};
        expect_outcome(check(headers), c.spam, "bad@example.com");
    }
}

// ---- the header block ---------------------------------------------------------

TEST_F(CheckTest, HeaderBlockHoldsTheAddressHeadersInListOrder) {
    start();
    // A header is logged when its value holds an "@", a lone one included, unless its name agrees
    // with Message-ID or Content-ID, ignoring case, as far as the shorter name goes. That leaves
    // out "Message", "Content-IDs" and the empty name as well, but not Resent-Message-ID, which
    // differs at its first letter.
    Headers headers{{"To", "a@example.com"},
                    {"Subject", "no address here"},
                    {"Message-ID", "<1@example.com>"},
                    {"message-id", "<2@example.com>"},
                    {"CONTENT-ID", "<3@example.com>"},
                    {"Message", "4@example.com"},
                    {"Content-IDs", "5@example.com"},
                    {"", "6@example.com"},
                    {"Resent-Message-ID", "<7@example.com>"},
                    {"Cc", ""},
                    {"Subject", "re: 8@example.com"},
                    {"From", "@"}};
    expect_outcome(check(headers), false, "");
    const std::string block =
        "To: a@example.com\r\nResent-Message-ID: <7@example.com>\r\nSubject: re: 8@example.com\r\nFrom: @\r\n----\r\n";
    EXPECT_EQ(new_log(), block);

    // Neither header qualifies, the first for want of an "@" and the second by its name, so not
    // even the "----" line may be added.
    Headers noAddress{{"Subject", "hello"}, {"Message-ID", "<9@example.com>"}};
    expect_outcome(check(noAddress), false, "");
    EXPECT_EQ(new_log(), block) << "a message without address headers writes no block";
}

TEST_F(CheckTest, ActivityLogThatCannotBeOpenedLosesOnlyTheBlock) {
    start();
    write_db({bad("bad@example.com")});
    test::remove_tree(test::data_file(veltrap::names::kLogFile));
    // A folder in the place of the log file makes opening it fail, whereas a merely missing file
    // could be created again.
    test::make_folder(test::data_file(veltrap::names::kLogFile));
    Headers headers{{"From", "x@example.org"}, {"To", "bad@example.com"}};
    expect_outcome(check(headers), true, "bad@example.com");
}

// ---- pointers the host may leave null -------------------------------------------

TEST_F(CheckTest, NullPointersFromTheHost) {
    start();
    write_db({bad("bad@example.com")});

    expect_outcome(check(nullptr), false, "");
    MSGHDR empty{nullptr};
    expect_outcome(check(&empty), false, "");

    Headers headers{{"To", "bad@example.com"}};
    // The helper passes a score pointer every time, so this call goes to the plug-in directly and
    // has to clear the host's messages itself.
    host::reset();
    EXPECT_EQ(plugin.check(1, headers.get(), nullptr), -1);
    EXPECT_EQ(host::messages_of(SVC_REPORT).size(), 1u);

    // A null name reads as the empty name (searched, never logged); a null
    // value as the empty value.
    HDRFIELD third{"Cc", "c@example.com", nullptr, nullptr};
    HDRFIELD second{"To", nullptr, nullptr, &third};
    HDRFIELD first{nullptr, "bad@example.com", nullptr, &second};
    MSGHDR list{&first};
    const std::size_t before = log_bytes().size();
    expect_outcome(check(&list), true, "bad@example.com");
    EXPECT_EQ(log_bytes().substr(before), "Cc: c@example.com\r\n----\r\n");
}

// ---- before init ------------------------------------------------------------------

TEST_F(CheckTest, CheckBeforeInitFindsNothingAndWritesNothing) {
    // A database and an ignore list are in place, but init never ran.
    test::write_file(test::data_file(veltrap::names::kDatabaseFile), db_bytes({bad("bad@example.com")}));
    // The host is handed over although init is left out, so the report can still be sent: the
    // check answers with an empty list and not with silence.
    plugin.hand_over_recording_host();
    Headers headers{{"To", "bad@example.com"}};
    expect_outcome(check(headers), false, "");
    EXPECT_FALSE(test::path_exists(test::data_file(veltrap::names::kLogFile)));
}

}  // namespace
