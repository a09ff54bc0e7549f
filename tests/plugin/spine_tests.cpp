// The plug-in as a module: what the built DLL exports and imports, its info
// record, the service messages in both directions, init and free.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <ctime>
#include <regex>

#include "names/names.h"
#include "files.h"
#include "pe_image.h"
#include "plugin_harness.h"
#include "recording_host.h"

using test::LoadedPlugin;
namespace host = test::recording_host;

namespace {

// --- the DLL file: exports by name and ordinal, imported DLLs ---------------

TEST(BuiltDll, ExportsTwoUndecoratedNamesAtTheirOrdinals) {
    const auto image = test::read_file(test::exe_folder() + veltrap::names::kPluginFile);
    ASSERT_TRUE(image.has_value());
    const test::PeImage tables = test::read_pe_image(*image);
    // The list is compared as a whole and in order, so an additional export fails too. The order
    // is by name, not by ordinal, and a decorated stdcall name such as _Name@4 would not match.
    const std::vector<std::pair<std::string, unsigned>> expected = {{"GetSpamCheckPluginInfo", 2}, {"ReceiveService", 1}};
    EXPECT_EQ(tables.exports, expected);
}

TEST(BuiltDll, ImportsOnlyWindowsOwnDlls) {
    const auto image = test::read_file(test::exe_folder() + veltrap::names::kPluginFile);
    ASSERT_TRUE(image.has_value());
    const test::PeImage tables = test::read_pe_image(*image);
    // Without this check an empty import list would pass the loop without testing anything.
    EXPECT_FALSE(tables.imports.empty());
    for (const auto& dll : tables.imports) EXPECT_TRUE(test::is_windows_own_dll(dll)) << dll << " is not a Windows DLL";
}

// --- the info record --------------------------------------------------------

std::string padded(const char* text, std::size_t width) {
    std::string field(text);
    // The fill makes the comparison cover the whole field: "Veltrapaddresswarden" has 20
    // characters, so at width 80 the other 60 bytes must be zero. A text longer than width would
    // be cut.
    field.resize(width, '\0');
    return field;
}

TEST(InfoRecord, HoldsTheGivenBytes) {
    LoadedPlugin plugin;
    ASSERT_TRUE(plugin.loaded());
    // The length is passed explicitly because the record is full of NUL bytes. Its layout is 8
    // bytes of numbers, three texts of 80 from offset 8, four 4-byte entry points from 248 and 12
    // zero bytes from 264, which ends at 276.
    const std::string record(reinterpret_cast<const char*>(plugin.info()), 276);
    EXPECT_EQ(record.substr(0, 8), test::le32(0x200) + test::le32(0x908));
    EXPECT_EQ(record.substr(8, 80), padded("Veltrapaddresswarden", 80));
    EXPECT_EQ(record.substr(168, 80), padded("Automatically filters mails with \"bad\" recipients", 80));
    // The author's wording is left open: the field must hold some text, end it with a NUL and be
    // zero from there on.
    const std::string author = record.substr(88, 80);
    const std::size_t end = author.find('\0');
    ASSERT_NE(end, std::string::npos);
    EXPECT_GT(end, 0u);
    EXPECT_EQ(author.find_first_not_of('\0', end), std::string::npos) << "the author field is zero after its text";
    EXPECT_EQ(record.substr(264, 12), std::string(12, '\0'));

    // The four entry points lie inside the loaded module.
    const auto base = reinterpret_cast<std::uintptr_t>(plugin.module());
    // Offsets 248, 252, 256 and 260 are visited. The upper limit is a fixed 1 MiB above the base,
    // not the real image size, so a DLL that outgrows it needs a larger limit here.
    for (std::size_t offset = 248; offset < 264; offset += 4) {
        const std::uint32_t entry = test::read_le32(record, offset);
        EXPECT_GT(entry, base) << "entry point at offset " << offset;
        EXPECT_LT(entry, base + 0x100000) << "entry point at offset " << offset;
    }
}

// --- services from the host ---------------------------------------------------

TEST(ReceiveService, GetNameAnswersTheNameFieldEveryTime) {
    LoadedPlugin plugin;
    const intptr_t first = plugin.receive(SVC_GET_NAME, 0, nullptr);
    EXPECT_EQ(first, plugin.receive(SVC_GET_NAME, 0, nullptr));
    // The address is compared, not just the text: the answer must be the name field inside the
    // info record, not a copy.
    EXPECT_EQ(first, reinterpret_cast<intptr_t>(plugin.info()->name));
    EXPECT_STREQ(reinterpret_cast<const char*>(first), "Veltrapaddresswarden");
}

TEST(ReceiveService, UnknownCodesAnswerZeroAndChangeNothing) {
    test::reset_data_folder();
    host::reset();
    LoadedPlugin plugin;
    plugin.hand_over_recording_host();
    for (std::uint32_t code : {2u, 3u, 4u, 6u, 7u, 100u, SVC_REPORT, SVC_WRITE_SETTING, SVC_READ_SETTING, 0xFFFFFFFFu})
        EXPECT_EQ(plugin.receive(code, 1, nullptr), 0) << "code " << code;
    // SendService is still the recording host's: init's setting read reaches it.
    ASSERT_EQ(plugin.init(), 0);
    // The host's message list serves as the probe. Had one of the codes replaced or cleared the
    // callback, this read would not have arrived.
    EXPECT_EQ(host::messages_of(SVC_READ_SETTING).size(), 1u);
    EXPECT_TRUE(test::path_exists(test::data_file(veltrap::names::kDatabaseFile)));
    EXPECT_FALSE(test::path_exists(test::data_file(veltrap::names::kAddressLogFile)));
}

TEST(ReceiveService, LearnAnswersOneWhateverTheBlock) {
    test::reset_data_folder();
    LoadedPlugin plugin;
    ASSERT_EQ(plugin.init(), 0);
    EXPECT_EQ(plugin.learn(nullptr, 1), 1);
    EXPECT_EQ(plugin.learn("", 1), 1);
    EXPECT_EQ(plugin.learn("Subject: nothing here\r\n\r\n", 0), 1);
    // With the file removed after init, learning has nowhere to store the address. The answer is
    // still 1, so the host cannot tell from it whether anything was saved.
    test::remove_tree(test::data_file(veltrap::names::kDatabaseFile));
    EXPECT_EQ(plugin.learn("To: alpha@example.com\r\n\r\n", 1), 1) << "nothing could be stored";
}

TEST(ReceiveService, HostCallbackReplacesAndClearsSendService) {
    test::reset_data_folder();
    host::reset();
    LoadedPlugin plugin;
    plugin.hand_over_recording_host();
    // The callback is set first so that the null has something to clear; the empty message list
    // after init then shows it is gone.
    plugin.hand_over(nullptr);
    ASSERT_EQ(plugin.init(), 0) << "init succeeds without SendService";
    EXPECT_TRUE(host::messages().empty());
    plugin.hand_over_recording_host();
    ASSERT_EQ(plugin.init(), 0);
    // The single message comes from the second init, as the first had no one to send to.
    EXPECT_EQ(host::messages().size(), 1u);
}

// --- the setting read ---------------------------------------------------------

TEST(SettingRead, SendsTheRequestAsTheHostExpectsIt) {
    test::reset_data_folder();
    host::reset();
    LoadedPlugin plugin;
    plugin.hand_over_recording_host();
    ASSERT_EQ(plugin.init(), 0);
    const auto reads = host::messages_of(SVC_READ_SETTING);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].size, 20u);
    // The setting is asked for under the host's name, not the plug-in's.
    EXPECT_EQ(reads[0].name, veltrap::names::kHostName);
    EXPECT_EQ(reads[0].param, 0);
    EXPECT_EQ(reads[0].requestSize, 20u);
    EXPECT_EQ(reads[0].instance, plugin.module());
    EXPECT_EQ(reads[0].key, veltrap::names::kPrioWhitelistKey);
    // Two bytes hold one digit and its NUL, which is why the answers in the tests below are built
    // as "1\0" with length 2.
    EXPECT_EQ(reads[0].valueSize, 2u);
}

