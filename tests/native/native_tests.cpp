// The portable modules built natively with AddressSanitizer and
// UndefinedBehaviorSanitizer, driven through the plug-in's own entry points
// (init, ReceiveService) with the native stand-in for the Windows layer.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <thread>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "names/names.h"
#include "address_db/db_format.h"
#include "address_db/db_verify.h"
#include "address_db/record_scan.h"
#include "platform/file_handle.h"
#include "platform/lock_acl.h"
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

// The ignore list reads as a Windows text stream, whether it fits the
// check's index or is read line by line (more lines than the index holds).
TEST_F(NativePlugin, TheIgnoreListReadsAsATextStreamAtAnySize) {
    struct Case {
        const char* name;
        std::string tail;
        bool spam;
    };
    const Case cases[] = {
        {"a line ended by CR LF", "bad@\r\n", false},
        {"a CR LF after it, then a Ctrl-Z", "bad@example.com\r\n\x1a", false},
        {"a Ctrl-Z ahead of it", "\x1a\nbad@example.com\n", true},
        {"a lone CR at its end stays a character", "bad@\r", true},
        {"a lone CR inside it", "bad@\rexample.com\n", true},
    };
    learn("To: bad@example.com\r\n\r\n", 1);
    HDRFIELD to{"To", "bad@example.com", nullptr, nullptr};
    const MSGHDR msg{&to};
    for (const std::size_t lines : {1u, 9000u}) {
        std::string front;
        for (std::size_t i = 0; i < lines; ++i) front += "x\r\n";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(lines) + " lines, " + c.name);
            test::write_file(strIgnoreFile, front + c.tail);
            double score = -1.0;
            EXPECT_EQ(isSpamHdr(1, &msg, &score), c.spam ? -1 : 0);
        }
    }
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

// A limit on the size of the files this process writes (RLIMIT_FSIZE)
// makes every write past it fail with EFBIG, as on a full disk. With one
// address the lines fail only as the stream's buffer is flushed; with many,
// within the writes. Either way the earlier export stays byte for byte and
// the new one is removed.
TEST_F(NativePlugin, AnExportCutShortByAFullDiskLeavesTheEarlierOne) {
    const std::string exportPath = data_file(veltrap::names::kExportFile);
    const std::string earlier = "an earlier export\r\n";
    signal(SIGXFSZ, SIG_IGN);  // the write fails instead
    for (const int addresses : {1, 500}) {
        SCOPED_TRACE(addresses);
        for (int i = 0; i < addresses; ++i)
            learn(("To: user" + std::to_string(i) + "@example.com\r\n\r\n").c_str(), 1);
        test::write_file(exportPath, earlier);
        const std::vector<std::string> before = test::folder_entries(folder_);

        rlimit limit{}, small{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
        small = limit;
        small.rlim_cur = 64;  // less than the heading and one line
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        export_db(strDBFile);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

        EXPECT_TRUE(test::read_file(exportPath) == earlier) << "the earlier export changed";
        EXPECT_EQ(test::folder_entries(folder_), before) << "the new export is removed";
    }
    signal(SIGXFSZ, SIG_DFL);
}

// A symbolic link planted at any name the plug-in writes beside its
// database, or the database itself a symbolic link: no write goes through.
TEST_F(NativePlugin, SymbolicLinksInTheDataFolderNeverLeadAWriteElsewhere) {
    const std::string victim = folder_ + "/victim.txt";
    const std::string victimBytes = "a file of someone else's\n";
    const std::string db = data_file(veltrap::names::kDatabaseFile);
    for (const char* name : {"veltrap.dat.new", "veltrap.csv.new", veltrap::names::kExportFile}) {
        SCOPED_TRACE(name);
        std::filesystem::remove(db);
        std::filesystem::remove(data_file(veltrap::names::kExportFile));
        test::write_file(victim, victimBytes);
        ASSERT_EQ(symlink(victim.c_str(), data_file(name).c_str()), 0);
        ASSERT_EQ(init(), 0);
        learn("To: alpha@example.com\r\n\r\n", 1);
        export_db(strDBFile);
        EXPECT_EQ(test::read_file(victim), victimBytes);
        EXPECT_EQ(test::read_file(db).value_or("").size(), 76u) << "learned as usual";
        std::filesystem::remove(data_file(name));
    }
    // The database a symbolic link to a database elsewhere: not learned into.
    const std::string elsewhere = folder_ + "/elsewhere.dat";
    const std::string stored = test::read_file(db).value_or("");
    std::filesystem::remove(db);
    test::write_file(elsewhere, stored);
    ASSERT_EQ(symlink(elsewhere.c_str(), db.c_str()), 0);
    ASSERT_EQ(init(), 0);
    learn("To: beta@example.com\r\n\r\n", 1);
    EXPECT_EQ(test::read_file(elsewhere), stored);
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
            c.exported ? std::vector<std::string>{veltrap::names::kExportFile, veltrap::names::kDatabaseFile, "veltrap.dat.lock"}
                       : std::vector<std::string>{veltrap::names::kDatabaseFile, "veltrap.dat.lock"};
        EXPECT_EQ(test::folder_entries(folder), expected);
    }
}

