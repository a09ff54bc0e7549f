// veltrap-db on databases far larger than the memory it may take: a block of
// records written again and again, so that every result is known from the
// block. Natively each command runs with 128 MB of address space on a
// database of about 290 MB; under Wine the 32-bit tool verifies and changes
// one past 2 GB (when VELTRAP_LARGE_TESTS is set: it writes about 7 GB).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <csignal>

#include <unistd.h>
#endif

#include "dbtool_fixture.h"
#include "files.h"
#include "process.h"

namespace {

using namespace dbtool_test;

// A file of head, then body times over, then tail.
struct Repeated {
    std::string head, body;
    std::uint64_t times = 0;
    std::string tail;
    std::uint64_t size() const { return head.size() + body.size() * times + tail.size(); }
};

void write_repeated(const std::string& path, const Repeated& r) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    bool ok = std::fwrite(r.head.data(), 1, r.head.size(), file) == r.head.size();
    for (std::uint64_t i = 0; ok && i < r.times; ++i) ok = std::fwrite(r.body.data(), 1, r.body.size(), file) == r.body.size();
    ok = ok && std::fwrite(r.tail.data(), 1, r.tail.size(), file) == r.tail.size();
    EXPECT_TRUE(std::fclose(file) == 0 && ok) << "cannot write " << path;
}

// The file at path holds exactly r, compared byte for byte.
::testing::AssertionResult holds(const std::string& path, const Repeated& r) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return ::testing::AssertionFailure() << "no file " << path;
    std::string chunk;
    std::uint64_t at = 0;
    const auto expect = [&](const std::string& part) {
        chunk.resize(part.size());
        const bool same = std::fread(&chunk[0], 1, part.size(), file) == part.size() && chunk == part;
        if (same) at += part.size();
        return same;
    };
    bool same = expect(r.head);
    for (std::uint64_t i = 0; same && i < r.times; ++i) same = expect(r.body);
    same = same && expect(r.tail) && std::fgetc(file) == EOF;
    std::fclose(file);
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << " differs from what it should hold after byte " << at << " of "
                                         << r.size();
}

// 10,000 records of every class, all last seen in 2007.
std::vector<Rec> block_of_records() {
    std::vector<Rec> block;
    for (std::uint32_t i = 0; i < 10000; ++i)
        block.push_back({"user" + std::to_string(i) + "@example" + std::to_string(i % 7) + ".org", i % 3, i % 2,
                         kJan2007 + i, kJan2007 + 2 * i});
    return block;
}

std::string records_of(const std::vector<Rec>& records) { return db_of(records).substr(41); }

// The block's records, written times over behind the header that counts them.
Repeated database_of(const std::vector<Rec>& block, std::uint64_t times) {
    return {db_header(static_cast<std::uint32_t>(block.size() * times)), records_of(block), times, ""};
}

std::string now_holds(std::uint64_t records) {
    return db_path() + " now holds " + std::to_string(records) + " records; the old database is kept as " +
           bak_path() + "\n";
}

#if !defined(_WIN32)

std::string pad_left(const std::string& s, std::size_t width) {
    return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}
std::string pad_right(const std::string& s, std::size_t width) {
    return s.size() < width ? s + std::string(width - s.size(), ' ') : s;
}

// A message naming address in its To header, as a file.
std::string message_to(const std::string& address) {
    const std::string path = test::data_file("message.eml");
    test::write_file(path, "From: someone@example.net\r\nTo: " + address + "\r\nSubject: hello\r\n\r\nbody\r\n");
    return path;
}

// The native tool, run with 128 MB of address space; its standard output
// goes to the file output when one is named.
test::ProcessResult limited(const std::vector<std::string>& args, const std::string& output = "") {
    std::vector<std::string> line = {"-c", "ulimit -v 131072 && exec \"$0\" \"$@\"", test::exe_folder() + kToolName,
                                     "--db", db_path()};
    line.insert(line.end(), args.begin(), args.end());
    if (output.empty()) return test::run_program("/bin/sh", line, test::exe_folder());
    return test::run_program_writing_to("/bin/sh", line, test::exe_folder(), output);
}

