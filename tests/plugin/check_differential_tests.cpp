// The plug-in's indexed check against the plain one (tests/oracle) on
// thousands of generated messages, databases and ignore lists. Each case runs
// four ways: the DLL as the host calls it, and, in this program, the module's
// indexed check_message, its plain way (taken when the check storage pool is
// exhausted) and the plain check of the oracle. Everything observable must agree: verdict,
// score, the report, the bytes of the header block in the activity log, and
// every count behind the verdict.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "names/names.h"
#include "files.h"
#include "header_check/ignore_index.h"
#include "header_check/message_check.h"
#include "hostile_shapes.h"
#include "host_binding/module_state.h"
#include "db_model.h"
#include "plugin_harness.h"
#include "recording_host.h"
#include "straightforward_check.h"

namespace {

namespace host = test::recording_host;

// Small alphabets, so that addresses share prefixes and suffixes and occur
// inside one another.
const char* const kLocals[] = {"a", "ab", "b", "ba", "a.b", "bob", "bo", "ob", "a-b", "o'n", "a+x", "B"};
const std::string kDomains[] = {"ex.com", "ex.co", "x.ex.com", "ex.com.au", "EX.com", "e.x",
                                "mail.long-example-domain.com", "mail.long-example-domain.com.au"};
const char* const kOddAddresses[] = {".a@ex.com", "a@ex.com.", "<a@ex.com>", "a@ex.com ", "a b", "@", "a",
                                     "ex.com", "a@", "\xe9@ex.com", "a@ex.com\xe9", ",", " ", "a..b@ex.com"};
const char* const kSeparators[] = {" ", ", ", " <", "> ", ".", "", "\t", ";", "(", ")", "\"", ":", "@", "\r\n "};
const char* const kNames[] = {"To", "CC", "cc", "From", "Subject", "Message-ID", "Message-Id", "Content-ID",
                              "X-Mailer", "Received", "", "Message", "message-idx", "Reply-To"};

struct Case {
    std::optional<std::string> db;      // nullopt: no database file
    std::optional<std::string> ignore;  // nullopt: no ignore list
    test::Headers headers;
    std::uint32_t msgId = 0;
    std::string description;
    // Every record as learning writes it: the plain check reads it as the
    // walk does. Else only the plug-in's own ways are compared.
    bool sound = true;
};

class Generator {
public:
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    Case next() {
        Case c;
        pool_.clear();
        const int poolSize = 2 + pick(10);
        for (int i = 0; i < poolSize; ++i) pool_.push_back(pool_address());
        std::ostringstream d;

        const std::size_t records = chance(60) ? 3000 + pick(3000) : pick(25);
        damaged_ = chance(3);
        c.db = database(records, d);
        c.sound = !damaged_;
        if (chance(30)) {
            c.ignore = std::nullopt;
            d << "no ignore list\n";
        } else {
            c.ignore = chance(20) ? sized_ignore_list() : ignore_list(chance(100));
            d << "ignore list: [" << *c.ignore << "]\n";
        }
        const int headerCount = pick(9);
        for (int i = 0; i < headerCount; ++i) {
            std::optional<std::string> name = std::string(kNames[pick(std::size(kNames))]);
            std::optional<std::string> value = chance(80) ? overflowing_value() : header_value();
            if (chance(30)) name = std::nullopt;
            if (chance(30)) value = std::nullopt;
            c.headers.add_nullable(name, value);
            d << "header " << (name ? *name : "<null>") << ": [" << (value ? value->substr(0, 300) : "<null>")
              << "]\n";
        }
        c.msgId = static_cast<std::uint32_t>(rng_());
        c.description = d.str();
        return c;
    }

private:
    int pick(std::size_t n) { return static_cast<int>(rng_() % n); }
    bool chance(int oneIn) { return pick(static_cast<std::size_t>(oneIn)) == 0; }

    std::string random_bytes(std::size_t length) {
        std::string s;
        for (std::size_t i = 0; i < length; ++i) s += static_cast<char>(chance(3) ? rng_() % 256 : 'a' + pick(3));
        return s;
    }

