// Hostile input through the real DLL: header blocks, database files and
// folders standing where the plug-in's files should be. Nothing may crash or
// hang, and every outcome is the one the file formats give, byte for byte.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "db_model.h"
#include "files.h"
#include "plugin_harness.h"
#include "recording_host.h"

using test::db_header;
using test::db_record;
namespace host = test::recording_host;

namespace {

std::string db_path() { return test::data_file("veltrap.dat"); }
std::string db_bytes() { return test::read_file(db_path()).value_or("<missing>"); }
std::string address_log() { return test::read_file(test::data_file("veltrap_addresses.txt")).value_or(""); }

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
}

TEST_F(Hostile, RandomBytesAfterAValidHeader) {
    for (const std::uint32_t count : {0u, 7u, 0xFFFFFFFFu}) {
        for (const std::uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << "recordCount " << count << ", seed " << seed);
            start(db_header(count) + noise(4096, seed));
            learn_and_expect_model("alpha@example.com", 1);
            learn_and_expect_model("alpha@example.com", 0);
            learn_and_expect_model("beta@example.org", 2);
        }
    }
}

TEST_F(Hostile, AFolderWhereTheDatabaseShouldBe) {
    start();
    test::remove_tree(db_path());
    test::make_folder(db_path());
    learn("To: alpha@example.com\r\n\r\n", 1);
    EXPECT_EQ(address_log(), "Spam:     alpha@example.com\r\n") << "the address is still logged";
    EXPECT_FALSE(test::read_file(db_path() + "\\veltrap.dat")) << "nothing is written into the folder";
}

TEST_F(Hostile, AFolderWhereTheLearnedAddressLogShouldBe) {
    start();
    test::make_folder(test::data_file("veltrap_addresses.txt"));
    learn("To: alpha@example.com\r\n\r\n", 1);
    EXPECT_EQ(stored_addresses(), std::vector<std::string>{"alpha@example.com"}) << "the address is still counted";
}

}  // namespace
