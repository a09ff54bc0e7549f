// Learning through SVC_LEARN: which addresses the scanner takes from a raw
// header block, and what the learned-address log and the database hold then.
// Every block is handed over with its NUL as the last readable byte, so a
// scanner that reads past the end of the text crashes the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "names/names.h"
#include "files.h"
#include "guarded_text.h"
#include "plugin_harness.h"

namespace {

// Each test feeds raw header blocks to the plug-in and then compares the two files it leaves in
// the data folder with contents built here from a list of expected addresses and verdicts. The
// fixture empties the folder and starts the plug-in before each test, so that list has to name
// everything learned since then, in order. The log is predictable to the last byte. The database
// also holds times, so those are read back from the real file, checked against the span of the
// test and put into the expected bytes.
const std::string kLogName = veltrap::names::kAddressLogFile;
const std::string kDBName = veltrap::names::kDatabaseFile;

// Narrowed to the 32 bits a record stores, so that it compares directly with times read from the
// database.
std::uint32_t now() { return static_cast<std::uint32_t>(std::time(nullptr)); }

struct Learned {
    std::string address;  // as it stands in the header, before the 99-character cut
    std::int16_t verdict;
};

// Shorter addresses come back whole. Both expected files go through this, so tests can list
// addresses at full length.
std::string cut(const std::string& address) { return address.substr(0, 99); }

// All three prefixes are ten characters wide, padding included, and the padding is part of the
// byte comparison. Verdicts other than 0 and 1, such as 7 or -1, share the last one.
std::string prefix(std::int16_t verdict) {
    return verdict == 0 ? "Non-Spam: " : verdict == 1 ? "Spam:     " : "ERROR:    ";
}

// The learned-address log after learning into an empty data folder; no file
// at all when nothing was learned.
std::optional<std::string> expected_log(const std::vector<Learned>& learned) {
    // An absent file and an empty one differ here: a log created without any entry would fail the
    // comparison.
    if (learned.empty()) return std::nullopt;
    std::string log;
    for (const auto& l : learned) log += prefix(l.verdict) + cut(l.address) + "\r\n";
    return log;
}

// A database that is too short gives 0, which fails the caller's lower bound as a normal test
// failure instead of reading past the end.
std::uint32_t u32_at(const std::string& bytes, std::size_t offset) {
    return offset + 4 <= bytes.size() ? test::read_le32(bytes, offset) : 0;
}

// The database after learning into an empty one between the times from and
// to. The record times cannot be known in advance: they are read back from
// actual at the places where they belong and checked to lie in the window.
std::string expected_db(const std::vector<Learned>& learned, const std::string& actual, std::uint32_t from,
                        std::uint32_t to) {
    struct Counts {
        std::uint32_t good = 0;
        std::uint32_t bad = 0;
    };
    // The map sorts by address, but records stand in the order they were first learned, so that
    // order is kept separately.
    std::vector<std::string> order;
    std::map<std::string, Counts> counts;
    for (const auto& l : learned) {
        // Counting goes by the cut address: two long addresses that agree in their first 99
        // characters would share one record.
        const std::string address = cut(l.address);
        if (counts.find(address) == counts.end()) order.push_back(address);
        Counts& c = counts[address];
        // Any other verdict raises neither counter, yet the address still gets its record, with
        // both counts 0.
        if (l.verdict == 0) ++c.good;
        if (l.verdict == 1) ++c.bad;
    }
    std::string db = test::db_header(static_cast<std::uint32_t>(order.size()));
    for (const auto& address : order) {
        const std::size_t times = db.size() + 2 + address.size() + 8;
        const std::uint32_t lastGood = u32_at(actual, times);
        const std::uint32_t lastBad = u32_at(actual, times + 4);
        // Both times must lie in the window even if only one counter was raised, or none: a new
        // record has both set. These are EXPECT checks because the ASSERT forms cannot be used in
        // a function that returns a value.
        EXPECT_GE(lastGood, from) << address;
        EXPECT_LE(lastGood, to) << address;
        EXPECT_GE(lastBad, from) << address;
        EXPECT_LE(lastBad, to) << address;
        db += test::db_record(address, counts[address].good, counts[address].bad, lastGood, lastBad);
    }
    return db;
}

class Learning : public ::testing::Test {
protected:
    void SetUp() override {
        test::reset_data_folder();
        ASSERT_TRUE(plugin_.loaded());
        ASSERT_EQ(plugin_.init(), 0);
        // Taken before anything is learned, as the lower bound for every record time. Bounds are
        // inclusive because times are whole seconds, so a quick test may start and end in the same
        // one.
        from_ = now();
    }