    std::string pool_address() {
        if (chance(5)) return kOddAddresses[pick(std::size(kOddAddresses))];
        if (chance(12)) return random_bytes(pick(20));
        if (chance(15)) return std::string(99, "lm"[pick(2)]);  // what learning keeps of a long local part: no "@"
        if (chance(12)) {  // 252 to 257 bytes, around the longest address a record holds
            const std::string domain = kDomains[pick(std::size(kDomains))].substr(0, 1 + pick(4));
            return std::string(252 + pick(6) - 1 - domain.size(), 'l') + "@" + domain;
        }
        return std::string(kLocals[pick(std::size(kLocals))]) + "@" + kDomains[pick(std::size(kDomains))];
    }

    const std::string& from_pool() { return pool_[static_cast<std::size_t>(pick(pool_.size()))]; }

    // A stored address: mostly from the pool, else any bytes, up to 255 of them.
    std::string stored_address() {
        if (!damaged_) {
            const std::string& a = from_pool();
            return model::learnable(a) ? a : "a@ex.com";
        }
        if (chance(4)) {
            std::string a = random_bytes(chance(10) ? 200 + pick(56) : pick(30));
            if (chance(5)) a = from_pool() + std::string(1, '\0') + a;  // a NUL inside the stored bytes
            return a.substr(0, 255);
        }
        return from_pool().substr(0, 255);
    }

    std::uint32_t counter() {
        switch (pick(5)) {
            case 0: return 0;
            case 1: return 0xFFFFFFFFu;
            default: return static_cast<std::uint32_t>(pick(3));
        }
    }

    std::optional<std::string> database(std::size_t records, std::ostringstream& d) {
        std::string body;
        d << "records:";
        for (std::size_t i = 0; i < records; ++i) {
            const std::string a = stored_address();
            const std::uint32_t good = counter(), bad = counter();
            std::string record = test::db_record(a, good, bad, 1000, 2000);
            if (damaged_ && chance(8)) record[1 + a.size()] = static_cast<char>(1 + pick(255));  // a stored NUL that is not 0
            body += record;
            if (records < 40) d << " [" << a << "] " << good << "/" << bad;
        }
        d << "\n";
        std::uint32_t count = static_cast<std::uint32_t>(records);
        if (chance(10)) count += 1 + pick(3);
        std::string bytes = test::db_header(count) + body;
        if (chance(10) && bytes.size() > 41) bytes.resize(41 + pick(bytes.size() - 41));
        if (chance(50)) bytes.resize(pick(41));  // cut inside the header
        if (chance(40)) {
            d << "no database file\n";
            return std::nullopt;
        }
        d << "database of " << bytes.size() << " bytes, recordCount " << count << "\n";
        return bytes;
    }

    // A fragment of a header value: an address as it stands, inside a longer
    // one, a piece of one, or something else.
    std::string fragment() {
        const std::string& a = from_pool();
        switch (pick(9)) {
            case 0: return "x" + a;
            case 1: return a + (chance(2) ? "x" : ".");
            case 2: return a.substr(0, a.size() / 2);
            case 3: return a.substr(a.size() / 2);
            case 4: return "Bob Smith";
            case 5: return random_bytes(pick(8));
            default: return a;
        }
    }

    std::string header_value() {
        std::string v;
        const int fragments = pick(7);
        for (int i = 0; i < fragments; ++i) {
            if (i > 0 || chance(4)) v += kSeparators[pick(std::size(kSeparators))];
            v += fragment();
        }
        if (chance(4)) v += kSeparators[pick(std::size(kSeparators))];
        v.erase(std::find(v.begin(), v.end(), '\0'), v.end());  // a value is a C string
        return v;
    }

    // More bounded substrings than the fixed table holds.
    std::string overflowing_value() {
        std::string v;
        while (v.size() < 12000) v += (chance(50) ? from_pool() : std::string("a.b")) + " ";
        return v;
    }

    std::string line_break() {
        switch (pick(6)) {
            case 0: return "\r\n";
            case 1: return "\r";
            default: return "\n";
        }
    }

    std::string ignore_line() {
        std::string a = from_pool();
        switch (pick(10)) {
            case 0: return "";
            case 1: return a.substr(0, 1 + pick(a.size() + 1));  // a prefix, or the whole
            case 2: return a + "x";
            case 3: return a + std::string(256 - std::min<std::size_t>(a.size(), 256), 'y');  // a piece of 256
            case 4: return a + std::string(200 + pick(400), 'z');  // several pieces
            case 5: return " " + a;
            case 6: return random_bytes(pick(6));
            case 7:
                if (!a.empty()) a.back() = static_cast<char>(a.back() + 1);  // a near miss
                return a;
            default:
                for (char& ch : a)
                    if (chance(2)) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                return a;
        }
    }

