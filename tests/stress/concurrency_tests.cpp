// Many callers at once, through the real DLL: threads of one host checking
// and learning together, two host processes learning into one data folder, a
// learner killed at random moments, a data folder on a full disk, a database
// or log held by another program for a moment, and veltrap-db rewriting
// beside a learning host. What the plug-in promises under all of them:
// - nothing acknowledged is lost: every learn that has returned is in the
//   database, each address in exactly one record, its counter raised exactly
//   once per learn;
// - recordCount equals the whole records in the file (a hard kill may leave
//   it one above, never more per kill), and no record is damaged or stored
//   twice;
// - verdicts and reports are those of the same calls made one after another;
// - every activity-log block and every learned-address line reaches its file
//   whole, and a message's learned-address lines stay together;
// - a learn that cannot append leaves the database byte for byte as it was,
//   and learning resumes once there is room;
// - a log block that cannot be written whole (a full disk) leaves the log
//   byte for byte as it was, and fails no init whose log could be opened;
// - a database or log held by another program for a moment is waited for;
//   one held for longer costs each of the threads checking at once one
//   wait, not one for every thread before it;
// - veltrap-db never reports a rewrite as done that lost a learn.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "names/names.h"
#include "db_model.h"
#include "files.h"
#include "plugin_harness.h"
#include "process.h"

using test::db_header;
using test::db_record;
using test::Headers;