// prio_whitelist shows in the verdict: a message naming one address seen only
// in spam and one seen only in non-spam is spam only while it is 0.
int verdict_for_mixed_message(LoadedPlugin& plugin) {
    test::Headers headers{{"To", "bad@example.com, good@example.com"}};
    // The score is required by the call but not looked at; the tests judge by the returned
    // verdict, which is 0 with the priority on and -1 with it off.
    double score = -1;
    return plugin.check(1, headers.get(), &score);
}

void write_mixed_database() {
    // The two counts after the address are non-spam, then spam, so each address has been seen once
    // on one side. Call this after reset_data_folder and before init, which leaves a valid
    // existing file as it is.
    test::write_file(test::data_file(veltrap::names::kDatabaseFile), test::db_header(2) + test::db_record("bad@example.com", 0, 1, 1, 1) +
                                                         test::db_record("good@example.com", 1, 0, 1, 1));
}

TEST(SettingRead, OnlyResultZeroWithOneAndNulGivesOne) {
    // The strings need an explicit length, because std::string("1\0") would stop at the NUL and
    // hold one character. The first row alone expects 1; the others spoil one thing each, such as
    // the terminator, the digit or the host's result.
    struct Case {
        std::int32_t result;
        std::string buffer;
        int prio;
    } cases[] = {
        {0, std::string("1\0", 2), 1},  {0, "1x", 0},     {0, std::string("0\0", 2), 0},
        {1, std::string("1\0", 2), 0},  {-1, std::string("1\0", 2), 0}, {0, "", 0},
    };
    // Each case gets a fresh folder, host and plug-in, so no priority carries over from the case
    // before.
    for (const auto& c : cases) {
        test::reset_data_folder();
        write_mixed_database();
        host::reset();
        host::answer_reads(c.result, c.buffer);
        LoadedPlugin plugin;
        plugin.hand_over_recording_host();
        ASSERT_EQ(plugin.init(), 0);
        EXPECT_EQ(verdict_for_mixed_message(plugin), c.prio == 1 ? 0 : -1)
            << "host result " << c.result << " buffer \"" << c.buffer << "\"";
    }
}

