// Hostile input through the real DLL: header blocks, database files and
// folders standing where the plug-in's files should be. Nothing may crash or
// hang, and every outcome is the one the file formats give, byte for byte.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "names/names.h"
#include "db_model.h"
#include "dialog_driver.h"
#include "files.h"
#include "plugin_harness.h"
#include "recording_host.h"

using test::db_header;
using test::db_record;
using test::Headers;
namespace host = test::recording_host;

namespace {

std::string db_path() { return test::data_file(veltrap::names::kDatabaseFile); }
std::string db_bytes() { return test::read_file(db_path()).value_or("<missing>"); }
std::string address_log() { return test::read_file(test::data_file(veltrap::names::kAddressLogFile)).value_or(""); }
std::string activity_log() { return test::read_file(test::data_file(veltrap::names::kLogFile)).value_or(""); }
const std::string kBadOnly = db_header(1) + db_record("bad@example.com", 0, 1, 100, 100);

// Bytes that look random but are the same in every run.
std::string noise(std::size_t size, std::uint32_t seed) {
    std::string out(size, '\0');
    for (auto& c : out) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return out;
}

// A started plug-in over a given database file, with the recording host.
class Hostile : public ::testing::Test {
protected:
    void start(const std::string& db = db_header(0)) {
        test::reset_data_folder();
        test::write_file(db_path(), db);
        host::reset();
        plugin_.hand_over_recording_host();
        ASSERT_EQ(plugin_.init(), 0);
    }
    // Learns a block; the learning times lie in [before_, after_].
    void learn(const std::string& block, short verdict) {
        before_ = static_cast<std::uint32_t>(std::time(nullptr));
        EXPECT_EQ(plugin_.learn(block.c_str(), verdict), 1);
        after_ = static_cast<std::uint32_t>(std::time(nullptr));
    }
    // Learns one address from a To header and expects the database to change
    // exactly as AddToDB changes the given bytes.
    void learn_and_expect_model(const std::string& address, short verdict) {
        const std::string before = db_bytes();
        learn("To: " + address + "\r\n\r\n", verdict);
        const std::string after = db_bytes();
        bool matched = false;
        for (std::uint32_t t = before_; t <= after_ && !matched; ++t) {
            int result = 0;
            matched = model::add(before, address, verdict, t, result) == after;
        }
        EXPECT_TRUE(matched) << "learning " << address << " changed the database otherwise";
    }
    // Checks a message; expects exactly one report, with badList, and the
    // matching verdict and score.
    void expect_check(Headers& headers, bool spam, const std::string& badList) {
        host::reset();
        double score = -1.0;
        EXPECT_EQ(plugin_.check(7, headers.get(), &score), spam ? -1 : 0);
        EXPECT_EQ(score, spam ? 1.0 : 0.0);
        ASSERT_EQ(host::messages().size(), 1u);
        EXPECT_EQ(host::messages()[0].service, SVC_REPORT);
        EXPECT_EQ(host::messages()[0].report, badList);
    }
    std::vector<std::string> stored_addresses() {
        std::vector<std::string> out;
        for (const auto& r : model::scan(db_bytes()).records) out.push_back(r.address);
        return out;
    }