namespace {

std::string db_path() { return test::data_file(veltrap::names::kDatabaseFile); }
std::string db_bytes() { return test::read_file(db_path()).value_or(""); }
std::string address_log() { return test::read_file(test::data_file(veltrap::names::kAddressLogFile)).value_or(""); }
std::string activity_log() { return test::read_file(test::data_file(veltrap::names::kLogFile)).value_or(""); }

std::string known_address(const char* kind, int i) { return kind + std::to_string(i) + "@known.example"; }

// A database of good-only and bad-only known addresses (goodN, badN).
std::string known_records(int good, int bad) {
    std::string records;
    for (int i = 0; i < good; ++i) records += db_record(known_address("good", i), 1, 0, 100, 100);
    for (int i = 0; i < bad; ++i) records += db_record(known_address("bad", i), 0, 1, 100, 100);
    return records;
}

std::string known_db(int good, int bad) {
    return db_header(static_cast<std::uint32_t>(good + bad)) + known_records(good, bad);
}

// What a database file holds, read past its recordCount: every whole record,
// by address, and what is wrong with the file.
struct Content {
    std::uint32_t recordCount = 0;
    std::size_t records = 0;                  // whole records in the file
    std::map<std::string, model::Record> by;  // by address
    std::vector<std::string> doubled;         // stored more than once
    std::vector<std::string> withoutNul;      // no NUL after the address
    bool whole = false;                       // the records end where the file ends
};

Content read_content(std::string bytes) {
    Content c;
    if (bytes.size() < 41) return c;
    c.recordCount = model::le32(bytes, 35);
    model::put_le32(bytes, 35, 0xFFFFFFFFu);
    const model::Scan s = model::scan(bytes);
    c.records = s.records.size();
    c.whole = !s.cut && s.stop == bytes.size();
    for (const model::Record& r : s.records) {
        if (bytes[r.offset + 1 + r.address.size()] != '\0') c.withoutNul.push_back(r.address);
        if (!c.by.emplace(r.address, r).second) c.doubled.push_back(r.address);
    }
    return c;
}

// recordCount exact (or, with slack 1, at most one above), every record whole
// with its NUL, none stored twice.
void expect_sound(const Content& c, std::uint32_t countSlack = 0) {
    EXPECT_TRUE(c.whole) << "the file ends inside a record or after stray bytes";
    EXPECT_TRUE(c.doubled.empty()) << c.doubled.size() << " addresses stored twice, the first " << c.doubled[0];
    EXPECT_TRUE(c.withoutNul.empty()) << c.withoutNul.size() << " records without their NUL";
    EXPECT_GE(c.recordCount, c.records) << "records past recordCount are invisible to checks";
    EXPECT_LE(c.recordCount, c.records + countSlack);
}

// The counters of an address, {-1, -1} when it is not stored.
std::pair<long long, long long> counters(const Content& c, const std::string& address) {
    const auto found = c.by.find(address);
    if (found == c.by.end()) return {-1, -1};
    return {found->second.counterGood, found->second.counterBad};
}

// Text as a program printed it, its CR LF line ends as "\n".
std::string text(std::string printed) {
    printed.erase(std::remove(printed.begin(), printed.end(), '\r'), printed.end());
    return printed;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The activity log cut into its blocks, each ending with its "----" line.
std::vector<std::string> log_blocks(const std::string& log) {
    std::vector<std::string> blocks;
    std::string block;
    for (const std::string& line : lines_of(log)) {
        block += line + "\n";
        if (line == "----\r") {
            blocks.push_back(block);
            block.clear();
        }
    }
    if (!block.empty()) blocks.push_back(block);  // a torn last block
    return blocks;
}

// Each message's learned-address lines, in order, stand together in the log.
void expect_lines_together(const std::vector<std::string>& log, const std::vector<std::vector<std::string>>& messages) {
    std::map<std::string, std::size_t> where;
    for (std::size_t i = 0; i < log.size(); ++i) where.emplace(log[i], i);
    for (const auto& message : messages) {
        const auto first = where.find(message[0]);
        ASSERT_NE(first, where.end()) << message[0];
        for (std::size_t k = 1; k < message.size(); ++k) {
            const std::size_t at = first->second + k;
            ASSERT_TRUE(at < log.size() && log[at] == message[k]) << "the lines of a message were split: " << message[0];
        }
    }
}

std::string spam_line(const std::string& address) { return "Spam:     " + address + "\r"; }

// busy_host.exe beside the test program, so its data folder is the test's.
std::string busy_host() { return test::exe_folder() + "busy_host.exe"; }

std::vector<std::string> learn_args(const std::string& prefix, long first, long count, long shared) {
    return {"learn", test::exe_folder() + veltrap::names::kPluginFile, prefix, std::to_string(first), std::to_string(count),
            std::to_string(shared)};
}

// The numbers busy_host printed as learned, in order.
std::vector<long> acknowledged(const std::string& output) {
    std::vector<long> out;
    for (const std::string& line : lines_of(output))
        if (line.rfind("learned ", 0) == 0) out.push_back(std::atol(line.c_str() + 8));
    return out;
}

// Waits (at most about ten seconds) until the program has printed line.
bool wait_for_line(const test::RunningProgram& program, const std::string& line) {
    for (int i = 0; i < 2000; ++i) {
        if (("\n" + text(program.output())).find("\n" + line + "\n") != std::string::npos) return true;
        Sleep(5);
    }
    return false;
}

std::string learned_address(const std::string& prefix, long n) { return prefix + std::to_string(n) + "@learn.example"; }
std::string shared_address(long m) { return "shared" + std::to_string(m) + "@learn.example"; }

// ---------------------------------------------------------------------------
// Threads of one host, compared with the same calls made one by one.

// What each thread's checks got back, call by call.
thread_local std::string tReport;
thread_local int tReports = 0;

std::int32_t VELTRAP_CDECL thread_host(SERVICEMSG* msg) {
    if (msg->service == SVC_REPORT) {
        tReport = static_cast<const char*>(msg->data);
        ++tReports;
    }
    return 1;  // no stored setting
}

constexpr int kKnownGood = 1000, kKnownBad = 1000;
constexpr int kOpsPerThread = 160;
constexpr int kSharedNew = 7;  // new addresses that every thread learns

// Call i of thread t: learns or checks. Checks name known addresses only,
// whose side no learn changes, so their verdicts do not hang on the order.
struct Call {
    bool learn = false;
    std::string block;  // learn: the header block
    short verdict = 1;
    std::vector<std::string> learned;  // learn: its learned-address lines
    std::vector<std::pair<std::string, std::string>> headers;  // check
};

Call call_of(int t, int i) {
    Call c;
    const std::string op = "t" + std::to_string(t) + "-" + std::to_string(i);
    const std::string bad = known_address("bad", (t * 37 + i) % kKnownBad);
    const std::string good = known_address("good", (t * 53 + i) % kKnownGood);
    switch (i % 4) {
        case 0: {  // spam: a new address of its own, one every thread learns, a known bad one
            const std::string fresh = op + "@new.example", shared = "shared" + std::to_string(i % kSharedNew) + "@new.example";
            c.learn = true;
            c.block = "To: " + fresh + "\r\nCC: " + shared + ", " + bad + "\r\nSubject: " + op + "\r\n\r\n";
            c.learned = {spam_line(fresh), spam_line(shared), spam_line(bad)};
            break;
        }
        case 2: {  // ham: a known good address and a new one
            const std::string fresh = op + "@ham.example";
            c.learn = true;
            c.verdict = 0;
            c.block = "To: " + good + ", " + fresh + "\r\n\r\n";
            c.learned = {"Non-Spam: " + good + "\r", "Non-Spam: " + fresh + "\r"};
            break;
        }
        case 1:  // spam by a known bad address
            c.headers = {{"From", op + "@sender.example"}, {"To", good}, {"CC", bad + ", " + good}};
            break;
        default:  // not spam
            c.headers = {{"From", op + "@sender.example"}, {"To", good}, {"Subject", "to " + good}};
            break;
    }
    return c;
}

struct Outcome {
    int verdict = 0;
    double score = 0;
    std::string report;
    int reports = 0;
    bool operator==(const Outcome& o) const {
        return verdict == o.verdict && score == o.score && report == o.report && reports == o.reports;
    }
};

struct RunResult {
    std::vector<std::vector<Outcome>> outcomes;  // by thread, by call
    std::string db, activityLog, addressLog;
};

class Threads : public ::testing::TestWithParam<int> {
protected:
    // The calls of threads 0 to threadCount-1, made by threadCount threads at
    // once or (together false) by this thread, thread 0's calls first.
    RunResult run(int threadCount, bool together) {
        test::reset_data_folder();
        test::write_file(db_path(), known_db(kKnownGood, kKnownBad));
        plugin_.hand_over(&thread_host);
        EXPECT_EQ(plugin_.init(), 0);
        test::write_file(test::data_file(veltrap::names::kLogFile), "");  // the check blocks alone

        RunResult r;
        r.outcomes.assign(threadCount, std::vector<Outcome>(kOpsPerThread));
        std::atomic<int> waiting{threadCount};
        auto calls = [&](int t) {
            if (together) {
                --waiting;
                while (waiting.load() > 0) std::this_thread::yield();  // all start at once
            }
            for (int i = 0; i < kOpsPerThread; ++i) {
                Call c = call_of(t, i);
                Outcome& o = r.outcomes[t][i];
                tReport.clear();
                tReports = 0;
                if (c.learn) {
                    o.verdict = static_cast<int>(plugin_.learn(c.block.c_str(), c.verdict));
                } else {
                    Headers headers;
                    for (const auto& [name, value] : c.headers) headers.add(name, value);
                    o.verdict = plugin_.check(static_cast<std::uint32_t>(i), headers.get(), &o.score);
                }
                o.report = tReport;
                o.reports = tReports;
            }
        };
        if (together) {
            std::vector<std::thread> threads;
            for (int t = 0; t < threadCount; ++t) threads.emplace_back(calls, t);
            for (auto& thread : threads) thread.join();
        } else {
            for (int t = 0; t < threadCount; ++t) calls(t);
        }
        r.db = db_bytes();
        r.activityLog = activity_log();
        r.addressLog = address_log();
        return r;
    }

    test::LoadedPlugin plugin_;
};

TEST_P(Threads, LearnAndCheckAsIfOneAfterAnother) {
    const int threadCount = GetParam();
    ASSERT_TRUE(plugin_.loaded());
    const RunResult serial = run(threadCount, false);
    const RunResult together = run(threadCount, true);

    for (int t = 0; t < threadCount; ++t)
        for (int i = 0; i < kOpsPerThread; ++i)
            EXPECT_TRUE(together.outcomes[t][i] == serial.outcomes[t][i])
                << "thread " << t << " call " << i << ": verdict " << together.outcomes[t][i].verdict << " report ["
                << together.outcomes[t][i].report << "], alone verdict " << serial.outcomes[t][i].verdict
                << " report [" << serial.outcomes[t][i].report << "]";
    EXPECT_EQ(serial.outcomes[0][1].verdict, -1) << "the table's spam check is spam";

    // The same records with the same counters, only in another order.
    const Content alone = read_content(serial.db), both = read_content(together.db);
    expect_sound(alone);
    expect_sound(both);
    const std::size_t newAddresses = static_cast<std::size_t>(threadCount) * kOpsPerThread / 2 + kSharedNew;
    EXPECT_EQ(alone.records, static_cast<std::size_t>(kKnownGood + kKnownBad) + newAddresses);
    EXPECT_EQ(both.records, alone.records);
    int differing = 0;
    for (const auto& [address, record] : alone.by) {
        if (counters(both, address) == counters(alone, address)) continue;
        if (++differing <= 5)
            ADD_FAILURE() << address << ": counters " << counters(both, address).first << "/"
                          << counters(both, address).second << ", alone " << record.counterGood << "/"
                          << record.counterBad;
    }
    EXPECT_EQ(differing, 0);

    // Every log block and learned-address line whole and present.
    EXPECT_EQ(sorted(log_blocks(together.activityLog)), sorted(log_blocks(serial.activityLog)));
    EXPECT_EQ(log_blocks(serial.activityLog).size(), static_cast<std::size_t>(threadCount) * kOpsPerThread / 2);
    const std::vector<std::string> lines = lines_of(together.addressLog);
    EXPECT_EQ(sorted(lines), sorted(lines_of(serial.addressLog)));
    std::vector<std::vector<std::string>> messages;
    for (int t = 0; t < threadCount; ++t)
        for (int i = 0; i < kOpsPerThread; ++i)
            if (call_of(t, i).learn) messages.push_back(call_of(t, i).learned);
    expect_lines_together(lines, messages);
}

INSTANTIATE_TEST_SUITE_P(Counts, Threads, ::testing::Values(2, 4, 8),
                         [](const auto& p) { return std::to_string(p.param); });

// ---------------------------------------------------------------------------
// Host processes beside each other.

class Processes : public ::testing::Test {
protected:
    void SetUp() override {
        test::reset_data_folder();
        test::write_file(db_path(), known_db(kKnownGood, kKnownBad));
    }
    // The known records are still there with their counters.
    void expect_known_kept(const Content& c) {
        int lost = 0;
        for (int i = 0; i < kKnownGood; ++i) lost += counters(c, known_address("good", i)) != std::make_pair(1LL, 0LL);
        for (int i = 0; i < kKnownBad; ++i) lost += counters(c, known_address("bad", i)) != std::make_pair(0LL, 1LL);
        EXPECT_EQ(lost, 0) << "known records lost or changed";
    }
};

TEST_F(Processes, TwoHostsLearnIntoOneFolder) {
    constexpr long kCount = 500, kShared = 20;
    std::vector<std::unique_ptr<test::RunningProgram>> hosts;
    for (int p = 0; p < 2; ++p)
        hosts.push_back(std::make_unique<test::RunningProgram>(
            busy_host(), learn_args("p" + std::to_string(p) + "-", 0, kCount, kShared), test::exe_folder(),
            test::exe_folder() + "host" + std::to_string(p) + ".txt"));
    for (auto& host : hosts) {
        ASSERT_TRUE(host->wait(60000));
        EXPECT_EQ(host->exit_code(), 0) << host->output();
        EXPECT_EQ(acknowledged(host->output()).size(), static_cast<std::size_t>(kCount));
    }

    const Content c = read_content(db_bytes());
    expect_sound(c);
    expect_known_kept(c);
    EXPECT_EQ(c.records, static_cast<std::size_t>(kKnownGood + kKnownBad + 2 * kCount + kShared));
    std::vector<std::string> expectedLines;
    std::vector<std::vector<std::string>> messages;
    for (int p = 0; p < 2; ++p) {
        const std::string prefix = "p" + std::to_string(p) + "-";
        for (long n = 0; n < kCount; ++n) {
            EXPECT_EQ(counters(c, learned_address(prefix, n)), std::make_pair(0LL, 1LL)) << learned_address(prefix, n);
            messages.push_back({spam_line(learned_address(prefix, n)), spam_line(shared_address(n % kShared))});
            expectedLines.insert(expectedLines.end(), messages.back().begin(), messages.back().end());
        }
    }
    for (long m = 0; m < kShared; ++m)
        EXPECT_EQ(counters(c, shared_address(m)).second, 2 * ((kCount - m + kShared - 1) / kShared)) << m;
    const std::vector<std::string> lines = lines_of(address_log());
    EXPECT_EQ(sorted(lines), sorted(expectedLines));
    expect_lines_together(lines, messages);
}

// Two hosts checking at once, with one activity log: every block of each
// reaches the log whole, and none lands over another's (under Wine an append
// is a look at the file's size and a write there, which two processes could
// make at the same moment).
TEST_F(Processes, TwoHostsCheckIntoOneLog) {
    constexpr long kCount = 300;
    const std::string before = activity_log();
    std::vector<std::unique_ptr<test::RunningProgram>> hosts;
    for (int p = 0; p < 2; ++p)
        hosts.push_back(std::make_unique<test::RunningProgram>(
            busy_host(),
            std::vector<std::string>{"check", test::exe_folder() + veltrap::names::kPluginFile,
                                     "c" + std::to_string(p) + "-", std::to_string(kCount)},
            test::exe_folder(), test::exe_folder() + "checker" + std::to_string(p) + ".txt"));
    std::vector<std::string> expected;
    for (int p = 0; p < 2; ++p) {
        ASSERT_TRUE(hosts[p]->wait(60000));
        EXPECT_EQ(hosts[p]->exit_code(), 0) << hosts[p]->output();
        for (long n = 0; n < kCount; ++n)
            expected.push_back("To: c" + std::to_string(p) + "-" + std::to_string(n) + "@check.example\r\n----\r\n");
    }
    const std::string log = activity_log();
    ASSERT_EQ(log.substr(0, before.size()), before);
    const std::vector<std::string> blocks = log_blocks(log.substr(before.size()));
    std::vector<std::string> checks;
    for (const std::string& block : blocks)
        if (block.rfind("To: ", 0) == 0) checks.push_back(block);
    EXPECT_EQ(sorted(checks), sorted(expected));
    EXPECT_EQ(blocks.size(), checks.size() + 4) << "besides the checks' blocks, only each host's start and stop";
}

// A learning host that was killed: every learn it acknowledged is there,
// counted once; the one it had begun may be; none after it.
void expect_acknowledged_kept(const Content& c, const std::string& prefix, const std::vector<long>& acked) {
    for (std::size_t n = 0; n < acked.size(); ++n) {
        ASSERT_EQ(acked[n], static_cast<long>(n));
        EXPECT_EQ(counters(c, learned_address(prefix, acked[n])), std::make_pair(0LL, 1LL))
            << learned_address(prefix, acked[n]) << " acknowledged but "
            << (c.by.count(learned_address(prefix, acked[n])) ? "miscounted" : "lost");
    }
    const auto cut = counters(c, learned_address(prefix, static_cast<long>(acked.size())));
    EXPECT_TRUE(cut == std::make_pair(-1LL, -1LL) || cut == std::make_pair(0LL, 1LL));
    EXPECT_EQ(counters(c, learned_address(prefix, static_cast<long>(acked.size()) + 1)), std::make_pair(-1LL, -1LL));
}

// The learns naming each shared address: acknowledged ones, and begun ones
// that a kill may have cut.
struct SharedTally {
    long shared;
    std::map<long, long> acknowledged, begun;
    void add(const std::vector<long>& acked, bool killed) {
        for (long n : acked) ++acknowledged[n % shared];
        if (killed) ++begun[static_cast<long>(acked.size()) % shared];
    }
    void expect_counted(const Content& c) {
        for (long m = 0; m < shared; ++m) {
            EXPECT_GE(counters(c, shared_address(m)).second, acknowledged[m]) << "a raise was lost: " << m;
            EXPECT_LE(counters(c, shared_address(m)).second, acknowledged[m] + begun[m]) << m;
        }
    }
};

// Each kill lands at a random moment of a learning loop. A kill between the
// raise of recordCount and the append it announces leaves the count one
// above the records, and it stays so (every later append raises it by one):
// no kill may add more than that one.
TEST_F(Processes, ALearnerKilledAtRandomMoments) {
    constexpr int kKills = 40;
    std::mt19937 random(12);
    SharedTally tally{5, {}, {}};
    std::vector<std::pair<std::string, std::vector<long>>> rounds;
    std::uint32_t excess = 0;  // recordCount above the records
    for (int k = 0; k < kKills; ++k) {
        const std::string prefix = "k" + std::to_string(k) + "-";
        test::RunningProgram host(busy_host(), learn_args(prefix, 0, 0, tally.shared), test::exe_folder(),
                                  test::exe_folder() + "killed.txt");
        ASSERT_TRUE(wait_for_line(host, "learned 0")) << host.output();
        Sleep(std::uniform_int_distribution<DWORD>(0, 40)(random));
        host.kill();
        rounds.emplace_back(prefix, acknowledged(host.output()));
        tally.add(rounds.back().second, true);

        const Content c = read_content(db_bytes());
        ASSERT_GE(c.recordCount, c.records) << "after kill " << k << ": records invisible to checks";
        EXPECT_LE(c.recordCount - c.records, excess + 1) << "after kill " << k;
        excess = c.recordCount - static_cast<std::uint32_t>(c.records);
        EXPECT_TRUE(c.doubled.empty() && c.withoutNul.empty()) << "after kill " << k;
        if (HasFailure()) break;
    }
    // One learn more, run to its end, takes the place of a record a kill cut short.
    test::RunningProgram last(busy_host(), learn_args("last-", 0, 1, 0), test::exe_folder(),
                              test::exe_folder() + "killed.txt");
    ASSERT_TRUE(last.wait(30000));

    const Content c = read_content(db_bytes());
    expect_sound(c, excess);
    expect_known_kept(c);
    EXPECT_EQ(counters(c, learned_address("last-", 0)), std::make_pair(0LL, 1LL));
    for (const auto& [prefix, acked] : rounds) expect_acknowledged_kept(c, prefix, acked);
    tally.expect_counted(c);
}

// Another program (busy_host) takes the file at path and keeps it until the
// test has seen the hold, then ms more: "hold" opens it without sharing it,
// "append" as a log appender does (for writing, shared for reading).
std::unique_ptr<test::RunningProgram> hold(const std::string& path, unsigned ms, const std::string& verb = "hold") {
    const std::string go = test::exe_folder() + "holder_go";
    DeleteFileA(go.c_str());
    auto holder = std::make_unique<test::RunningProgram>(
        busy_host(), std::vector<std::string>{verb, path, std::to_string(ms), go}, test::exe_folder(),
        test::exe_folder() + "holder.txt");
    EXPECT_TRUE(wait_for_line(*holder, "held")) << holder->output();
    if (verb != "hold") {
        test::write_file(go, "");
        return holder;
    }
    const HANDLE probe = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(probe, INVALID_HANDLE_VALUE) << path << " is not held";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
    test::write_file(go, "");
    return holder;
}

// Another program opens a file without sharing it for 400 ms: a learn in
// that moment waits for the database and lands, its learned-address line
// waits for the log, and a check judges on the whole file. A learn while
// another process holds the writer lock waits for it and lands too.
TEST_F(Processes, FilesHeldForAMoment) {
    test::LoadedPlugin plugin;
    plugin.hand_over(&thread_host);
    ASSERT_EQ(plugin.init(), 0);

    auto holder = hold(db_path(), 400);
    plugin.learn("To: new@learn.example\r\n\r\n", 1);
    EXPECT_TRUE(holder->wait(10000));
    EXPECT_EQ(text(holder->output()), "held\nreleased\n");
    Content c = read_content(db_bytes());
    expect_sound(c);
    EXPECT_EQ(counters(c, "new@learn.example"), std::make_pair(0LL, 1LL)) << "the learn was lost";

    holder = hold(test::data_file(veltrap::names::kAddressLogFile), 400);
    plugin.learn("To: new@learn.example\r\n\r\n", 1);
    EXPECT_TRUE(holder->wait(10000));
    EXPECT_EQ(lines_of(address_log()), std::vector<std::string>(2, spam_line("new@learn.example")));
    EXPECT_EQ(counters(read_content(db_bytes()), "new@learn.example"), std::make_pair(0LL, 2LL));

    // The writer lock held by another writer: the lock file beside the
    // database, open without sharing it for writing.
    holder = hold(db_path() + ".lock", 400);
    plugin.learn("To: new@learn.example\r\n\r\n", 1);
    EXPECT_TRUE(holder->wait(10000));
    EXPECT_EQ(text(holder->output()), "held\nreleased\n");
    EXPECT_EQ(counters(read_content(db_bytes()), "new@learn.example"), std::make_pair(0LL, 3LL)) << "the learn was lost";
    // Held for longer than a writer waits: the learn gives up, and the file
    // is left as it was.
    const std::string before = db_bytes();
    holder = hold(db_path() + ".lock", 5000);
    plugin.learn("To: late@learn.example\r\n\r\n", 1);
    EXPECT_FALSE(holder->wait(0)) << "the learn waited for the holder to let go";
    EXPECT_TRUE(holder->wait(10000));
    EXPECT_EQ(db_bytes(), before) << "a learn changed the database without the writer lock";

    holder = hold(db_path(), 400);
    Headers headers{{"To", "new@learn.example"}, {"CC", known_address("bad", 3)}};
    double score = -1;
    tReport.clear();
    EXPECT_EQ(plugin.check(1, headers.get(), &score), -1);
    EXPECT_EQ(score, 1.0);
    EXPECT_EQ(tReport, known_address("bad", 3) + ", new@learn.example");
    EXPECT_TRUE(holder->wait(10000));
}

// The activity log held for longer than a call waits, by a program that
// opened it without sharing it, or by another host's log appender stuck in
// its append: threads checking at once each wait for it side by side, not
// one after another, so none holds the host much longer than the one wait.
// Each still gets its verdict; no block reaches the log while it is held.
class HeldLog : public Processes, public ::testing::WithParamInterface<const char*> {};

TEST_P(HeldLog, ChecksAtOnceWaitOnceEach) {
    constexpr int kThreads = 4;
    const std::string verb = GetParam();
    test::LoadedPlugin plugin;
    plugin.hand_over(&thread_host);
    ASSERT_EQ(plugin.init(), 0);
    const std::string logBefore = activity_log();
    auto holder = hold(test::data_file(veltrap::names::kLogFile), 5000, verb);

    std::vector<int> verdicts(kThreads, 0);
    std::vector<std::string> reports(kThreads), blocks(kThreads);
    std::vector<ULONGLONG> took(kThreads, 0);
    std::atomic<int> waiting{kThreads};
    auto check = [&](int t) {
        Headers headers{{"To", known_address("good", t)}, {"CC", known_address("bad", t)}};
        blocks[t] = "To: " + known_address("good", t) + "\r\nCC: " + known_address("bad", t) + "\r\n----\r\n";
        --waiting;
        while (waiting.load() > 0) std::this_thread::yield();  // all start at once
        const ULONGLONG start = GetTickCount64();
        tReport.clear();
        verdicts[t] = plugin.check(static_cast<std::uint32_t>(t), headers.get(), nullptr);
        took[t] = GetTickCount64() - start;
        reports[t] = tReport;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(check, t);
    for (auto& thread : threads) thread.join();
    holder->kill();
    EXPECT_TRUE(holder->wait(10000));

    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(verdicts[t], -1) << "thread " << t;
        EXPECT_EQ(reports[t], known_address("bad", t)) << "thread " << t;
    }
    // Each call waits the same while the log is held: side by side the slowest
    // takes about as long as the fastest, one after another the last takes
    // kThreads times as long as the first.
    const auto [fastest, slowest] = std::minmax_element(took.begin(), took.end());
    EXPECT_LT(*slowest, 2 * *fastest) << "the calls took from " << *fastest << " to " << *slowest << " ms";
    const std::string log = activity_log();
    ASSERT_EQ(log.substr(0, logBefore.size()), logBefore);
    const std::vector<std::string> written = sorted(log_blocks(log.substr(logBefore.size())));
    EXPECT_TRUE(written.empty()) << "a block reached the log while another program held it: " << written[0];
}

INSTANTIATE_TEST_SUITE_P(By, HeldLog, ::testing::Values("hold", "append"),
                         [](const auto& p) { return std::string(p.param) == "hold" ? "AProgram" : "AStuckAppender"; });

// veltrap-db removes one address after another while a host learns: each
// rewrite either happens whole, with every learn before it kept, or is
// refused with the database unchanged. The host learns until it is killed
// after the last rewrite, so that every rewrite runs beside it.
TEST_F(Processes, VeltrapDbRewritesBesideALearningHost) {
    constexpr int kRewrites = 12;
    std::string db = known_db(kKnownGood, kKnownBad);
    for (int v = 0; v < kRewrites; ++v) db += db_record(known_address("victim", v), 0, 1, 100, 100);
    model::put_le32(db, 35, kKnownGood + kKnownBad + kRewrites);
    test::write_file(db_path(), db);

    SharedTally tally{10, {}, {}};
    test::RunningProgram host(busy_host(), learn_args("d-", 0, 0, tally.shared), test::exe_folder(),
                              test::exe_folder() + "learner.txt");
    ASSERT_TRUE(wait_for_line(host, "learned 0")) << host.output();
    std::vector<int> exits;
    for (int v = 0; v < kRewrites; ++v) {
        const auto run = test::run_program(test::exe_folder() + "veltrap-db.exe",
                                           {"--db", db_path(), "remove", known_address("victim", v)},
                                           test::exe_folder());
        exits.push_back(run.exitCode);
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 6) << run.output << run.errors;
    }
    EXPECT_FALSE(host.wait(0)) << "the host stopped learning: " << host.output();
    host.kill();
    const std::vector<long> acked = acknowledged(host.output());
    tally.add(acked, true);
    EXPECT_GE(std::count(exits.begin(), exits.end(), 0), 1) << "no rewrite ran beside the learner";

    const Content c = read_content(db_bytes());
    expect_sound(c, 1);
    expect_known_kept(c);
    expect_acknowledged_kept(c, "d-", acked);
    tally.expect_counted(c);
    for (int v = 0; v < kRewrites; ++v)
        EXPECT_EQ(c.by.count(known_address("victim", v)), exits[v] == 0 ? 0u : 1u) << "exit " << exits[v];
}

// ---------------------------------------------------------------------------
// A data folder on a full disk: a 256 KB tmpfs that with_small_disk.sh
// mounts at <folder>\plugins, the folder's Windows path in VELTRAP_SMALL_DISK.

// A database of about 40 KB whose size leaves slack bytes free in its last
// 4 KB page: tmpfs hands out whole pages, so a record longer than the slack
// needs a page that a full disk does not have. It holds bad0 and good0...
std::string db_of_size(std::size_t size) {
    std::string db = db_header(0) + db_record(known_address("bad", 0), 0, 1, 100, 100);
    std::uint32_t count = 1;
    for (int i = 0; size - db.size() > 273; ++i, ++count) db += db_record(known_address("good", i), 1, 0, 100, 100);
    db += db_record(std::string(size - db.size() - 18 - 12, 'p') + "@pad.example", 1, 0, 100, 100);
    model::put_le32(db, 35, count + 1);
    return db;
}

// Writes a file at path until the disk takes no more, then gives back the
// last leave bytes (whole pages).
void fill_disk(const std::string& path, std::size_t leave = 0) {
    const HANDLE file =
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::string chunk(4096, 'f');
    DWORD written = 1;
    for (int i = 0; i < 1000 && written > 0; ++i)
        if (!WriteFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr)) written = 0;
    if (leave > 0) {
        LARGE_INTEGER size;
        EXPECT_TRUE(GetFileSizeEx(file, &size) && static_cast<std::size_t>(size.QuadPart) > leave);
        size.QuadPart -= static_cast<LONGLONG>(leave);
        EXPECT_TRUE(SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file));
    }
    CloseHandle(file);
    ASSERT_EQ(written, 0u) << "the small disk did not fill up";
}