    std::string ignore_list(bool huge) {
        std::string list;
        // A huge list is more than the index takes, with the lines that matter at its end.
        const int lines = huge ? 12000 : pick(8);
        for (int i = 0; i < lines; ++i) {
            list += huge && i < 11900 ? std::string(3 + pick(10), static_cast<char>('c' + pick(20))) : ignore_line();
            if (i + 1 < lines || chance(2)) list += line_break();
        }
        if (chance(30)) list.insert(static_cast<std::size_t>(pick(list.size() + 1)), 1, '\x1a');  // ends a text stream
        if (chance(30)) list.insert(static_cast<std::size_t>(pick(list.size() + 1)), 1, '\0');
        return list;
    }

    // A list of 48 KB to 320 KB (past one read of the runtime, past the
    // index's text), the lines that matter scattered through it, with NULs and
    // perhaps a Ctrl-Z anywhere: the reading must not depend on where the
    // runtime's reads fall.
    std::string sized_ignore_list() {
        const std::size_t size = (48u << 10) + pick(272u << 10);
        std::string list;
        while (list.size() < size) {
            list += chance(30) ? ignore_line() : std::string(1 + pick(300), static_cast<char>('c' + pick(20)));
            list += chance(100) ? std::string(1, '\0') : line_break();
        }
        if (chance(2)) list.insert(static_cast<std::size_t>(pick(list.size() + 1)), 1, '\x1a');
        return list;
    }

    std::mt19937 rng_;
    std::vector<std::string> pool_;
    bool damaged_ = false;  // the database may hold records learning never writes
};

struct Observed {
    int verdict = 0;
    double score = -1.0;
    std::vector<test::RecordedMessage> messages;
    std::string log;
};

std::string count_text(const veltrap::CheckResult& r) {
    std::ostringstream o;
    o << "good " << r.goodHits << " bad " << r.badHits << " other " << r.otherHits << " ignored " << r.ignoredHits
      << " spam " << r.spam << " badList [" << r.badList.text << "]";
    return o.str();
}

class CheckDifferential : public ::testing::Test {
protected:
    // Starts the DLL with the given setting, and gives this program's copy of
    // the module state the same files but an activity log of its own.
    void start(int prio) {
        test::reset_data_folder();
        host::reset();
        if (prio == 1) host::answer_reads(0, std::string("1\0", 2));
        plugin_.hand_over_recording_host();
        ASSERT_EQ(plugin_.init(), 0);
        ASSERT_TRUE(veltrap::compose_data_path(veltrap::strDBFile, veltrap::names::kDatabaseFile));
        ASSERT_TRUE(veltrap::compose_data_path(veltrap::strIgnoreFile, veltrap::names::kIgnoreFile));
        ASSERT_TRUE(veltrap::compose_data_path(veltrap::strLogFile, "oracle_log.txt"));
        veltrap::prio_whitelist = prio;
        veltrap::SendService = host::send_service;
    }

    static void place(const std::string& name, const std::optional<std::string>& bytes) {
        const std::string path = test::data_file(name);
        test::remove_tree(path);
        if (bytes) test::write_file(path, *bytes);
    }

    template <typename Check>
    static Observed observe(const std::string& logName, Check check) {
        test::remove_tree(test::data_file(logName));
        host::reset();
        Observed o;
        o.verdict = check(&o.score);
        o.messages = host::messages();
        o.log = test::read_file(test::data_file(logName)).value_or("<no log>");
        return o;
    }