// What the tool prints on the one block alone, cut into its first line, the
// lines about records, and its last line.
struct Printed {
    std::string first, records, last;
};
Printed printed_on_the_block(const std::vector<Rec>& block, const std::vector<std::string>& args, bool hasLast) {
    test::write_file(db_path(), db_of(block));
    const auto run = veltrap_db(args);
    EXPECT_EQ(run.exitCode, kOk) << run.errors;
    test::remove_tree(bak_path());
    const std::string out = text(run.output);
    const std::size_t firstEnd = out.find('\n') + 1;
    const std::size_t lastBegin = hasLast ? out.rfind('\n', out.size() - 2) + 1 : out.size();
    return {out.substr(0, firstEnd), out.substr(firstEnd, lastBegin - firstEnd), out.substr(lastBegin)};
}

class LargeDatabase : public DbTool {
protected:
    static constexpr std::uint64_t kTimes = 750;  // about 290 MB
    void TearDown() override {
        test::reset_data_folder();
        DbTool::TearDown();
    }
    void given_the_large_database() { write_repeated(db_path(), database_of(block, kTimes)); }

    const std::vector<Rec> block = block_of_records();
    const std::uint64_t count = block.size() * kTimes;
};

TEST_F(LargeDatabase, TheLookingCommandsTakeMemoryBoundedWhateverItsSize) {
    const Printed list = printed_on_the_block(block, {"list"}, true);
    const Printed dump = printed_on_the_block(block, {"dump"}, false);
    given_the_large_database();
    const std::uint64_t size = database_of(block, kTimes).size();
    ASSERT_GT(size, std::uint64_t{256} << 20);

    const auto verify = limited({"verify"});
    EXPECT_EQ(verify.exitCode, kOk) << verify.errors;
    EXPECT_EQ(verify.output, db_path() + ": sound, " + std::to_string(count) + " records in " + std::to_string(size) +
                                 " bytes\n");

    std::uint64_t classes[4] = {};  // good only, bad only, mixed, unused
    for (const Rec& r : block) ++classes[r.good > 0 && r.bad > 0 ? 2 : r.good > 0 ? 0 : r.bad > 0 ? 1 : 3];
    std::string stats = "Database     " + db_path() + "\nFile size    " + std::to_string(size) +
                        " bytes\nRecords      " + std::to_string(count) + "\n";
    const char* classNames[] = {"good only", "bad only", "mixed", "unused"};
    for (int i = 0; i < 4; ++i)
        stats += "  " + pad_right(classNames[i], 15) + pad_left(std::to_string(classes[i] * kTimes), 7) + "\n";
    stats += "Last seen (the later of last good and last bad)\n";
    for (const char* band : {"under a day", "1 to 7 days", "1 to 4 weeks", "1 to 3 months", "3 to 12 months",
                             "1 to 2 years"})
        stats += "  " + pad_right(band, 15) + pad_left("0", 7) + "\n";
    stats += "  " + pad_right("over 2 years", 15) + pad_left(std::to_string(count), 7) + "  " + std::string(40, '#') +
             "\nDamage       none\n";
    const auto shown = limited({"stats"});
    EXPECT_EQ(shown.exitCode, kOk) << shown.errors;
    EXPECT_EQ(shown.output, stats);

    const std::string listing = test::data_file("listing.txt");
    const auto listed = limited({"list", listing});
    EXPECT_EQ(listed.exitCode, kOk) << listed.errors;
    const std::string total = std::to_string(count);
    EXPECT_TRUE(holds(listing, {list.first, list.records, kTimes, total + " of " + total + " records\n"}));
    std::remove(listing.c_str());
    const auto dumped = limited({"dump", listing});
    EXPECT_EQ(dumped.exitCode, kOk) << dumped.errors;
    EXPECT_TRUE(holds(listing, {dump.first, dump.records, kTimes, ""}));
    std::remove(listing.c_str());

    const auto repair = limited({"repair"});
    EXPECT_EQ(repair.exitCode, kOk) << repair.errors;
    EXPECT_EQ(repair.output, db_path() + ": no damage found; nothing to repair\n");

    const auto explain = limited({"explain", message_to("user1@example1.org")});
    EXPECT_EQ(explain.exitCode, kOk) << explain.errors;
    EXPECT_TRUE(contains(explain.output, "database " + db_path() + " (" + total + " records)")) << explain.output;
    EXPECT_TRUE(holds(db_path(), database_of(block, kTimes))) << "a looking command changed the database";
}