// The small disk's folder, its data folder emptied; empty when there is none.
std::string small_disk() {
    const char* small = std::getenv("VELTRAP_SMALL_DISK");
    if (small == nullptr || *small == '\0') return "";
    test::remove_tree(std::string(small) + "\\plugins");  // empties the mount point; the folder itself stays
    return small;
}

constexpr char kNoSmallDisk[] =
    "no small disk: ctest runs this program through tests/stress/with_small_disk.sh, which mounts a tmpfs as root; run it so";

class FullDisk : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FullDisk, ALearnThatCannotAppendChangesNothing) {
    const std::string folder = small_disk(), data = folder + "\\plugins\\";
    if (folder.empty()) GTEST_SKIP() << kNoSmallDisk;
    const std::string before = db_of_size(10 * 4096 - GetParam());
    test::write_file(data + veltrap::names::kDatabaseFile, before);
    test::write_file(folder + "\\new.txt", "To: new@learn.example\r\n\r\n");
    test::write_file(folder + "\\check_new.txt", "To: new@learn.example\r\n");
    test::write_file(folder + "\\check_bad.txt", "To: " + known_address("good", 5) + ", " + known_address("bad", 0) + "\r\n");
    // The logs get their first page while there is room.
    ASSERT_NE(test::run_probe(folder, {"init", "learn=1=" + folder + "\\new.txt"}).output.find("init 0"), std::string::npos);
    test::write_file(data + veltrap::names::kDatabaseFile, before);
    fill_disk(data + "filler");