    // Runs one case all three ways and compares.
    void compare(Case& c, int prio, const std::string& where) {
        place(veltrap::names::kDatabaseFile, c.db);
        place(veltrap::names::kIgnoreFile, c.ignore);
        const MSGHDR* hdr = c.headers.get();
        const veltrap::HeaderFields fields(hdr);

        const veltrap::CheckResult fast = veltrap::check_message(veltrap::strDBFile, veltrap::strIgnoreFile, fields, prio);
        const veltrap::CheckResult plainPath = veltrap::check_message(veltrap::strDBFile, veltrap::strIgnoreFile, fields,
                                                                      prio, veltrap::CheckPath::plain);
        ASSERT_EQ(count_text(plainPath), count_text(fast)) << where << "(the module's plain way)";
        const Observed dll = observe(veltrap::names::kLogFile, [&](double* score) { return plugin_.check(c.msgId, hdr, score); });
        if (!c.sound) {
            ASSERT_EQ(dll.verdict, fast.spam ? -1 : 0) << where;
            ASSERT_EQ(dll.messages.size(), 1u) << where;
            ASSERT_EQ(dll.messages[0].report, fast.badList.text) << where;
            return;
        }
        const veltrap::CheckResult plain =
            oracle::check_message_straightforward(veltrap::strDBFile, veltrap::strIgnoreFile, hdr, prio);
        ASSERT_EQ(count_text(fast), count_text(plain)) << where;

        const Observed oracle = observe("oracle_log.txt", [&](double* score) {
            return oracle::isSpamHdr_straightforward(c.msgId, hdr, score);
        });
        ASSERT_EQ(dll.verdict, oracle.verdict) << where;
        ASSERT_EQ(dll.score, oracle.score) << where;
        ASSERT_EQ(dll.log, oracle.log) << where;
        ASSERT_EQ(dll.messages.size(), oracle.messages.size()) << where;
        for (std::size_t m = 0; m < dll.messages.size(); ++m) {
            EXPECT_EQ(dll.messages[m].size, oracle.messages[m].size) << where;
            EXPECT_EQ(dll.messages[m].name, oracle.messages[m].name) << where;
            EXPECT_EQ(dll.messages[m].service, oracle.messages[m].service) << where;
            EXPECT_EQ(dll.messages[m].param, oracle.messages[m].param) << where;
            ASSERT_EQ(dll.messages[m].report, oracle.messages[m].report) << where;
        }
    }

    void run_cases(std::uint32_t seed, int cases, int prio) {
        start(prio);
        Generator generator(seed);
        for (int i = 0; i < cases && !HasFatalFailure(); ++i) {
            Case c = generator.next();
            compare(c, prio, "case " + std::to_string(i) + " (seed " + std::to_string(seed) + ")\n" + c.description);
        }
    }