// Offsets past 2 GB and 4 GB, where a 32-bit long ends, on a sparse file:
// the seek, tell and cut that AddToDB appends with.
TEST_F(NativePlugin, FileOffsetsReachPastFourGigabytes) {
    const std::string path = folder_ + "/large.dat";
    File file(path.c_str(), "w+b");
    ASSERT_TRUE(file);
    const std::int64_t past = (std::int64_t{1} << 32) + 41;
    for (const std::int64_t at : {(std::int64_t{1} << 31) + 3, past}) {
        SCOPED_TRACE(at);
        ASSERT_TRUE(seek_to(file.get(), at));
        ASSERT_EQ(std::fwrite("record", 1, 6, file.get()), 6u);
        EXPECT_EQ(tell_at(file.get()), at + 6);
        ASSERT_TRUE(seek_to(file.get(), 0, SEEK_END));
        EXPECT_EQ(tell_at(file.get()), at + 6);
        char back[6] = {};
        ASSERT_TRUE(seek_to(file.get(), at));
        ASSERT_EQ(std::fread(back, 1, sizeof back, file.get()), sizeof back);
        EXPECT_EQ(std::string(back, sizeof back), "record");
    }
    ASSERT_TRUE(truncate_file(file.get(), past - 1));
    ASSERT_TRUE(seek_to(file.get(), 0, SEEK_END));
    EXPECT_EQ(tell_at(file.get()), past - 1);
}

// The walk's test of a record in its block answers as sound_record does, for
// every length, a byte no address holds at any place of the address or none,
// the record's own NUL there or not, whatever bytes follow the record, and
// for a record that ends its block (the pool's, or a reader's own while the
// pool is taken).
TEST(RecordFraming, TheTestInTheBlockAnswersAsSoundRecord) {
    BlockBuffer pooled[8];
    BlockBuffer own;
    ASSERT_EQ(own.size(), BlockBuffer::kOwnSize) << "the pool is taken";
    for (BlockBuffer* block : {&pooled[0], &own}) {
        for (std::size_t length = 0; length <= 255; ++length) {
            const std::size_t size = length + kRecordFixedSize;
            for (const std::size_t at : {std::size_t{0}, block->size() - size}) {
                for (const unsigned char after : {0x00, 0xFF}) {
                    for (const unsigned char ending : {'\0', 'x'}) {
                        for (const unsigned char wrong : {0x00, 0x20, 0x7F, 0x80, 0xFF}) {
                            for (std::size_t bad = 0; bad <= length; ++bad) {  // bad == length: none in the address
                                unsigned char* record = block->data() + at;
                                std::memset(record, 'a', size);
                                record[1] = '!';
                                if (length > 1) record[length] = '~';
                                std::memset(record + length + 2, 0, kRecordFixedSize - 2);
                                if (at + size + 64 <= block->size()) std::memset(record + size, after, 64);
                                record[0] = static_cast<unsigned char>(length);
                                record[1 + length] = ending;
                                if (bad < length) record[1 + bad] = wrong;
                                ASSERT_EQ(sound_record_in_block(record), sound_record(record))
                                    << "length " << length << ", byte " << int{wrong} << " at " << bad << ", ending "
                                    << int{ending} << ", at " << at << ", followed by " << int{after};
                            }
                        }
                    }
                }
            }
        }
    }
}