    const auto full = test::run_probe(folder, {"init", "learn=1=" + folder + "\\new.txt", "check=1=" + folder +
                                               "\\check_bad.txt", "check=2=" + folder + "\\check_new.txt"});
    EXPECT_EQ(text(full.output), "init 0\nlearn 1\ncheck -1 score 1.0\ncheck 0 score 0.0\n");
    EXPECT_TRUE(test::read_file(data + veltrap::names::kDatabaseFile) == before) << "the failed learn changed the database";

    DeleteFileA((data + "filler").c_str());
    const auto t0 = static_cast<std::uint32_t>(std::time(nullptr));
    const auto room = test::run_probe(folder, {"init", "learn=1=" + folder + "\\new.txt", "check=3=" + folder +
                                               "\\check_new.txt"});
    const auto t1 = static_cast<std::uint32_t>(std::time(nullptr));
    EXPECT_EQ(text(room.output), "init 0\nlearn 1\ncheck -1 score 1.0\n");
    const std::string after = test::read_file(data + veltrap::names::kDatabaseFile).value_or("");
    bool matched = false;
    for (std::uint32_t t = t0; t <= t1 && !matched; ++t) {
        int result = 0;
        matched = model::add(before, "new@learn.example", 1, t, result) == after;
    }
    EXPECT_TRUE(matched) << "learning with room again did not append the record";
}

