// The address database file as learning leaves it: created by init, counted
// into by AddToDB, always compared byte for byte.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <ctime>

#include "names/names.h"
#include "files.h"
#include "plugin_harness.h"

using test::db_header;
using test::Headers;
using test::db_record;
using test::LoadedPlugin;

namespace {

std::string db_path() { return test::data_file(veltrap::names::kDatabaseFile); }
std::string db_bytes() { return test::read_file(db_path()).value_or("<missing>"); }

// A started plug-in over a given database file (or a fresh one).
class Database : public ::testing::Test {
protected:
    void start(const std::string* bytes = nullptr) {
        test::reset_data_folder();
        if (bytes != nullptr) test::write_file(db_path(), *bytes);
        ASSERT_EQ(plugin_.init(), 0);
    }
    void learn(const std::string& address, short verdict) {
        before_ = static_cast<std::uint32_t>(std::time(nullptr));
        plugin_.learn(("To: " + address + "\r\n\r\n").c_str(), verdict);
        after_ = static_cast<std::uint32_t>(std::time(nullptr));
    }
    // The learning time stored at offset, checked to lie within the last learn().
    std::uint32_t learned_time_at(std::size_t offset) {
        const std::uint32_t t = test::read_le32(db_bytes(), offset);
        EXPECT_GE(t, before_);
        EXPECT_LE(t, after_);
        return t;
    }