TEST(SettingRead, EveryInitSetsThePriorityAfresh) {
    test::reset_data_folder();
    write_mixed_database();
    host::reset();
    host::answer_reads(0, std::string("1\0", 2));
    LoadedPlugin plugin;
    plugin.hand_over_recording_host();
    ASSERT_EQ(plugin.init(), 0);
    EXPECT_EQ(verdict_for_mixed_message(plugin), 0);
    // The digit is right but the NUL is missing, so the second init has to drop the 1 that the
    // first one had set.
    host::answer_reads(0, "1x");
    ASSERT_EQ(plugin.init(), 0);
    EXPECT_EQ(verdict_for_mixed_message(plugin), -1);
    // The host would answer 1 again here, so a read that still reached it would turn the verdict
    // back to 0.
    host::answer_reads(0, std::string("1\0", 2));
    plugin.hand_over(nullptr);
    ASSERT_EQ(plugin.init(), 0);
    EXPECT_EQ(verdict_for_mixed_message(plugin), -1) << "without SendService the priority is 0";
}

// --- init and free --------------------------------------------------------------

// The activity log's blocks: "Veltrapaddresswarden started at <ctime>" and "----".
const std::regex kLifeBlock(
    "Veltrapaddresswarden (started|stopped) at [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d{2}:\\d{2}:\\d{2} \\d{4}\r\n----\r\n");

std::vector<std::string> life_blocks(const std::string& log) {
    std::vector<std::string> kinds;
    // The search skips text that is not a block, so stray output goes unnoticed here. Callers that
    // need an exact log also check its size or match the whole of it. Group 1 is the word
    // "started" or "stopped".
    for (std::sregex_iterator it(log.begin(), log.end(), kLifeBlock), end; it != end; ++it) kinds.push_back((*it)[1]);
    return kinds;
}