TEST_F(LargeDatabase, TheChangesStreamTheDatabaseThroughBoundedMemory) {
    const Repeated old = database_of(block, kTimes);
    // remove: the address goes from every block.
    {
        given_the_large_database();
        const Rec& gone = block[5];
        const auto run = limited({"remove", gone.address});
        EXPECT_EQ(run.exitCode, kOk) << run.errors;
        std::string removed;
        for (std::uint64_t i = 0; i < kTimes; ++i)
            removed += "removing " + gone.address + " (good 2, bad 1, last seen " + local(gone.lastBad) + ")\n";
        EXPECT_EQ(run.output, removed + now_holds(count - kTimes));
        std::vector<Rec> kept = block;
        kept.erase(kept.begin() + 5);
        EXPECT_TRUE(holds(db_path(), database_of(kept, kTimes)));
        EXPECT_TRUE(holds(bak_path(), old));
    }
    // clean: an account of over a million records, which the tool keeps on
    // disk until it has let the database go.
    {
        const Printed cleaned = printed_on_the_block(block, {"clean", "--seen-fewer-than", "1"}, true);
        given_the_large_database();
        const std::string account = test::data_file("account.txt");
        const auto run = limited({"clean", "--seen-fewer-than", "1"}, account);
        EXPECT_EQ(run.exitCode, kOk) << run.errors;
        std::vector<Rec> kept;
        for (const Rec& r : block)
            if (r.good + r.bad > 0) kept.push_back(r);
        const std::uint64_t left = kept.size() * kTimes, gone = count - left;
        // The block's account ends with its count of what goes, the large one's with its own.
        const std::string perRecord = cleaned.records.substr(0, cleaned.records.rfind('\n', cleaned.records.size() - 2) + 1);
        const std::string counted = "removing " + std::to_string(gone) + " of " + std::to_string(count) +
                                    " records (0 good, 0 bad, 0 mixed, " + std::to_string(gone) + " unused)\n";
        EXPECT_TRUE(holds(account, {"", cleaned.first + perRecord, kTimes, counted + now_holds(left)}));
        std::remove(account.c_str());
        EXPECT_TRUE(holds(db_path(), database_of(kept, kTimes)));
        EXPECT_TRUE(holds(bak_path(), old));
    }
    // import: a known address counts into its first record, a new one is
    // appended behind them all.
    {
        given_the_large_database();
        const Rec in = {block[7].address, 1, 1, kJan2007 + 90000, kJan2007};
        const Rec fresh = {"fresh@example.org", 1, 0, kJan2007, kJan2007};
        const std::string csv = test::data_file("import.csv");
        test::write_file(csv, kHeading + "\n" + csv_line(in) + "\n" + csv_line(fresh) + "\n");
        const auto run = limited({"import", csv});
        EXPECT_EQ(run.exitCode, kOk) << run.errors;
        EXPECT_EQ(run.output, csv + ": 2 records, 1 merged into known addresses, 1 new\n" + now_holds(count + 1));
        std::vector<Rec> first = block;
        first[7] = {in.address, block[7].good + 1, block[7].bad + 1, in.lastGood, block[7].lastBad};
        EXPECT_TRUE(holds(db_path(), {db_header(static_cast<std::uint32_t>(count + 1)) + records_of(first),
                                      records_of(block), kTimes - 1, records_of({fresh})}));
        EXPECT_TRUE(holds(bak_path(), old));
    }
    // unlearn: the record learning counted, the first of its address.
    {
        given_the_large_database();
        const auto run = limited({"unlearn", "--ham", message_to(block[2].address)});
        EXPECT_EQ(run.exitCode, kOk) << run.errors;
        EXPECT_EQ(run.output, "counting " + block[2].address + " good 2 to 1\n" + now_holds(count));
        std::vector<Rec> first = block;
        first[2].good = 1;
        EXPECT_TRUE(holds(db_path(), {db_header(static_cast<std::uint32_t>(count)) + records_of(first),
                                      records_of(block), kTimes - 1, ""}));
        EXPECT_TRUE(holds(bak_path(), old));
    }
}