    test::LoadedPlugin plugin_;
};

TEST_F(CheckDifferential, AgreesWithThePlainCheckWithoutPriority) { run_cases(1, 2500, 0); }

TEST_F(CheckDifferential, AgreesWithThePlainCheckWithPriority) { run_cases(2, 2500, 1); }

// Lengths at the edges: the longest stored address against ignore-list lines
// and header substrings one byte shorter, as long, and longer.
TEST_F(CheckDifferential, AgreesAtTheLongestAddress) {
    start(0);
    for (const std::size_t length : {253u, 254u, 255u}) {
        const std::string a = std::string(length - 7, 'l') + "@ex.com";
        std::string nearMiss = a.substr(0, length - 1) + "n";
        std::string upper = a;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        const std::string lines[] = {"", nearMiss, upper, a + "y", a + std::string(300, 'y'), a.substr(0, 254) + "n",
                                     "L" + a + "\n" + nearMiss};
        const std::string values[] = {a, "<" + a + ">", "x" + a + " " + a, a.substr(1), a + "m", "m" + a.substr(1)};
        for (const auto& line : lines) {
            for (const auto& value : values) {
                Case c;
                c.db = test::db_header(2) + test::db_record(a, 0, 1, 1, 1) + test::db_record(a.substr(1), 0, 1, 1, 1);
                c.ignore = line + "\n";
                c.headers.add("To", value);
                compare(c, 0, "length " + std::to_string(length) + " line [" + line + "] value [" + value + "]");
                if (HasFatalFailure()) return;
            }
        }
    }
}

// Messages far larger than any table the check could hold: tens of thousands
// of addresses in one header, spread over thousands or repeated in several,
// and databases whose records all pass the check's first test, so that it
// judges them in rounds.
TEST_F(CheckDifferential, AgreesOnHugeMessages) {
    start(0);
    // 30,000 addresses, three whole-address substrings each: t1@h1.ex, t1, h1.ex.
    std::vector<std::string> tokens;
    for (int i = 0; i < 30000; ++i) tokens.push_back("t" + std::to_string(i) + "@h" + std::to_string(i % 97) + ".ex");
    auto joined = [&](std::size_t from, std::size_t to) {
        std::string v;
        for (std::size_t i = from; i < to; ++i) v += (i > from ? ", " : "") + tokens[i];
        return v;
    };
    // Named at the very end, inside a longer address first, before a full
    // stop, as a domain, twice in the database, not at all, only in the last
    // header, and one that learning could not have written.
    const std::vector<std::pair<std::string, std::uint32_t>> stored = {
        {tokens[29999], 1}, {"v5@h5.ex", 1},  {"9@h4.ex", 1},     {tokens[12345], 0},   {"h26.ex", 1},
        {"t77@h77.ex", 1},  {"t77@h77.ex", 0}, {"u1@h1.ex", 1},   {"@h3.ex", 1},        {tokens[29998].substr(1), 1},
        {"", 0},            {"t1@h1.ex", 1},   {"end@tail.ex", 1}, {tokens[2999], 1},    {"late@h9.ex", 1},
        {"two@at@signs.ex", 1}};
    std::string db;
    for (const auto& [address, bad] : stored) db += test::db_record(address, bad ^ 1, bad, 1, 2);
    db = test::db_header(static_cast<std::uint32_t>(stored.size())) + db;
    const std::string tail = ", xv5@h5.ex v5@h5.ex, end@tail.ex.";

    // Many records that all look like the ones named, for rounds.
    std::string manyDb;
    const int many = 70000;
    for (int i = 0; i < many; ++i) manyDb += test::db_record("roundsabc" + std::to_string(i) + "@ex.com", i % 3 != 0, i % 3 != 1, 1, 2);
    manyDb = test::db_header(many) + manyDb;

    struct HugeCase {
        const char* what;
        std::string db;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    std::vector<HugeCase> cases = {
        {"one To header of 30,000 addresses", db, {{"To", joined(0, tokens.size()) + tail}}},
        {"the same spread over 3,000 headers", db, {}},
        {"the same in three headers, more places to look than the check holds", db,
         {{"To", joined(0, tokens.size())}, {"Cc", joined(0, tokens.size())}, {"Bcc", joined(0, tokens.size()) + tail + " late@h9.ex, two@at@signs.ex"}}},
        {"records judged in rounds", manyDb,
         {{"To", "roundsabc7@ex.com, roundsabc69999@ex.com, xroundsabc5@ex.com roundsabc5@ex.com"},
          {"Cc", "roundsabc40000@ex.com roundsabc35000@ex.com"},
          {"Subject", "roundsabc5@ex.com. roundsabc100@ex.com"}}},
    };
    for (std::size_t from = 0; from < tokens.size(); from += 10) cases[1].headers.push_back({"Cc", joined(from, from + 10)});
    cases[1].headers.push_back({"To", tail});
    for (const HugeCase& h : cases) {
        Case c;
        c.db = h.db;
        for (const auto& [name, value] : h.headers) c.headers.add(name, value);
        c.msgId = 7;
        compare(c, 0, h.what);
        if (HasFatalFailure()) return;
    }
}

std::string database_of(const std::vector<bench::StoredAddress>& stored) {
    std::string db = test::db_header(static_cast<std::uint32_t>(stored.size()));
    for (const auto& a : stored) db += test::db_record(a.address, a.good, a.bad, 1, 2);
    return db;
}

// The shape with every address given a second "@" in place of the "." of
// its ".example": no address of the plain shape, so that the automaton
// judges them all, the shared prefixes' in more than one round.
bench::HostileShape with_second_at_sign(bench::HostileShape shape) {
    auto change = [](std::string& text) {
        for (std::size_t at = 0; (at = text.find(".example", at)) != std::string::npos; ++at) text[at] = '@';
    };
    for (auto& a : shape.stored) change(a.address);
    for (auto& field : shape.message) change(field.value);
    shape.name += ", a second @";
    return shape;
}

// The shapes of the benchmark's hostile rows, smaller, so that the plain
// check can judge them too; each with the shape's addresses stored, and
// with the same again behind a thousand records named by nothing.
TEST_F(CheckDifferential, AgreesOnHostileShapes) {
    start(0);
    const std::vector<bench::HostileShape> shapes = {
        bench::shared_prefix_shape(6000), with_second_at_sign(bench::shared_prefix_shape(6000)),
        bench::repeated_shape(3000),      bench::suffix_chain_shape(20),
        bench::at_signs_shape(64 * 1024), bench::near_miss_shape(128 * 1024),
        with_second_at_sign(bench::near_miss_shape(64 * 1024))};
    const std::vector<bench::StoredAddress> others = bench::generate_addresses(1000, 5);
    for (const bench::HostileShape& shape : shapes) {
        std::vector<bench::StoredAddress> behind = others;
        behind.insert(behind.end(), shape.stored.begin(), shape.stored.end());
        for (const std::vector<bench::StoredAddress>* stored : {&shape.stored, static_cast<const std::vector<bench::StoredAddress>*>(&behind)}) {
            Case c;
            c.db = database_of(*stored);
            c.ignore = std::nullopt;
            c.msgId = 9;
            for (const auto& field : shape.message) c.headers.add(field.name, field.value);
            compare(c, 0, shape.name + (stored == &behind ? ", behind others" : ""));
            if (HasFatalFailure()) return;
        }
    }
}

// An ignore list past the size of the check's index (more lines than it
// holds): read in parts, asked by many names at once and by few.
TEST_F(CheckDifferential, AgreesWithAnIgnoreListPastItsIndex) {
    start(1);
    for (const std::size_t count : {10u, 200u}) {
        const bench::HostileShape shape = bench::shared_prefix_shape(count);
        for (const std::size_t lines : {1000u, 40000u}) {
            Case c;
            c.db = database_of(shape.stored);
            c.ignore = bench::hostile_ignore_list(shape, lines);
            for (const auto& field : shape.message) c.headers.add(field.name, field.value);
            compare(c, 1, shape.name + ", " + std::to_string(lines) + " ignore lines");
            if (HasFatalFailure()) return;
        }
    }
}

// Many named records asked of the ignore list together: stored addresses
// that are prefixes of one another, equal but for case, or stored twice,
// against lines that are prefixes of them, that they are prefixes of, equal,
// empty or longer than a piece; in one part of the list and across two.
TEST_F(CheckDifferential, AgreesWhenManyNamedRecordsShareTheirBeginnings) {
    start(0);
    const std::string longest = std::string(240, 'w') + "@long.ex";
    std::vector<std::string> stored = {"ab@cd.ex", "ab@cd.example", "ab@cd.ex.am", "AB@CD.EX", "ab@cd.ex",
                                       "abc@cd.ex", "ab@cz.ex", "a@b.c", "a@b.d", "longlonglonglong1@x.ex",
                                       "longlonglonglong1@x.ex.uk", "longlonglonglong12@x.ex",
                                       "LongLongLongLong1@x.ex", "longlonglong@x.ex", "MixedCaseAddress@Example.Ex", longest};
    for (int i = 0; i < 20; ++i) stored.push_back("q" + std::to_string(i) + "@fill.ex");
    std::string db = test::db_header(static_cast<std::uint32_t>(stored.size()));
    std::string to;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        db += test::db_record(stored[i], i % 2, (i + 1) % 2, 1, 2);
        to += (i > 0 ? ", " : "") + stored[i];
    }
    const std::vector<std::string> lists = {
        "ab@cd.ex\n", "AB@CD.EXAMPLE\n", "ab@c\n", "ab@cd.ex.am.zz\n", "ab@cd.exb\n", "LONGLONGLONGLONG1\n",
        "longlonglonglong12@x.ex and more\n", "longlonglong@x.exx\n", "longlonglonglong1@x.e\n", "a\n", "b\n",
        "\n\n", "zz\n", longest + std::string(100, 'y') + "\n", longest.substr(0, 255) + "v\n",
        "q1\nab@cd.ex.\nq19@fill.ex\nabc@cd.exa\n", "ab@cd.e\nab@c\n", "a@b.dd\n", "longlonglonglong1@x.ex.u\n", "mixedcaseaddress@example.ex\n", "MIXEDCASEADDRESS@EXAMPLE.EXX\n",
        "mixedcaseaddress@example.e\n"};
    std::string filler;
    for (std::size_t i = 0; i < veltrap::IgnoreIndex::kMaxLines; ++i) filler += "n" + std::to_string(i) + "@none.ex\n";
    for (std::size_t k = 0; k < lists.size() + 2; ++k) {
        Case c;
        c.db = db;
        // The last two: lines in the list's first part and its second.
        c.ignore = k < lists.size() ? lists[k] : k == lists.size() ? "ab@c\n" + filler + "longlonglong\n"
                                                                    : "longlonglong@x.ex\n" + filler + "q1@fill.ex\n";
        c.headers.add("To", to);
        compare(c, 0, "list " + std::to_string(k) + " [" + c.ignore->substr(0, 300) + "]");
        if (HasFatalFailure()) return;
    }
}

}  // namespace