// The first start on a full disk cannot make the database; it leaves no
// file that a later start would refuse for being too short, so the start
// after room is made creates it.
TEST(FullDiskStart, AFirstStartThatCannotMakeTheDatabaseLeavesNoneBehind) {
    const std::string folder = small_disk(), data = folder + "\\plugins\\";
    if (folder.empty()) GTEST_SKIP() << kNoSmallDisk;
    // The activity log has room left in its page for the start block.
    test::write_file(data + veltrap::names::kLogFile, "an earlier run\r\n");
    fill_disk(data + "filler");

    EXPECT_EQ(text(test::run_probe(folder, {"init"}).output), "init 1\n");
    EXPECT_FALSE(test::path_exists(data + veltrap::names::kDatabaseFile)) << "a database too short to be one was left";
    EXPECT_EQ(test::folder_entries(folder + "\\plugins"), (std::vector<std::string>{"filler", "veltrap.dat.lock", veltrap::names::kLogFile}))
        << "no new file is left behind";

    DeleteFileA((data + "filler").c_str());
    EXPECT_EQ(text(test::run_probe(folder, {"init"}).output), "init 0\n");
    EXPECT_EQ(test::read_file(data + veltrap::names::kDatabaseFile), db_header(0));
}

// No slack, and slack for part of the new record (a short write).
INSTANTIATE_TEST_SUITE_P(Slack, FullDisk, ::testing::Values(0, 10),
                         [](const auto& p) {
                             return "Slack" + std::to_string(p.param);
                         });