// Ctrl-C while a change reads and writes a large database: the change stops
// there, undone, and the tool says so.
TEST_F(LargeDatabase, AnInterruptWhileAChangeIsWrittenStopsItUndone) {
    given_the_large_database();
    bool sent = false;
    const auto run = test::run_program(
        test::exe_folder() + kToolName, {"--db", db_path(), "remove", block[5].address}, test::exe_folder(),
        test::ErrorStream::apart, [&](unsigned long id) {
            // The new file is made as the rewrite begins to read the database again.
            for (int i = 0; i < 100000 && !sent; ++i) {
                for (const std::string& name : test::folder_entries(test::data_folder()))
                    if (name.rfind("veltrap.dat.new", 0) == 0) sent = kill(static_cast<pid_t>(id), SIGINT) == 0;
                usleep(1000);
            }
        });
    ASSERT_TRUE(sent);
    EXPECT_EQ(run.exitCode, 130);
    EXPECT_EQ(run.errors, "veltrap-db: the change was stopped before it was put in place; the database is unchanged\n"
                          "veltrap-db: interrupted; nothing was changed\n");
    std::string account;
    for (std::uint64_t i = 0; i < kTimes; ++i)
        account += "would remove " + block[5].address + " (good 2, bad 1, last seen " + local(block[5].lastBad) + ")\n";
    EXPECT_EQ(run.output, account);
    EXPECT_TRUE(holds(db_path(), database_of(block, kTimes)));
    EXPECT_EQ(test::folder_entries(test::data_folder()), (std::vector<std::string>{"veltrap.dat", "veltrap.dat.lock"}));
}

#else

// Past 2 GB, where a 32-bit offset or a long ends and a 32-bit process
// could never hold the file: verify walks it all, and a remove writes the
// new database and the backup whole.
TEST_F(DbTool, TheToolWorksOnADatabasePastTwoGigabytes) {
    if (std::getenv("VELTRAP_LARGE_TESTS") == nullptr)
        GTEST_SKIP() << "writes about 7 GB: set VELTRAP_LARGE_TESTS to run it";
    const std::vector<Rec> block = block_of_records();
    const std::uint64_t times = 5600;  // about 2.18 GB
    const Repeated old = database_of(block, times);
    ASSERT_GT(old.size(), std::uint64_t{2048} << 20);
    write_repeated(db_path(), old);
    const std::uint64_t count = block.size() * times;

    const auto verify = veltrap_db({"verify"});
    EXPECT_EQ(verify.exitCode, kOk) << verify.errors;
    EXPECT_EQ(text(verify.output), db_path() + ": sound, " + std::to_string(count) + " records in " +
                                       std::to_string(old.size()) + " bytes\n");

    const auto run = veltrap_db({"remove", block[5].address});
    EXPECT_EQ(run.exitCode, kOk) << run.errors;
    EXPECT_TRUE(contains(text(run.output), now_holds(count - times))) << run.output.substr(0, 2000);
    std::vector<Rec> kept = block;
    kept.erase(kept.begin() + 5);
    EXPECT_TRUE(holds(db_path(), database_of(kept, times)));
    EXPECT_TRUE(holds(bak_path(), old));
    test::reset_data_folder();
}

#endif

}  // namespace