TEST(Init, WritesTheStartBlockCreatesTheDatabaseAndClosesEverything) {
    test::reset_data_folder();
    // The clock is read on both sides of init because the second may change during the call; the
    // logged time has to be one of the seconds in between.
    const std::time_t before = std::time(nullptr);
    LoadedPlugin plugin;
    ASSERT_EQ(plugin.init(), 0);
    const std::time_t after = std::time(nullptr);
    const auto log = test::read_file(test::data_file(veltrap::names::kLogFile));
    ASSERT_TRUE(log.has_value());
    // regex_match must cover the whole file, so this also proves that the log holds exactly one
    // block.
    ASSERT_TRUE(std::regex_match(*log, kLifeBlock)) << *log;
    bool timeMatches = false;
    // ctime gives 24 characters and a "\n". The search accepts that text as it is, or its 24
    // characters followed by "\r\n".
    for (std::time_t t = before; t <= after; ++t)
        timeMatches |= log->find(std::ctime(&t)) != std::string::npos ||
                       log->find(std::string(std::ctime(&t), 24) + "\r\n") != std::string::npos;
    EXPECT_TRUE(timeMatches) << *log;
    // A new database is a header with a record count of 0 and nothing after it. A missing file
    // would compare unequal as well.
    EXPECT_EQ(test::read_file(test::data_file(veltrap::names::kDatabaseFile)), test::db_header(0));
    // Nothing is left open: both files can be deleted at once.
    EXPECT_TRUE(DeleteFileA(test::data_file(veltrap::names::kLogFile).c_str()));
    EXPECT_TRUE(DeleteFileA(test::data_file(veltrap::names::kDatabaseFile).c_str()));
}

TEST(Init, TwiceAppendsTwoStartBlocksAndFreeAppendsTheStopBlock) {
    test::reset_data_folder();
    LoadedPlugin plugin;
    ASSERT_EQ(plugin.init(), 0);
    ASSERT_EQ(plugin.init(), 0);
    plugin.free();
    const auto log = test::read_file(test::data_file(veltrap::names::kLogFile)).value_or("");
    EXPECT_EQ(life_blocks(log), (std::vector<std::string>{"started", "started", "stopped"}));
    // One block is 32 characters up to the time, 24 for the time, 2 for its line end and 6 for
    // "----\r\n", 64 together and 192 for three. "started" and "stopped" have the same length, so
    // one formula fits both.
    EXPECT_EQ(log.size(), 3u * (32 + 24 + 2 + 6)) << log;
}

TEST(Free, WithoutInitWritesNothing) {
    test::reset_data_folder();
    LoadedPlugin plugin;
    plugin.free();
    EXPECT_FALSE(test::path_exists(test::data_file(veltrap::names::kLogFile)));
}

TEST(Init, FailsWithoutThePluginsFolderAndCreatesNothing) {
    // The folder stays removed after this test. The other tests that call init in this process
    // begin with reset_data_folder, so they do not depend on what is left here.
    test::remove_tree(test::exe_folder() + "plugins");
    LoadedPlugin plugin;
    EXPECT_EQ(plugin.init(), 1);
    EXPECT_FALSE(test::path_exists(test::exe_folder() + "plugins"));
    plugin.free();
    EXPECT_FALSE(test::path_exists(test::exe_folder() + "plugins"));
}

TEST(Init, FailsBeforeTheDatabaseWhenTheLogCannotBeOpened) {
    test::reset_data_folder();
    // A folder of the same name makes opening the file fail without touching any access rights.
    // What is absent afterwards shows the order inside init: log first, then database, then
    // setting.
    test::make_folder(test::data_file(veltrap::names::kLogFile));  // a folder where the log should be
    host::reset();
    LoadedPlugin plugin;
    plugin.hand_over_recording_host();
    EXPECT_EQ(plugin.init(), 1);
    EXPECT_FALSE(test::path_exists(test::data_file(veltrap::names::kDatabaseFile)));
    EXPECT_TRUE(host::messages().empty()) << "the setting is not read";
    plugin.free();  // silent
}

TEST(Init, FailsWhenTheDatabaseCannotBeCreatedOrOpened) {
    test::reset_data_folder();
    test::make_folder(test::data_file(veltrap::names::kDatabaseFile));
    host::reset();
    LoadedPlugin plugin;
    plugin.hand_over_recording_host();
    EXPECT_EQ(plugin.init(), 1);
    // The start block is already written when the database fails, and it stays in the log although
    // init answers 1.
    EXPECT_EQ(life_blocks(test::read_file(test::data_file(veltrap::names::kLogFile)).value_or("")),
              std::vector<std::string>{"started"});
    EXPECT_TRUE(host::messages().empty()) << "the setting is not read";
}