// The activity log on a full disk: a data folder with known addresses and
// an activity log of two pages; probe_host's headers to check in check.txt.
// Returns the small disk's folder, empty when there is none.
struct LogOnSmallDisk {
    std::string folder, log, before;
};

LogOnSmallDisk log_on_small_disk(std::size_t logSlack, const std::string& checked) {
    LogOnSmallDisk d;
    d.folder = small_disk();
    if (d.folder.empty()) return d;
    test::write_file(d.folder + "\\plugins\\veltrap.dat", known_db(10, 10));
    d.log = d.folder + "\\plugins\\veltrap_log.txt";
    d.before = std::string(2 * 4096 - logSlack - 8, 'x') + "\r\n----\r\n";
    test::write_file(d.log, d.before);
    test::write_file(d.folder + "\\check.txt", checked + "\r\n");
    return d;
}

// The pattern of a start or stop block of the activity log.
std::string life_block(const char* what) {
    return std::string("Veltrapaddresswarden ") + what +
           " at [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\r\n----\r\n";
}

// The log's last page with slack bytes free: a block that does not fit
// (nothing of it, or its first slack bytes only) leaves the log byte for
// byte as it was, and init still succeeds, since the log could be opened;
// with room again the next blocks arrive whole.
class FullLog : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FullLog, ABlockThatDoesNotFitLeavesTheLogAsItWas) {
    const std::string checked = "To: " + known_address("good", 5) + ", " + known_address("bad", 0);
    const LogOnSmallDisk d = log_on_small_disk(GetParam(), checked);
    if (d.folder.empty()) GTEST_SKIP() << kNoSmallDisk;
    fill_disk(d.folder + "\\plugins\\filler");