    LoadedPlugin plugin_;
    std::uint32_t before_ = 0, after_ = 0;
};

TEST_F(Database, BootstrapCreatesTheFortyOneByteHeader) {
    start();
    const std::string expected = std::string("Spamihilator Veltrapaddresswarden\0\x01\0\0\0\0\x29\0", 41);
    EXPECT_EQ(db_bytes(), expected);
}

TEST_F(Database, LearningANewAddressAppendsOneRecord) {
    start();
    learn("alpha@example.com", 1);
    const std::string bytes = db_bytes();
    ASSERT_EQ(bytes.size(), 76u);
    const std::uint32_t t = learned_time_at(41 + 27);
    EXPECT_EQ(bytes, db_header(1) + db_record("alpha@example.com", 0, 1, t, t));
}

TEST_F(Database, CountingAKnownAddressRewritesOnlyItsCounterAndTime) {
    const std::string initial = db_header(2) + db_record("alpha@example.com", 0, 1, 100, 100) +
                                db_record("beta@example.com", 3, 4, 200, 300);
    start(&initial);
    learn("alpha@example.com", 0);
    const std::uint32_t good = learned_time_at(41 + 27);
    EXPECT_EQ(db_bytes(), db_header(2) + db_record("alpha@example.com", 1, 1, good, 100) +
                              db_record("beta@example.com", 3, 4, 200, 300));
    learn("beta@example.com", 1);
    const std::uint32_t bad = learned_time_at(76 + 30);
    EXPECT_EQ(db_bytes(), db_header(2) + db_record("alpha@example.com", 1, 1, good, 100) +
                              db_record("beta@example.com", 3, 5, 200, bad));
}

TEST_F(Database, OnlyTheWholeAddressMatchesCaseSensitively) {
    // A stored address matches only with the same length and the same bytes:
    // a longer stored address that begins with the learned one is another address.
    struct Case {
        const char* stored;
        const char* learned;
    } cases[] = {
        {"user@example.com", "alpha@example.com"},
        {"alpha@example.com", "user@example.com"},
        {"alpha@example.com.au", "alpha@example.com"},
        {"alpha@example.com", "Alpha@Example.com"},
        {"xalpha@example.com", "alpha@example.com"},
    };
    for (const auto& c : cases) {
        const std::string initial = db_header(1) + db_record(c.stored, 0, 1, 100, 100);
        start(&initial);
        learn(c.learned, 1);
        const std::size_t second = initial.size();
        const std::uint32_t t = learned_time_at(second + 1 + std::strlen(c.learned) + 9);
        EXPECT_EQ(db_bytes(), db_header(2) + db_record(c.stored, 0, 1, 100, 100) + db_record(c.learned, 0, 1, t, t))
            << c.stored << " vs " << c.learned;
    }
}

TEST_F(Database, AnErroneousVerdictStoresNewAddressesWithoutCounts) {
    start();
    learn("alpha@example.com", 2);
    const std::uint32_t t = learned_time_at(41 + 27);
    const std::string once = db_header(1) + db_record("alpha@example.com", 0, 0, t, t);
    EXPECT_EQ(db_bytes(), once);
    learn("alpha@example.com", 2);
    EXPECT_EQ(db_bytes(), once) << "a known address is left alone";
}

TEST_F(Database, ARecordCountAboveTheRecordsAppendsBehindTheLastOne) {
    const std::string twoOfThree = db_header(3) + db_record("alpha@example.com", 1, 0, 100, 100) +
                                   db_record("beta@example.com", 0, 1, 100, 100);
    start(&twoOfThree);
    learn("gamma@example.com", 1);
    const std::uint32_t t = learned_time_at(twoOfThree.size() + 27);
    EXPECT_EQ(db_bytes(), db_header(4) + twoOfThree.substr(41) + db_record("gamma@example.com", 0, 1, t, t));
}

TEST_F(Database, ARecordCutShortIsReplacedByTheNextNewOne) {
    const std::string whole = db_header(2) + db_record("alpha@example.com", 1, 0, 100, 100);
    const std::string cut = db_record("beta@example.com", 0, 1, 100, 100);
    // Cut inside the record (its length byte is there): the new record takes its place.
    for (std::size_t keep = 1; keep < cut.size(); ++keep) {
        const std::string initial = whole + cut.substr(0, keep);
        start(&initial);
        learn("gamma@example.com", 1);
        const std::uint32_t t = learned_time_at(whole.size() + 27);
        EXPECT_EQ(db_bytes(), db_header(3) + whole.substr(41) + db_record("gamma@example.com", 0, 1, t, t))
            << keep << " bytes of the cut record";
    }
}

TEST_F(Database, ANewAddressAfterACutRecordOfTheSameAddressIsStoredWhole) {
    const std::string whole = db_header(2) + db_record("alpha@example.com", 1, 0, 100, 100);
    const std::string cut = db_record("alpha@example.org", 0, 1, 100, 100).substr(0, 20);
    const std::string initial = whole + cut;
    start(&initial);
    learn("alpha@example.org", 0);
    const std::uint32_t t = learned_time_at(whole.size() + 27);
    EXPECT_EQ(db_bytes(), db_header(3) + whole.substr(41) + db_record("alpha@example.org", 1, 0, t, t));
}

TEST_F(Database, WithoutADatabaseLearningCreatesNothing) {
    start();
    ASSERT_TRUE(DeleteFileA(db_path().c_str()));
    learn("alpha@example.com", 1);
    EXPECT_FALSE(test::path_exists(db_path()));
}

TEST_F(Database, ADatabaseCutInsideItsHeaderIsNotWritten) {
    start();
    const std::string cut = db_header(0).substr(0, 38);
    test::write_file(db_path(), cut);
    learn("alpha@example.com", 1);
    EXPECT_EQ(db_bytes(), cut);
}

// A file of someone else's, reached through a hard link planted in the data
// folder: whatever the plug-in does, its bytes stay as they are.
constexpr char kVictim[] = "a file of someone else's\r\n";

std::string victim_path() { return test::exe_folder() + "victim.txt"; }

void plant_hard_link(const std::string& at) {
    test::write_file(victim_path(), kVictim);
    ASSERT_TRUE(CreateHardLinkA(at.c_str(), victim_path().c_str(), nullptr)) << at << ": error " << GetLastError();
}

// The first start makes the database through a new file of its own, never
// through a name planted beside it.
TEST_F(Database, TheFirstStartNeverWritesThroughALinkPlantedBesideTheDatabase) {
    test::reset_data_folder();
    plant_hard_link(db_path() + ".new");
    ASSERT_EQ(plugin_.init(), 0);
    EXPECT_EQ(db_bytes(), db_header(0));
    EXPECT_EQ(test::read_file(victim_path()), kVictim);
    EXPECT_EQ(test::read_file(db_path() + ".new"), kVictim) << "the planted link is left as it was";
}

// A database that shares its file with another name (one of several hard
// links) is learned into by no one: the other name's file stays as it is,
// and the learn is refused as for a database that cannot be opened.
TEST_F(Database, ADatabaseThatIsOneOfSeveralHardLinksIsNotWritten) {
    const std::string known = db_header(1) + db_record("alpha@example.com", 0, 1, 100, 100);
    start(&known);
    test::write_file(victim_path(), known);
    ASSERT_TRUE(DeleteFileA(db_path().c_str()));
    ASSERT_TRUE(CreateHardLinkA(db_path().c_str(), victim_path().c_str(), nullptr));
    learn("alpha@example.com", 1);
    learn("new@example.com", 0);
    EXPECT_EQ(test::read_file(victim_path()), known);
    EXPECT_EQ(db_bytes(), known);
    DeleteFileA(db_path().c_str());
}

// Links planted at every name the plug-in writes in place, to a file of
// someone else's (for the database, a database): a symbolic link (under
// Wine a Unix one, which Wine follows whatever it is asked) and a hard link.
// A check and a learn later the file behind it holds its bytes as they
// were: a log's block is skipped, the learn is refused, a linked lock file
// is never taken for the lock.
TEST_F(Database, NoFileOfThePluginsIsWrittenThroughALink) {
    const std::string known = db_header(1) + db_record("alpha@example.com", 0, 1, 100, 100);
    for (const bool symbolic : {false, true}) {
        for (const char* name : {veltrap::names::kDatabaseFile, veltrap::names::kLogFile,
                                 veltrap::names::kAddressLogFile, "veltrap.dat.lock"}) {
            SCOPED_TRACE(std::string(name) + (symbolic ? " (symbolic link)" : " (hard link)"));
            start(&known);
            const std::string at = test::data_file(name);
            const bool database = at == db_path();
            const std::string victimBytes = database ? known : std::string(kVictim);
            test::remove_tree(at);
            test::write_file(victim_path(), victimBytes);
            ASSERT_TRUE(test::plant_link(victim_path(), at, symbolic));
            Headers headers{{"To", "alpha@example.com"}};
            double score = 0;
            plugin_.check(1, headers.get(), &score);
            learn("planted@learn.example", 1);
            EXPECT_EQ(test::read_file(victim_path()), victimBytes);
            if (std::string(name) == "veltrap.dat.lock") {
                EXPECT_EQ(db_bytes(), known) << "no lock, no learn";
            } else if (!database) {
                EXPECT_GT(db_bytes().size(), known.size()) << "learned as usual beside a linked log";
            }
            test::remove_link(at);
        }
    }
}

}  // namespace