    test::LoadedPlugin plugin_;
    std::uint32_t before_ = 0, after_ = 0;
};

TEST_F(Hostile, HeaderBlocksWithoutAnyLineEnd) {
    const std::string megabyte(1 << 20, 'a');
    struct Case {
        std::string block;
        std::vector<std::string> learned;
    } cases[] = {
        // The last address runs up to the end of the block and is not learned.
        {"To: alpha@example.com, beta@example.org", {"alpha@example.com"}},
        {"To: " + megabyte, {}},
        {"Subject: " + megabyte + "@example.com,", {}},
        // A megabyte-long address is learned as its first 99 characters.
        {"To: " + megabyte + "@example.com,", {std::string(99, 'a')}},
        {std::string(1 << 20, '\r'), {}},
    };
    for (const auto& c : cases) {
        start();
        learn(c.block, 1);
        EXPECT_EQ(stored_addresses(), c.learned) << c.block.substr(0, 40);
        std::string log;
        for (const auto& a : c.learned) log += "Spam:     " + a + "\r\n";
        EXPECT_EQ(address_log(), log) << c.block.substr(0, 40);
    }
}

TEST_F(Hostile, CountersStopAtTheirLargestValue) {
    const std::uint32_t max = 0xFFFFFFFFu;
    start(db_header(1) + db_record("alpha@example.com", max, max - 1, 100, 200));
    learn("To: alpha@example.com\r\n\r\n", 0);
    const std::uint32_t good = test::read_le32(db_bytes(), 41 + 27);
    EXPECT_GE(good, before_);
    EXPECT_LE(good, after_);
    EXPECT_EQ(db_bytes(), db_header(1) + db_record("alpha@example.com", max, max - 1, good, 200));
    for (int i = 0; i < 2; ++i) {
        learn("To: alpha@example.com\r\n\r\n", 1);
        const std::uint32_t bad = test::read_le32(db_bytes(), 41 + 31);
        EXPECT_GE(bad, before_);
        EXPECT_EQ(db_bytes(), db_header(1) + db_record("alpha@example.com", max, max, good, bad)) << i;
    }
}

TEST_F(Hostile, ARecordCountOfAllOnesWithFewRecords) {
    const std::string records =
        db_record("alpha@example.com", 1, 0, 100, 100) + db_record("beta@example.org", 0, 1, 100, 100);
    start(db_header(0xFFFFFFFFu) + records);
    learn("To: gamma@example.net\r\n\r\n", 1);
    const std::uint32_t t = test::read_le32(db_bytes(), 41 + records.size() + 27);
    EXPECT_EQ(db_bytes(), db_header(0xFFFFFFFFu) + records + db_record("gamma@example.net", 0, 1, t, t))
        << "recordCount stays at its largest value";
    learn_and_expect_model("beta@example.org", 1);
    Headers headers{{"To", "alpha@example.com, beta@example.org, gamma@example.net"}};
    expect_check(headers, true, "beta@example.org, gamma@example.net");
}

// A damaged length byte puts the records behind it out of step, so that the
// file seems to end inside a record. That is no interrupted append: learning
// a new address appends behind every byte and cuts none of the whole records
// away (veltrap-db repair can still recover them); a real cut-short last
// record still gives up its place.
TEST_F(Hostile, ADamagedLengthByteCutsNoRecordsAway) {
    std::string records;
    for (int i = 0; i < 40; ++i) records += db_record("user" + std::to_string(i) + "@example.com", 1, 0, 100, 100);
    std::string damaged = db_header(40) + records;
    damaged[41] = static_cast<char>(damaged[41] + 1);
    start(damaged);
    learn("To: new@example.net\r\n\r\n", 1);
    const std::string after = db_bytes();
    ASSERT_GE(after.size(), damaged.size());
    std::string expected = damaged;
    model::put_le32(expected, 35, 41);
    const std::uint32_t t = test::read_le32(after, damaged.size() + 1 + 15 + 1 + 8);  // lastGood
    EXPECT_EQ(after, expected + db_record("new@example.net", 0, 1, t, t));

    const std::string cut = db_header(3) + records.substr(0, 2 * 35 + 10);  // the third record cut short
    start(cut);
    learn_and_expect_model("new@example.net", 1);
    EXPECT_EQ(db_bytes().size(), 41 + 2 * 35 + 33u) << "the cut-short record gave up its place";
}

// Damage that a length byte or firstRecord can fake: a length byte raised
// onto the zero bytes of a counter still finds a NUL where it says, and a
// firstRecord inside the header would have the header read as records.
// Learning cuts none of it away: the file keeps every byte it had.
TEST_F(Hostile, DamageThatLooksLikeACutShortRecordCutsNothing) {
    const std::string records =
        db_record("alpha@example.com", 0, 1, 100, 100) + db_record("beta@example.com", 0, 1, 100, 100);
    for (const int raised : {18, 19, 20, 21}) {
        SCOPED_TRACE(raised);
        std::string damaged = db_header(2) + records;
        damaged[41] = static_cast<char>(raised);
        start(damaged);
        learn("To: new@example.net\r\n\r\n", 1);
        const std::string after = db_bytes();
        ASSERT_GE(after.size(), damaged.size()) << "bytes were cut away";
        std::string expected = damaged;
        model::put_le32(expected, 35, 3);
        EXPECT_EQ(after.substr(0, damaged.size()), expected);
    }
    for (const std::uint16_t firstRecord : {0, 20, 40}) {
        SCOPED_TRACE(firstRecord);
        start(db_header(2) + records);
        const std::string damaged = db_header(2, firstRecord) + records;
        test::write_file(db_path(), damaged);
        learn("To: new@example.net\r\n\r\n", 1);
        EXPECT_EQ(db_bytes(), damaged) << "a learn changed a database whose firstRecord is in its header";
    }
}

TEST_F(Hostile, MegabyteHeaderValues) {
    const std::string megabyte(1 << 20, 'a');
    struct Case {
        std::string value;
        bool spam;
    } cases[] = {
        {megabyte + " bad@example.com", true},
        {"bad@example.com " + megabyte, true},
        {megabyte + "bad@example.com", false},  // inside a longer address
        {megabyte, false},
    };
    for (const auto& c : cases) {
        start(kBadOnly);
        const std::size_t logBefore = activity_log().size();
        Headers headers{{"To", c.value}};
        expect_check(headers, c.spam, c.spam ? "bad@example.com" : "");
        const bool logged = c.value.find('@') != std::string::npos;
        EXPECT_EQ(activity_log().substr(logBefore), logged ? test::header_block("To: " + c.value + "\r\n") : "")
            << "the value is logged as far as the block's 64 KB go";
    }
}

TEST_F(Hostile, TenThousandHeaders) {
    start(kBadOnly);
    const std::size_t logBefore = activity_log().size();
    Headers headers;
    std::string block;
    for (int i = 0; i < 9999; ++i) {
        const std::string value = "from host" + std::to_string(i) + "@example.org";
        headers.add("Received", value);
        block += "Received: " + value + "\r\n";
    }
    headers.add("To", "bad@example.com");
    block += "To: bad@example.com\r\n";
    expect_check(headers, true, "bad@example.com");
    EXPECT_EQ(activity_log().substr(logBefore), test::header_block(block));
}

TEST_F(Hostile, IgnoreListLinesOfTenThousandCharacters) {
    // A long line comes in pieces of 256 characters, each a line of its own:
    // a piece that begins with the address names it, one that cuts it does not.
    auto line_with_address_at = [](std::size_t at) {
        std::string line(10000, 'x');
        return line.replace(at, 15, "bad@example.com");
    };
    struct Case {
        const char* name;
        std::string list;
        bool ignored;
    } cases[] = {
        {"no address", std::string(10000, 'x') + "\r\n", false},
        {"at a piece's start", line_with_address_at(256 * 20) + "\r\n", true},
        {"across two pieces", line_with_address_at(256 * 20 - 5) + "\r\n", false},
        {"on the line after", std::string(10000, 'x') + "\r\nbad@example.com\r\n", true},
        {"a last line without a line break", std::string(10000, 'x') + "\r\n" + line_with_address_at(0), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(kBadOnly);
        test::write_file(test::data_file(veltrap::names::kIgnoreFile), c.list);
        Headers headers{{"To", "bad@example.com"}};
        expect_check(headers, !c.ignored, c.ignored ? "" : "bad@example.com");
    }
}

TEST_F(Hostile, RandomBytesAfterAValidHeader) {
    // Noise holds no record: what is learned goes in its place and is judged as learned.
    for (const std::uint32_t count : {0u, 7u, 0xFFFFFFFFu}) {
        for (const std::uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << "recordCount " << count << ", seed " << seed);
            start(db_header(count) + noise(4096, seed));
            learn("To: alpha@example.com\r\n\r\n", 1);
            learn("To: alpha@example.com\r\n\r\n", 0);
            learn("To: beta@example.org\r\n\r\n", 2);
            learn("To: gamma@example.net\r\n\r\n", 1);
            Headers gamma{{"To", "gamma@example.net"}};
            expect_check(gamma, true, "gamma@example.net");
            Headers alpha{{"To", "alpha@example.com"}, {"CC", "beta@example.org"}};
            expect_check(alpha, false, "");
        }
    }
}

// One damaged byte of a small learned database: zero, 0xFF or one bit
// flipped, at a length byte, a counter, an address byte, recordCount and
// firstRecord. Only a message naming the damaged record or a neighbour of it
// may change verdict, and an address learned afterwards is judged as learned.
TEST_F(Hostile, OneDamagedByteTurnsOnlyTheVerdictsOfItsRecord) {
    struct Stored {
        const char* address;
        std::uint32_t good, bad;
    };
    const Stored stored[] = {{"a1@example.com", 0, 1},     {"bb2@example.org", 1, 0}, {"c3@example.net", 0, 2},
                             {"dddd4@example.com", 0, 1},  {"e5@example.com", 3, 0},  {"f6@ex.org", 0, 1},
                             {"gg7@example.com", 0, 1},    {"h8@example.net", 2, 0}};
    const std::size_t n = std::size(stored);
    std::string sound = db_header(static_cast<std::uint32_t>(n));
    std::vector<std::size_t> at;  // where each record begins
    for (const Stored& r : stored) {
        at.push_back(sound.size());
        sound += db_record(r.address, r.good, r.bad, 100, 200);
    }
    constexpr std::size_t kDamaged = 3;  // the record the damage lies in
    const std::size_t length = at[kDamaged];
    const std::size_t addressByte = length + 3;
    const std::size_t counter = length + 2 + std::strlen(stored[kDamaged].address) + 4;  // counterBad's low byte
    struct Place {
        const char* name;
        std::size_t offset;
        bool inRecord;  // the damage lies in record kDamaged
    } const places[] = {{"length byte", length, true}, {"address byte", addressByte, true},
                        {"counter", counter, true},    {"recordCount", 35, false},
                        {"recordCount's high byte", 38, false}, {"firstRecord", 39, false}};
    std::vector<std::pair<std::string, unsigned char>> kinds = {{"zero", 0}, {"0xFF", 0xFF}};
    for (int bit = 0; bit < 8; ++bit) kinds.push_back({"bit " + std::to_string(bit), static_cast<unsigned char>(1u << bit)});

    for (const Place& place : places) {
        for (const auto& [kind, value] : kinds) {
            std::string damaged = sound;
            unsigned char& byte = reinterpret_cast<unsigned char&>(damaged[place.offset]);
            byte = kind.rfind("bit", 0) == 0 ? static_cast<unsigned char>(byte ^ value) : value;
            // A firstRecord of 40 or less fails validation: init refuses the database.
            if (damaged == sound || (static_cast<unsigned char>(damaged[39]) | static_cast<unsigned char>(damaged[40]) << 8) <= 40)
                continue;
            SCOPED_TRACE(std::string(place.name) + ", " + kind);
            start(damaged);
            for (std::size_t i = 0; i < n; ++i) {
                if (place.inRecord && i + 1 >= kDamaged && i <= kDamaged + 1) continue;  // the record and its neighbours
                Headers headers{{"To", stored[i].address}};
                const bool bad = stored[i].bad > 0;
                expect_check(headers, bad, bad ? stored[i].address : "");
            }
            learn("To: new@example.info\r\n\r\n", 1);
            Headers learned{{"To", "new@example.info"}};
            expect_check(learned, true, "new@example.info");
            ASSERT_EQ(db_bytes().substr(0, at[kDamaged]).substr(41), sound.substr(41, at[kDamaged] - 41))
                << "a record before the damage was changed";
        }
    }
}

// A database that bootstrap's validation refuses is left as found by a learn.
TEST_F(Hostile, ALearnIntoADatabaseThatFailsValidationChangesNothing) {
    const std::string records = db_record("alpha@example.com", 0, 1, 100, 100);
    std::string badSignature = db_header(1) + records;
    badSignature[3] = 'X';
    const std::string cases[] = {badSignature, db_header(1, 41, 0) + records, db_header(1, 41, 2) + records,
                                 db_header(1, 40) + records};
    for (const std::string& damaged : cases) {
        start(db_header(1) + records);
        test::write_file(db_path(), damaged);
        learn("To: alpha@example.com, new@example.net\r\n\r\n", 1);
        EXPECT_EQ(db_bytes(), damaged);
    }
}

TEST_F(Hostile, AFolderWhereTheDatabaseShouldBe) {
    start();
    test::remove_tree(db_path());
    test::make_folder(db_path());
    learn("To: alpha@example.com\r\n\r\n", 1);
    EXPECT_EQ(address_log(), "Spam:     alpha@example.com\r\n") << "the address is still logged";
    EXPECT_FALSE(test::read_file(db_path() + "\\veltrap.dat")) << "nothing is written into the folder";
    Headers headers{{"To", "alpha@example.com"}};
    expect_check(headers, false, "");
}

TEST_F(Hostile, AFolderWhereTheLearnedAddressLogShouldBe) {
    start();
    test::make_folder(test::data_file(veltrap::names::kAddressLogFile));
    learn("To: alpha@example.com\r\n\r\n", 1);
    EXPECT_EQ(stored_addresses(), std::vector<std::string>{"alpha@example.com"}) << "the address is still counted";
}

TEST_F(Hostile, AFolderWhereTheExportShouldBe) {
    start(kBadOnly);
    const std::string exportPath = test::data_file(veltrap::names::kExportFile);
    test::make_folder(exportPath);
    const test::DialogRun run = test::run_config_dialog(plugin_, [](HWND d) { test::click(d, IDOK); });
    EXPECT_TRUE(run.opened);
    EXPECT_TRUE(run.closed);
    EXPECT_EQ(host::messages_of(SVC_WRITE_SETTING).size(), 1u) << "the setting is still stored";
    EXPECT_FALSE(test::read_file(exportPath)) << "the folder stays a folder";
    EXPECT_EQ(test::folder_entries(test::exe_folder() + "plugins"),
              (std::vector<std::string>{veltrap::names::kExportFile, veltrap::names::kDatabaseFile, veltrap::names::kLogFile}))
        << "the new export that could not take its place is removed";
    EXPECT_EQ(db_bytes(), kBadOnly);
    Headers headers{{"To", "bad@example.com"}};
    expect_check(headers, true, "bad@example.com");
}

// A host that checks messages in two threads at once gets every verdict
// right: each check indexes its message in storage of its own.
TEST_F(Hostile, ChecksInTwoThreadsAtOnce) {
    std::string records;
    for (int i = 0; i < 20000; ++i) records += db_record("filler" + std::to_string(i) + "@example.net", 1, 0, 1, 1);
    records += db_record("bad@example.com", 0, 1, 1, 1);
    start(db_header(20001) + records);
    test::write_file(test::data_file(veltrap::names::kIgnoreFile), "ignored@example.org\n");
    plugin_.hand_over(nullptr);  // the recording host keeps one thread's messages only

    auto run = [this](const std::string& to, int expected, int& wrong) {
        for (int i = 0; i < 60; ++i) {
            Headers headers{{"To", to}, {"Subject", std::string(300, 'x') + " filler7@example.net"}};
            double score = -1;
            if (plugin_.check(1, headers.get(), &score) != expected || score != (expected == -1 ? 1.0 : 0.0)) ++wrong;
        }
    };
    int wrongSpam = 0, wrongHam = 0;
    std::thread spam(run, "bad@example.com", -1, std::ref(wrongSpam));
    std::thread ham(run, "good@example.org", 0, std::ref(wrongHam));
    spam.join();
    ham.join();
    EXPECT_EQ(wrongSpam, 0);
    EXPECT_EQ(wrongHam, 0);
}

// Runs fn on a thread of its own and returns how many bytes of that thread's
// stack it used below the thread's first frame: the stack is painted before
// and searched for the lowest byte changed after.
struct StackJob {
    const std::function<void()>* fn;
    std::size_t used;
};

DWORD WINAPI measure_stack(void* parameter) {
    auto* job = static_cast<StackJob*>(parameter);
    const auto* tib = reinterpret_cast<const NT_TIB*>(NtCurrentTeb());
    volatile unsigned char marker = 0;
    const auto here = reinterpret_cast<std::uintptr_t>(&marker);
    // From a page above the committed stack's end up to well below this frame.
    unsigned char* low = static_cast<unsigned char*>(tib->StackLimit) + 4096;
    auto* high = reinterpret_cast<unsigned char*>(here - 2048);
    std::memset(low, 0xA5, static_cast<std::size_t>(high - low));
    (*job->fn)();
    unsigned char* touched = low;
    while (touched < high && *touched == 0xA5) ++touched;
    job->used = static_cast<std::size_t>(here - reinterpret_cast<std::uintptr_t>(touched));
    return 0;
}

std::size_t stack_used_by(const std::function<void()>& fn) {
    StackJob job{&fn, 0};
    // 512 KB committed at once, so that all of it can be painted.
    const HANDLE thread = CreateThread(nullptr, 512 * 1024, measure_stack, &job, 0, nullptr);
    if (thread == nullptr) return SIZE_MAX;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return job.used;
}

// A host thread with a small stack is safe: no call into the plug-in takes
// more than 16 KB of the calling thread's stack, the system's own calls
// included, on a database and an ignore list large enough for every block
// buffer to fill.
TEST_F(Hostile, EveryCallTakesAtMostSixteenKilobytesOfStack) {
    std::string records;
    for (int i = 0; i < 5000; ++i) records += db_record("filler" + std::to_string(i) + "@example.net", 1, 0, 1, 1);
    records += db_record("bad@example.com", 0, 1, 1, 1);
    start(db_header(5001) + records);
    std::string ignored;
    for (int i = 0; i < 3000; ++i) ignored += "ignored" + std::to_string(i) + "@example.org\n";
    test::write_file(test::data_file(veltrap::names::kIgnoreFile), ignored);
    Headers headers{{"To", "bad@example.com, filler7@example.net"}, {"Message-ID", "<1@example.com>"}};
    const std::string block = "To: new@example.com, filler9@example.net, bad@example.com\r\n\r\n";

    const std::pair<const char*, std::function<void()>> calls[] = {
        {"init", [&] { EXPECT_EQ(plugin_.init(), 0); }},
        {"check", [&] { EXPECT_EQ(plugin_.check(1, headers.get(), nullptr), -1); }},
        {"learn", [&] { EXPECT_EQ(plugin_.learn(block.c_str(), 1), 1); }},
        {"get name", [&] { EXPECT_NE(plugin_.receive(SVC_GET_NAME, 0, nullptr), 0); }},
        {"free", [&] { plugin_.free(); }},
    };
    for (const auto& [name, call] : calls) EXPECT_LE(stack_used_by(call), 16u * 1024) << name;
}

}  // namespace