// ---- the lock file's permission list, made from bytes of any shape ----------

std::vector<unsigned char> acl_bytes(std::initializer_list<std::vector<unsigned char>> entries) {
    std::vector<unsigned char> acl = {2, 0, 0, 0, 0, 0, 0, 0};
    for (const auto& e : entries) acl.insert(acl.end(), e.begin(), e.end());
    acl[2] = static_cast<unsigned char>(acl.size());
    acl[3] = static_cast<unsigned char>(acl.size() >> 8);
    acl[4] = static_cast<unsigned char>(entries.size());
    return acl;
}

// An entry of type with mask for S-1-5-32-545 (BUILTIN\Users).
std::vector<unsigned char> ace_entry(unsigned char type, std::uint32_t mask, unsigned char flags = 0) {
    return {type, flags, 24, 0, static_cast<unsigned char>(mask), static_cast<unsigned char>(mask >> 8),
            static_cast<unsigned char>(mask >> 16), static_cast<unsigned char>(mask >> 24),
            1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x21, 2, 0, 0};
}

// derive_lock_dacl reads the database's list as Windows gives it, but is
// bounded on any bytes: a list that does not add up gives no list (the lock
// file then inherits the folder's), never a read or write past either buffer.
TEST(LockFileDacl, ListsThatDoNotAddUpGiveNone) {
    using namespace veltrap::file_access;
    const auto sound = acl_bytes({ace_entry(ace::kAccessAllowed, kGenericAll), ace_entry(ace::kAccessDenied, kGenericWrite),
                                  ace_entry(ace::kAccessAllowed, kFileGenericRead)});
    std::vector<unsigned char> out(sound.size());
    ASSERT_EQ(derive_lock_dacl(sound.data(), sound.size(), out.data(), out.size()), 8u + 2 * 24);
    out.resize(8 + 2 * 24);
    EXPECT_EQ(out, acl_bytes({ace_entry(ace::kAccessAllowed, kLockFileAccess | kDelete),
                              ace_entry(ace::kAccessDenied, kFileGenericWrite)}));

    const auto damaged = [&](auto change) {
        std::vector<unsigned char> acl = sound;
        change(acl);
        return acl;
    };
    const struct {
        const char* name;
        std::vector<unsigned char> acl;
        std::size_t room;
    } cases[] = {
        {"shorter than a header", {2, 0, 8, 0}, 64},
        {"its size past the bytes", damaged([](auto& a) { a[2] = static_cast<unsigned char>(a.size() + 1); }), 128},
        {"its size short of its header", damaged([](auto& a) { a[2] = 4; }), 128},
        {"more entries than bytes", damaged([](auto& a) { a[4] = 4; }), 128},
        {"an entry of no size", damaged([](auto& a) { a[8 + 2] = 0; }), 128},
        {"an entry past the end", damaged([](auto& a) { a[8 + 48 + 2] = 25; }), 128},
        {"a deny entry too short for its mask", damaged([](auto& a) { a[8 + 24 + 2] = 6; }), 128},
        {"a SID longer than its entry", damaged([](auto& a) { a[8 + 9] = 3; }), 128},
        {"a SID of too many parts", damaged([](auto& a) { a[8 + 9] = 16; }), 128},
        {"no room for the result", sound, 8 + 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> room(c.room);
        EXPECT_EQ(derive_lock_dacl(c.acl.data(), c.acl.size(), room.data(), room.size()), 0u);
    }
}

// The walk reads an address of every length a record holds, 1 to 255 bytes:
// sound, and with its length byte damaged (0, one more, one less), where the
// address's own NUL says how long it is.
TEST(RecordWalk, ReadsAddressesOfEveryLength) {
    const std::string path = fuzz::scratch_folder() + "lengths.dat";
    const std::string after = test::db_record("after@example.com", 1, 2, 3, 4);
    for (std::size_t length = 1; length <= 255; ++length) {
        // No byte of it reads as the length byte of the rest of it: that
        // would be a record too, ending where it does.
        std::string address(length, 'a');
        for (std::size_t i = 0; i < length; ++i)
            if (length - i - 1 == 'a') address[i] = 'b';
        std::size_t at = length / 2;
        if (length - at - 1 == '@') ++at;
        if (length > 2) address[at] = '@';
        const std::string record = test::db_record(address, 5, 6, 7, 8);
        for (const int damage : {-2, 0, 1, -1}) {  // -2: none; else the length byte becomes length + damage, or 0
            std::string damaged = record;
            if (damage == 0) damaged[0] = 0;
            if (damage == 1 || damage == -1) damaged[0] = static_cast<char>(length + damage);
            if (damage == -1 && length == 1) continue;
            test::write_file(path, test::db_header(2) + damaged + after);
            RecordScan scan(path.c_str());
            DBRecord r;
            ASSERT_TRUE(scan.next(r)) << "length " << length << ", damage " << damage;
            EXPECT_EQ(std::string(r.address, r.addressLength), address) << "length " << length << ", damage " << damage;
            EXPECT_EQ(r.counterGood, 5u);
            ASSERT_TRUE(scan.next(r)) << "length " << length << ", damage " << damage;
            EXPECT_EQ(std::string(r.address, r.addressLength), "after@example.com");
            EXPECT_FALSE(scan.next(r));
        }
    }
    std::remove(path.c_str());
}

// A walk always gets on: over files made to hold it up (long runs of address
// bytes, length bytes that disagree with every address, NULs everywhere,
// records each cut short by the next), every step covers bytes and the walk
// ends. A walk that stops getting on fails here within seconds, not at the
// test's timeout.
TEST(RecordWalk, EndsOnFilesMadeToHoldItUp) {
    const std::string record = test::db_record("spliced@example.com", 1, 2, 3, 4);
    const auto repeated = [](const std::string& piece, std::size_t size) {
        std::string bytes;
        while (bytes.size() < size) bytes += piece;
        return bytes;
    };
    const std::size_t kSize = 256 * 1024;
    const std::vector<std::pair<const char*, std::string>> files = {
        {"one address byte", std::string(kSize, 'a')},
        {"length bytes that disagree", repeated(std::string("\x05" "abcdefgh@ij", 12), kSize)},
        {"addresses with NULs between", repeated(std::string("\x03" "ab\0\x01\x01", 6), kSize)},
        {"NUL and tilde", repeated(std::string("\0~", 2), kSize)},
        {"records cut short by the next", repeated(record.substr(0, record.size() - 7), kSize)},
        {"address bytes past the longest address", repeated(std::string(300, 'x') + std::string(1, '\0'), kSize)},
    };
    const std::string path = fuzz::scratch_folder() + "hold-up.dat";
    std::atomic<int> current{-1};
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread watchdog([&] {
        if (finished.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return;
        std::fprintf(stderr, "RecordWalk.EndsOnFilesMadeToHoldItUp: the walk got no further for 20 s on \"%s\"\n",
                     files[static_cast<std::size_t>(current.load())].first);
        std::_Exit(1);
    });
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].first);
        test::write_file(path, test::db_header(1) + files[i].second);
        current = static_cast<int>(i);
        File stream(path.c_str(), "rb");
        ASSERT_TRUE(stream && seek_to(stream.get(), 41));
        RecordScan walk(stream.get());
        WalkStep step;
        DBRecord r;
        std::int64_t covered = 41;
        while (walk.next_step(step, r)) {
            ASSERT_TRUE(step.offset == covered && step.size > 0) << "a step that covers no bytes at " << covered;
            covered += step.size;
        }
        EXPECT_EQ(covered, static_cast<std::int64_t>(41 + files[i].second.size()));
    }
    done.set_value();
    watchdog.join();
    std::remove(path.c_str());
}