    const auto full = test::run_probe(d.folder, {"init", "check=1=" + d.folder + "\\check.txt", "free"});
    EXPECT_EQ(text(full.output), "init 0\ncheck -1 score 1.0\nfree\n");
    EXPECT_TRUE(test::read_file(d.log) == d.before)
        << "the log is not as it was; it ends with [" << test::read_file(d.log).value_or("").substr(d.before.size() - 8)
        << "]";

    DeleteFileA((d.folder + "\\plugins\\filler").c_str());
    const auto room = test::run_probe(d.folder, {"init", "check=2=" + d.folder + "\\check.txt", "free"});
    EXPECT_EQ(text(room.output), "init 0\ncheck -1 score 1.0\nfree\n");
    const std::string after = test::read_file(d.log).value_or("");
    ASSERT_EQ(after.substr(0, d.before.size()), d.before);
    EXPECT_TRUE(std::regex_match(after.substr(d.before.size()),
                                 std::regex(life_block("started") + checked + "\r\n----\r\n" + life_block("stopped"))))
        << after.substr(d.before.size());
}

// No slack (the write fails), and slack for the start of a block (a short write).
INSTANTIATE_TEST_SUITE_P(Slack, FullLog, ::testing::Values(0, 20),
                         [](const auto& p) {
                             return "Slack" + std::to_string(p.param);
                         });