    // Hands block over through SVC_LEARN, its NUL the last readable byte.
    intptr_t learn(const std::string& block, std::int16_t verdict) {
        // The guarded copy lives only until this function returns, so the block is readable just
        // for the duration of the call.
        test::GuardedText text(block);
        EXPECT_NE(text.get(), nullptr);
        return plugin_.learn(text.get(), verdict);
    }

    // Compares the learned-address log and the database byte for byte.
    void expect_learned(const std::vector<Learned>& learned) {
        // Read after the learning calls and before the files are examined, which closes the time
        // window.
        const std::uint32_t to = now();
        EXPECT_EQ(test::read_file(test::data_file(kLogName)), expected_log(learned));
        // A missing database becomes an empty string and fails, since a header with a count of 0
        // is expected even when nothing was learned.
        const std::string db = test::read_file(test::data_file(kDBName)).value_or("");
        EXPECT_EQ(db, expected_db(learned, db, from_, to));
    }

    test::LoadedPlugin plugin_;
    std::uint32_t from_ = 0;
};

// One header block and the addresses it teaches, in order.
struct ScanCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::string block;
    std::vector<std::string> addresses;
};

const ScanCase kScanCases[] = {
    {"ToThenEmptyLine", "To: alpha@example.com\r\n\r\n", {"alpha@example.com"}},
    {"DisplayNameAndAngleBrackets",
     "Cc: Alpha Person <alpha@example.com>, beta@example.org\r\n\r\n",
     {"alpha@example.com", "beta@example.org"}},
    {"ContinuationLines",
     "To: alpha@example.com,\r\n\tbeta@example.org,\r\n  gamma@example.net\r\nSubject: delta@example.com\r\n\r\n",
     {"alpha@example.com", "beta@example.org", "gamma@example.net"}},
    {"OtherHeadersSkipped",
     "From: alpha@example.com,\r\n\tTo: beta@example.org\r\nReply-To: gamma@example.net\r\n"
     "Resent-To: delta@example.com\r\nX-To: epsilon@example.com\r\nToast: zeta@example.com\r\n"
     "Ccx: iota@example.com\r\nBccx: kappa@example.com\r\n"
     "Subject: re: To: eta@example.com\r\nBcc: theta@example.com\r\n\r\n",
     {"theta@example.com"}},
    {"HeaderNamesIgnoreCase",
     "tO: alpha@example.com\r\ncc: beta@example.org\r\nbCC: gamma@example.net\r\nTO:delta@example.com\r\n\r\n",
     {"alpha@example.com", "beta@example.org", "gamma@example.net", "delta@example.com"}},
    {"AddressRunsToTheEnd", "To: alpha@example.com", {}},
    {"NoLineEndAnywhere", "To: alpha@example.com beta@example.org", {"alpha@example.com"}},
    {"NoLineEndInOtherHeader", "Subject: alpha@example.com beta@example.org", {}},
    {"DomainEndingInDot", "To: alpha@example. beta@example.org, gamma@example.\r\n\r\n", {"beta@example.org"}},
    {"DoubleDotInLocalPart", "To: a..b@example.com\r\n\r\n", {"b@example.com"}},
    {"EmptyLineEndsScan", "To: alpha@example.com\r\n\r\nbody\r\nTo: beta@example.org\r\n\r\n", {"alpha@example.com"}},
    {"EmptyLineAfterOtherHeader", "Subject: hello\r\n\r\nbody\r\nTo: alpha@example.com\r\n\r\n", {}},
    {"LeadingCrLf", "\r\nTo: alpha@example.com\r\nCC: beta@example.org\r\n\r\n", {"beta@example.org"}},
    {"BareCrEndsAddressNotLine",
     "To: alpha@example.com\rCc: beta@example.org\r\n\r\n",
     {"alpha@example.com", "beta@example.org"}},
    {"BareLfLinesAfterTo",
     "To: alpha@example.com\nFrom: beta@example.org\nSubject: gamma@example.net\n",
     {"alpha@example.com", "beta@example.org", "gamma@example.net"}},
    {"BareLfLinesAfterOtherHeader", "From: alpha@example.com\nTo: beta@example.org\nCc: gamma@example.net\n", {}},
    {"FoldInsideDomain", "To: alpha@exam\r\n ple.com\r\n\r\n", {"alpha@exam"}},
    {"FoldAfterAtOrDomainDot", "To: alpha@\r\n example.com, beta@example.\r\n org\r\n\r\n", {}},
    {"FoldInsideLocalPart", "To: al\r\n pha@example.com\r\n\r\n", {"pha@example.com"}},
    {"QuotedDisplayNameHoldingAddress",
     "To: \"alpha@example.com\" <beta@example.org>\r\n\r\n",
     {"alpha@example.com", "beta@example.org"}},
    {"SecondAtEndsAddress", "To: alpha@example.com@example.org\r\n\r\n", {"alpha@example.com"}},
    {"AtextSpecials",
     "To: (a!#$%&'*+-/=?^_`{|}~z@example.com);beta@ex-ample.org\r\n\r\n",
     {"a!#$%&'*+-/=?^_`{|}~z@example.com", "beta@ex-ample.org"}},
    {"HighBytesAreNotAtext", "To: \xE9lpha@example.com, beta@ex\xE4mple.org\r\n\r\n", {"lpha@example.com", "beta@ex"}},
    {"EmptyText", "", {}},
    {"NothingToLearn", "Subject: hello\r\n\r\n", {}},
    {"EndsInsideHeaderName", "To: alpha@example.com\r\nBc", {"alpha@example.com"}},
    {"OnlyStartOfHeaderName", "Bc", {}},
    {"EndsRightAfterHeaderName", "Subject: hello\r\nBcc:", {}},
    {"CrAtVeryEndAfterDomain", "To: alpha@example.com\r", {"alpha@example.com"}},
    {"CrAtVeryEndAfterAt", "To: alpha@\r", {}},
    {"CrAtVeryEndOfOtherHeader", "Subject: hello\r", {}},
};