TEST(Init, ValidatesTheDatabaseWithoutEverWritingIt) {
    const std::string valid = test::db_header(0);
    std::string badSignature = valid;
    badSignature[0] = 's';
    std::string noNul = valid;
    // Offset 33 is the last byte of the 34-byte signature, the NUL that ends it, so that byte is
    // part of what init compares.
    noNul[33] = ' ';
    // The firstRecord rows pin its lower limit. The header is 41 bytes long, so 41 is accepted and
    // 40 would point into the header itself. There is no matching upper limit: 100 and 0xFFFF lie
    // past the end of the file and still pass.
    struct Case {
        const char* what;
        std::string bytes;
        int result;
    } cases[] = {
        {"valid", valid, 0},
        {"firstRecord 41 with records", test::db_header(1) + test::db_record("a@b", 1, 0, 5, 5), 0},
        {"firstRecord 100", test::db_header(0, 100), 0},
        {"firstRecord 0xFFFF", test::db_header(0, 0xFFFF), 0},
        {"firstRecord 40", test::db_header(0, 40), 1},
        {"firstRecord 0", test::db_header(0, 0), 1},
        {"version 2", test::db_header(0, 41, 2), 1},
        {"version 0", test::db_header(0, 41, 0), 1},
        {"signature case", badSignature, 1},
        {"signature without its NUL", noNul, 1},
        {"empty file", "", 1},
        {"signature only", valid.substr(0, 34), 1},
        {"header without firstRecord's last byte", valid.substr(0, 40), 1},
    };
    for (const auto& c : cases) {
        test::reset_data_folder();
        test::write_file(test::data_file(veltrap::names::kDatabaseFile), c.bytes);
        LoadedPlugin plugin;
        EXPECT_EQ(plugin.init(), c.result) << c.what;
        // Checked for accepted and rejected files alike: init must not repair, extend or replace a
        // database it finds.
        EXPECT_EQ(test::read_file(test::data_file(veltrap::names::kDatabaseFile)), c.bytes) << c.what << ": the file is left as found";
    }
}

// --- the data folder's path length -------------------------------------------------

// A folder whose path up to and including its last backslash is length
// characters long, made beside the test program.
std::string folder_of_length(std::size_t length) {
    const std::string base = test::exe_folder() + "len";
    // At least one 'd' must fit besides the backslash. This also keeps the unsigned subtraction
    // below from wrapping around.
    if (base.size() + 2 > length) return "";
    // The 1 taken off is the last backslash, which is not part of the string. With a base of 40
    // characters and a length of 233, 192 letters make a path of 232, and the backslash brings it
    // to 233.
    const std::string folder = base + std::string(length - base.size() - 1, 'd');
    test::remove_tree(folder);
    test::make_folder(folder);
    test::make_folder(folder + "\\plugins");
    return folder;
}

TEST(Init, PathLengthBoundaries) {
    // The lengths sit on both sides of two limits. The ignore list's path fits up to 233 and the
    // log's up to 236, so in between init answers 1 but has already written its log and database.
    struct Case {
        std::size_t length;  // up to the last backslash
        bool startBlock;
        bool database;
        const char* initResult;
    } cases[] = {
        {237, false, false, "init 1"},  // the activity log's path no longer fits
        {236, true, true, "init 1"},    // only the ignore list's path no longer fits
        {234, true, true, "init 1"},
        {233, true, true, "init 0"},
    };
    for (const auto& c : cases) {
        const std::string folder = folder_of_length(c.length);
        if (folder.empty()) GTEST_SKIP() << "the build folder's path is too long for this test";
        const auto run = test::run_probe(folder, {"callback", "setting=1", "init", "free"});
        // The exit code is 0 in each row, even where init fails; init's own result is read from
        // the printed text.
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find(c.initResult), std::string::npos) << c.length << ": " << run.output;
        const std::string plugins = folder + "\\plugins\\";
        const auto log = test::read_file(plugins + veltrap::names::kLogFile);
        EXPECT_EQ(log.has_value(), c.startBlock) << c.length;
        if (log) {
            // The stop block is expected even in the rows where init answered 1: once the start
            // block is written, free closes the pair.
            EXPECT_EQ(life_blocks(*log), (std::vector<std::string>{"started", "stopped"})) << c.length;
        }
        EXPECT_EQ(test::path_exists(plugins + veltrap::names::kDatabaseFile), c.database) << c.length;
        // At 234 and 236 the setting is still read although init answers 1, so the ignore list's
        // failure does not keep init from asking the host.
        EXPECT_EQ(run.output.find("key=PrioWhitelist") != std::string::npos, c.database)
            << c.length << ": the setting is read once the database is there";
        test::remove_tree(folder);
    }
}

}  // namespace