// The record walk, reading its stream through a pooled block or a reader's
// own small one, keeps exactly the records the model's plain walk over the
// whole file keeps: on a database damaged every way (flipped bytes, zeroed
// runs, records cut and spliced, junk of address bytes and of binary longer
// than any block, a cut at the end). Its steps cover every byte once, with
// every kind of finding among them, and the stream's bytes reach the walk's
// reader once each, in order.
TEST(StreamedWalk, KeepsTheRecordsOfThePlainWalk) {
    std::mt19937 random(20261225);
    const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    std::string file = test::db_header(0);
    const auto junk = [&](std::size_t n, bool text) {
        for (std::size_t i = 0; i < n; ++i) file += text ? static_cast<char>('a' + below(3)) : static_cast<char>(below(256));
    };
    for (int i = 0; i < 6000; ++i) {
        const std::size_t length = below(3) == 0 ? 200 + below(56) : 8 + below(30);
        std::string address(length, 'x');
        for (char& c : address) c = static_cast<char>('a' + below(26));
        if (length > 2) address[length / 2] = '@';
        std::string record = test::db_record(address, static_cast<std::uint32_t>(random()), below(3),
                                             static_cast<std::uint32_t>(random()), 1167833109);
        switch (below(40)) {
            case 0: record[below(record.size())] ^= static_cast<char>(1 << below(8)); break;
            case 1: record.replace(below(record.size()), 1, std::string(1 + below(20), '\0')); break;
            case 2: record.resize(below(record.size())); break;
            case 3: junk(1 + below(600), below(2) == 0); break;
            default: break;
        }
        file += record;
        if (i == 2000) junk(150000, true);   // a stretch of address bytes longer than any window
        if (i == 4000) junk(90000, false);
    }
    file += test::db_record("next-to-last@example.com", 1, 2, 3, 4) + test::db_record("last@example.com", 1, 2, 3, 4);
    file.resize(file.size() - 7);
    const std::string path = fuzz::scratch_folder() + "streamed.dat";
    test::write_file(path, file);
    const model::Scan expected = model::scan(file);

    for (const bool poolTaken : {false, true}) {
        SCOPED_TRACE(poolTaken ? "its own block" : "a pooled block");
        std::vector<std::unique_ptr<BlockBuffer>> others;
        for (int i = 0; poolTaken && i < 8; ++i) others.push_back(std::make_unique<BlockBuffer>());
        File stream(path.c_str(), "rb");
        ASSERT_TRUE(stream);
        std::string seen = file.substr(0, 41);
        ASSERT_TRUE(seek_to(stream.get(), 41));
        RecordScan walk(stream.get(),
                        [](void* context, const unsigned char* bytes, std::size_t size) {
                            static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), size);
                        },
                        &seen);
        WalkStep step;
        DBRecord record;
        std::size_t kept = 0, kinds[7] = {};
        std::int64_t covered = 41;
        while (walk.next_step(step, record)) {
            ++kinds[static_cast<int>(step.finding)];
            ASSERT_TRUE(step.offset == covered && step.size > 0) << "at " << covered;
            covered += step.size;
            if (step.finding != Finding::junk) {
                std::size_t available = 0;
                const unsigned char* bytes = walk.step_bytes(available);
                // A record taken in step may end its block: its own bytes at least.
                const std::string want = file.substr(static_cast<std::size_t>(step.offset), kMaxRecordSize);
                if (step.finding == Finding::record && available < want.size())
                    ASSERT_GE(available, static_cast<std::size_t>(step.size));
                ASSERT_EQ(std::string(reinterpret_cast<const char*>(bytes), available), want.substr(0, available));
                if (step.finding != Finding::record) ASSERT_EQ(available, want.size());
            }
            if (!keeps_record(step.finding)) continue;
            ASSERT_LT(kept, expected.records.size());
            const model::Record& want = expected.records[kept++];
            ASSERT_EQ(step.offset, static_cast<std::int64_t>(want.offset));
            ASSERT_EQ(std::string(record.address, record.addressLength), want.address);
            ASSERT_TRUE(record.counterGood == want.counterGood && record.counterBad == want.counterBad &&
                        record.lastGood == want.lastGood && record.lastBad == want.lastBad);
        }
        EXPECT_EQ(kept, expected.records.size());
        EXPECT_EQ(covered, static_cast<std::int64_t>(file.size()));
        EXPECT_TRUE(seen == file) << "the reader saw " << seen.size() << " of " << file.size() << " bytes";
        for (int kind = 0; kind < 7; ++kind) EXPECT_GT(kinds[kind], 0u) << "no step of kind " << kind;
    }
    std::remove(path.c_str());
}

}  // namespace