class Scan : public Learning, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(Scan, LearnsTheRecipientAddressesInOrder) {
    const ScanCase& c = GetParam();
    // The return value is 1 even for blocks that teach nothing.
    EXPECT_EQ(learn(c.block, 1), 1);
    std::vector<Learned> learned;
    for (const auto& address : c.addresses) learned.push_back({address, 1});
    expect_learned(learned);
}

INSTANTIATE_TEST_SUITE_P(Blocks, Scan, ::testing::ValuesIn(kScanCases),
                         [](const ::testing::TestParamInfo<ScanCase>& param) { return std::string(param.param.name); });

TEST_F(Learning, AddressesAreCutTo99Characters) {
    // The domain part with its @ is 12 characters, so 87 + 12 fits exactly. The next address loses
    // its final m, and the last one is left ending in "@example." with the dot.
    const std::string exact = std::string(87, 'a') + "@example.com";  // 99
    const std::string over = std::string(88, 'b') + "@example.com";   // 100
    const std::string far = std::string(90, 'c') + "@example.com";    // 102: cut inside the domain
    EXPECT_EQ(learn("To: " + exact + ", " + over + ",\r\n " + far + "\r\n\r\n", 1), 1);
    expect_learned({{exact, 1}, {over, 1}, {far, 1}});
}

TEST_F(Learning, EachVerdictHasItsPrefixAndCounter) {
    EXPECT_EQ(learn("To: alpha@example.com\r\n\r\n", 0), 1);
    EXPECT_EQ(learn("To: beta@example.org\r\n\r\n", 1), 1);
    EXPECT_EQ(learn("To: gamma@example.net, delta@example.com\r\n\r\n", 7), 1);
    EXPECT_EQ(learn("To: epsilon@example.com\r\n\r\n", -1), 1);
    expect_learned({{"alpha@example.com", 0},
                    {"beta@example.org", 1},
                    {"gamma@example.net", 7},
                    {"delta@example.com", 7},
                    {"epsilon@example.com", -1}});
}

TEST_F(Learning, NullDataReturnsOneAndLearnsNothing) {
    // Calls the plug-in directly, because the fixture's own learn always passes a real block.
    EXPECT_EQ(plugin_.learn(nullptr, 1), 1);
    expect_learned({});
}

TEST_F(Learning, UnopenableLogStillCountsTheAddress) {
    // Has to come after SetUp, which resets the data folder. The combined check cannot be used in
    // this test, as it would expect a log with one line.
    test::make_folder(test::data_file(kLogName));  // a folder where the log belongs
    EXPECT_EQ(learn("To: alpha@example.com\r\n\r\n", 1), 1);
    const std::string db = test::read_file(test::data_file(kDBName)).value_or("");
    EXPECT_EQ(db, expected_db({{"alpha@example.com", 1}}, db, from_, now()));
    EXPECT_FALSE(test::read_file(test::data_file(kLogName)).has_value());
}

}  // namespace