// A header of 100 KB makes a header block of 64 KB, cut there: when the disk
// takes only a part of it, that part is taken back, and the blocks before and
// after it are whole.
TEST(FullLogLongBlock, APartThatDoesNotFitTakesTheWholeBlockBack) {
    const std::string checked = "To: " + known_address("bad", 0) + ", " + std::string(100000, 'v');
    const LogOnSmallDisk d = log_on_small_disk(0, checked);
    if (d.folder.empty()) GTEST_SKIP() << kNoSmallDisk;
    // A page for the start block, 12 of the 16 that the check's block of 64 KB needs.
    fill_disk(d.folder + "\\plugins\\filler", 13 * 4096);

    const auto full = test::run_probe(d.folder, {"init", "check=1=" + d.folder + "\\check.txt", "free"});
    EXPECT_EQ(text(full.output), "init 0\ncheck -1 score 1.0\nfree\n");
    const std::string cut = test::read_file(d.log).value_or("");
    ASSERT_EQ(cut.substr(0, d.before.size()), d.before);
    const std::vector<std::string> kept = log_blocks(cut.substr(d.before.size()));
    ASSERT_EQ(kept.size(), 2u) << cut.size() - d.before.size() << " bytes after the log as it was";
    EXPECT_TRUE(std::regex_match(kept[0], std::regex(life_block("started")))) << kept[0];
    EXPECT_TRUE(std::regex_match(kept[1], std::regex(life_block("stopped")))) << kept[1].substr(0, 100);

    DeleteFileA((d.folder + "\\plugins\\filler").c_str());
    const auto room = test::run_probe(d.folder, {"init", "check=2=" + d.folder + "\\check.txt", "free"});
    EXPECT_EQ(text(room.output), "init 0\ncheck -1 score 1.0\nfree\n");
    const std::string after = test::read_file(d.log).value_or("");
    ASSERT_EQ(after.substr(0, cut.size()), cut);
    const std::vector<std::string> added = log_blocks(after.substr(cut.size()));
    ASSERT_EQ(added.size(), 3u);
    EXPECT_TRUE(std::regex_match(added[0], std::regex(life_block("started")))) << added[0];
    EXPECT_TRUE(added[1] == test::header_block(checked + "\r\n")) << added[1].size() << " bytes";
    EXPECT_TRUE(std::regex_match(added[2], std::regex(life_block("stopped")))) << added[2];
}

// A learn on a disk that fills up as it goes: veltrap-host finds the
// addresses the database lacks afterwards, says how many and exits with 8;
// the activity log has a block for each message whose addresses could not
// be stored, as far as its last page takes them.
TEST(FullDiskLearn, TheHostAndTheActivityLogSayWhatCouldNotBeStored) {
    const std::string folder = small_disk(), data = folder + "\\plugins\\";
    if (folder.empty()) GTEST_SKIP() << kNoSmallDisk;
    const std::string host = folder + "\\veltrap-host.exe";
    ASSERT_TRUE(CopyFileA((test::exe_folder() + "veltrap-host.exe").c_str(), host.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((test::exe_folder() + "veltrap-stripped.dll").c_str(),
                          (data + veltrap::names::kPluginFile).c_str(), FALSE));
    test::write_file(data + veltrap::names::kDatabaseFile, known_db(10, 10));
    const std::string log = data + veltrap::names::kLogFile;
    const std::string logBefore = std::string(4096 - 3000 - 2, 'x') + "\r\n";  // 3000 bytes free in its page
    test::write_file(log, logBefore);
    constexpr int kMessages = 300;
    std::string mbox;
    for (int i = 0; i < kMessages; ++i)
        mbox += "From sender@example.org Mon Jan  4 03:00:00 2027\nTo: " + known_address("bad", 0) + ", " +
                learned_address("a", i) + ", " + learned_address("b", i) + "\n\nbody\n\n";
    test::write_file(folder + "\\spam.mbox", mbox);
    fill_disk(data + "filler", 2 * 4096);

    const test::ProcessResult learn = test::run_program(host, {"learn", "--spam", folder + "\\spam.mbox"}, folder);
    const Content c = read_content(test::read_file(data + veltrap::names::kDatabaseFile).value_or(""));
    expect_sound(c);
    // Counted in place, before the new addresses of its message.
    EXPECT_EQ(counters(c, known_address("bad", 0)), std::make_pair(0LL, 1LL + kMessages));
    int missing = 0;
    for (int i = 0; i < kMessages; ++i)
        for (const char* kind : {"a", "b"}) missing += counters(c, learned_address(kind, i)) != std::make_pair(0LL, 1LL);
    ASSERT_GT(missing, 0) << "the disk did not fill up";
    ASSERT_LT(missing, 2 * kMessages) << "nothing new was stored";
    EXPECT_EQ(learn.exitCode, 8) << learn.errors;
    EXPECT_EQ(text(learn.output), "learned 300 messages as spam\n" + std::to_string(missing) +
                                      " addresses could not be stored (the database lacks what learning counted; "
                                      "is the disk full?)\n");

    const std::string after = test::read_file(log).value_or("");
    ASSERT_EQ(after.substr(0, logBefore.size()), logBefore);
    const std::string notStored = life_block("could not store what it learned \\((1 address|[0-9]+ addresses) as spam\\)");
    EXPECT_TRUE(std::regex_match(after.substr(logBefore.size()),
                                 std::regex(life_block("started") + "(" + notStored + ")+(" + life_block("stopped") + ")?")))
        << after.substr(logBefore.size());
    DeleteFileA((data + "filler").c_str());
}

}  // namespace
