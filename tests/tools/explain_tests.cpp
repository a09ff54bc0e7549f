// veltrap-db explain against the plug-in itself, on the same files: the
// shipped sample and generated messages, databases and ignore lists, with
// both settings. The tool, run as a program of its own, must give every
// message the verdict and the report the plug-in gives it; the stored
// addresses it says decided must be the ones the plug-in reported; each
// change it names must turn the plug-in's verdict; and what it says learning
// would count must be what the plug-in's learning counts. On Windows the
// plug-in is veltrap.dll, loaded as the host loads it; the native build runs
// the same modules linked into this program.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "address_db/record_scan.h"
#include "names/names.h"
#include "files.h"
#include "header_list.h"
#include "mail_reader.h"
#include "process.h"

#if defined(_WIN32)
#include "plugin_harness.h"
#include "recording_host.h"
#else
#include "header_check/message_check.h"
#include "learning/learning.h"
#endif

namespace {

#if defined(_WIN32)
const std::string kToolName = "veltrap-db.exe";
#else
const std::string kToolName = "veltrap-db";
#endif

std::string db_path() { return test::data_file(veltrap::names::kDatabaseFile); }
std::string ignore_path() { return test::data_file(veltrap::names::kIgnoreFile); }
std::string settings_path() { return test::exe_folder() + veltrap::names::kHostSettingsFile; }

// The plug-in as the host drives it, with one setting at a time.
class Plugin {
public:
    void start(int prio) {
#if defined(_WIN32)
        if (started_) plugin_.free();
        test::recording_host::reset();
        if (prio == 1) test::recording_host::answer_reads(0, std::string("1\0", 2));
        plugin_.hand_over_recording_host();
        ASSERT_EQ(plugin_.init(), 0);
        started_ = true;
#else
        prio_ = prio;
        ASSERT_TRUE(veltrap::db_bootstrap(db_path().c_str()));
#endif
    }
    ~Plugin() {
#if defined(_WIN32)
        if (started_) plugin_.free();
#endif
    }

    struct Verdict {
        bool spam = false;
        std::string report;
    };
    Verdict check(const MSGHDR* hdr) {
        Verdict v;
#if defined(_WIN32)
        test::recording_host::reset();
        double score = 0;
        v.spam = plugin_.check(7, hdr, &score) != 0;
        const auto reports = test::recording_host::messages_of(SVC_REPORT);
        if (!reports.empty()) v.report = reports.back().report;
#else
        const veltrap::CheckResult r =
            veltrap::check_message(db_path().c_str(), ignore_path().c_str(), veltrap::HeaderFields(hdr), prio_);
        v.spam = r.spam;
        v.report = r.badList.text;
#endif
        return v;
    }

    void learn(const std::string& headerBlock, short verdict) {
        std::string text = headerBlock;
#if defined(_WIN32)
        plugin_.learn(text.c_str(), verdict);
#else
        const std::string dbPath = db_path();
        veltrap::find_address(text.c_str(), verdict, veltrap::LearningFiles{dbPath.c_str(), ""});
#endif
    }

private:
#if defined(_WIN32)
    test::LoadedPlugin plugin_;
    bool started_ = false;
#else
    int prio_ = 0;
#endif
};

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (c == separator)
            parts.emplace_back();
        else if (c != '\r')
            parts.back() += c;
    }
    return parts;
}

// A TSV field with its \xNN escapes turned back into bytes.
std::string unescaped(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field.compare(i, 2, "\\x") == 0 && i + 4 <= field.size()) {
            out += static_cast<char>(std::stoi(field.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// What explain --tsv said about one message.
struct Told {
    std::string source, verdict, otherVerdict, report;
    std::vector<std::vector<std::string>> addresses, changes, learned;
};

// veltrap-db [--db the data folder's database] explain --tsv args...
test::ProcessResult run_explain(std::vector<std::string> args, const std::string& db = db_path()) {
    args.insert(args.begin(), {"--db", db, "explain", "--tsv"});
    const test::ProcessResult run = test::run_program(test::exe_folder() + kToolName, args, test::exe_folder());
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    return run;
}

std::vector<Told> parse_told(const std::string& output) {
    std::vector<Told> told;
    for (const std::string& line : split(output, '\n')) {
        if (line.empty()) continue;
        const std::vector<std::string> f = split(line, '\t');
        if (told.empty() || told.back().source != f[1]) told.push_back({f[1], "", "", "", {}, {}, {}});
        Told& t = told.back();
        if (f[0] == "message") {
            EXPECT_EQ(f.size(), 6u) << line;
            t.verdict = f[2];
            t.otherVerdict = f[4];
            t.report = unescaped(f.at(5));
        } else if (f[0] == "address") {
            t.addresses.push_back(f);
        } else if (f[0] == "change") {
            t.changes.push_back(f);
        } else if (f[0] == "learn") {
            t.learned.push_back(f);
        }
    }
    return told;
}

std::string verdict_text(bool spam) { return spam ? "spam" : "not spam"; }

// The report the plug-in makes of the bad-only addresses explain names.
std::string report_of(const Told& t) {
    std::string report;
    for (const auto& a : t.addresses)
        if (a[3] == "bad only" && a[9].empty()) report += (report.empty() ? "" : ", ") + unescaped(a[2]);
    return report.substr(0, 199);
}

void write_settings(int prio) {
    test::write_file(settings_path(), "[Other]\r\nPrioWhitelist=" + std::to_string(1 - prio) +
                                          "\r\n[Veltrapaddresswarden]\r\nPrioWhitelist=" + std::to_string(prio) + "\r\n");
}

std::map<std::string, veltrap::DBRecord> records_of(const std::string& path) {
    std::map<std::string, veltrap::DBRecord> records;
    veltrap::RecordScan scan(path.c_str());
    veltrap::DBRecord r;
    while (scan.next(r)) records.emplace(std::string(r.address, r.addressLength), r);
    return records;
}

class ExplainAgreement : public ::testing::Test {
protected:
    void SetUp() override {
        test::reset_data_folder();
        test::remove_tree(settings_path());
    }

    // Every message of path judged by the plug-in with prio and by explain,
    // which finds the setting in the host's settings file and the ignore list
    // beside the database; and once more from a copy of the database
    // elsewhere, with --ignore and --prio naming them.
    void expect_agreement(const std::string& path, int prio, const std::string& where) {
        const mail::MailInput input = mail::read_mail(path, mail::ReadOptions{});
        write_settings(prio);
        const test::ProcessResult byDefaultRun = run_explain({path});
        const std::vector<Told> byDefault = parse_told(byDefaultRun.output);
        const std::string elsewhere = test::exe_folder() + "elsewhere";
        test::make_folder(elsewhere);
        const std::string copy = elsewhere + "/veltrap.dat";
        test::write_file(copy, test::read_file(db_path()).value_or(""));
        write_settings(1 - prio);  // stored, but overridden
        const test::ProcessResult named =
            run_explain({"--ignore", ignore_path(), "--prio", std::to_string(prio), path}, copy);
        EXPECT_EQ(named.output, byDefaultRun.output) << where;
        ASSERT_EQ(byDefault.size(), input.messages.size()) << where;

        std::vector<Plugin::Verdict> other;
        plugin_.start(1 - prio);
        for (const mail::MailMessage& m : input.messages) {
            const auto fields = mail::parse_header_fields(m.headers);
            other.push_back(plugin_.check(mail::HeaderList(fields).get()));
        }
        plugin_.start(prio);
        for (std::size_t i = 0; i < input.messages.size(); ++i) {
            const mail::MailMessage& m = input.messages[i];
            const Told& t = byDefault[i];
            const std::string at = where + " " + m.source + "\n" + m.headers;
            const auto fields = mail::parse_header_fields(m.headers);
            const mail::HeaderList list(fields);
            const Plugin::Verdict v = plugin_.check(list.get());
            ASSERT_EQ(t.source, m.source) << at;
            EXPECT_EQ(t.verdict, verdict_text(v.spam)) << at;
            EXPECT_EQ(t.otherVerdict, verdict_text(other[i].spam)) << at;
            EXPECT_EQ(t.report, v.report) << at;
            EXPECT_EQ(report_of(t), v.report) << at;
            for (const auto& change : t.changes) expect_change_turns(list.get(), change, v.spam, at);
            expect_ignoring_as_told(list.get(), t, v.spam, at);
        }
    }

    // Each address explain found, not yet ignored, turns the plug-in's verdict
    // once it is a line of the ignore list exactly when explain names that change.
    void expect_ignoring_as_told(const MSGHDR* hdr, const Told& t, bool spam, const std::string& at) {
        std::set<std::string> told, candidates;
        for (const auto& change : t.changes)
            if (change[2] == "ignore") told.insert(change.at(3));
        for (const auto& a : t.addresses)
            if (a.at(9).empty() && !a[2].empty() && unescaped(a[2]) == a[2]) candidates.insert(a[2]);
        const std::optional<std::string> list = test::read_file(ignore_path());
        for (const std::string& address : candidates) {
            test::write_file(ignore_path(), list.value_or("") + "\n" + address + "\n");
            EXPECT_EQ(plugin_.check(hdr).spam != spam, told.count(address) == 1) << at << "ignoring " << address;
        }
        if (list)
            test::write_file(ignore_path(), *list);
        else
            test::remove_tree(ignore_path());
    }

    // The change explain names, made, turns the plug-in's verdict.
    void expect_change_turns(const MSGHDR* hdr, const std::vector<std::string>& change, bool spam,
                             const std::string& at) {
        const std::string db = test::read_file(db_path()).value_or("");
        const std::optional<std::string> list = test::read_file(ignore_path());
        const std::string address = change.at(3);
        if (change[2] == "remove") {
            const test::ProcessResult run =
                test::run_program(test::exe_folder() + kToolName, {"--db", db_path(), "remove", address},
                                  test::exe_folder());
            ASSERT_EQ(run.exitCode, 0) << at << run.errors;
        } else {
            test::write_file(ignore_path(), list.value_or("") + "\n" + address + "\n");
        }
        EXPECT_NE(plugin_.check(hdr).spam, spam) << at << "after the change: " << change[2] << " " << address;
        test::write_file(db_path(), db);
        test::remove_tree(db_path() + ".bak");
        if (list)
            test::write_file(ignore_path(), *list);
        else
            test::remove_tree(ignore_path());
    }

    // What explain --learn says of every message of path is what the plug-in's
    // learning of each, alone, as spam and as not spam, does to the database.
    void expect_learning_agrees(const std::string& path, const std::string& where) {
        const mail::MailInput input = mail::read_mail(path, mail::ReadOptions{});
        const std::vector<Told> told = parse_told(run_explain({"--learn", path}).output);
        const std::string db = test::read_file(db_path()).value_or("");
        const auto before = records_of(db_path());
        plugin_.start(0);
        std::size_t t = 0;
        for (const mail::MailMessage& m : input.messages) {
            const bool any = t < told.size() && told[t].source == m.source;
            const Told none;
            const Told& said = any ? told[t++] : none;
            for (const short verdict : {1, 0}) {
                plugin_.learn(m.headers, verdict);
                const auto after = records_of(db_path());
                std::size_t changed = 0;
                for (const auto& [address, r] : after) {
                    const auto old = before.find(address);
                    if (old == before.end() || old->second.counterGood != r.counterGood ||
                        old->second.counterBad != r.counterBad || old->second.lastGood != r.lastGood ||
                        old->second.lastBad != r.lastBad)
                        ++changed;
                }
                EXPECT_EQ(changed, said.learned.size()) << where << m.source << "\n" << m.headers;
                for (const auto& l : said.learned) {
                    const std::string address = unescaped(l.at(2));
                    const std::size_t column = verdict == 1 ? 9 : 13;
                    ASSERT_EQ(after.count(address), 1u) << where << address;
                    EXPECT_EQ(l[4] == "known", before.count(address) == 1) << where << address;
                    EXPECT_EQ(l.at(column), std::to_string(after.at(address).counterGood)) << where << address;
                    EXPECT_EQ(l.at(column + 1), std::to_string(after.at(address).counterBad)) << where << address;
                }
                test::write_file(db_path(), db);
            }
        }
        EXPECT_EQ(t, told.size()) << where;
    }

    // Starts the plug-in and learns the sample's ham and spam folders.
    void learn_sample(const std::string& samples) {
        plugin_.start(0);
        for (const auto& [folder, verdict] : {std::pair<const char*, short>{"ham", 0}, {"spam", 1}})
            for (const mail::MailMessage& m : mail::read_mail(samples + folder, mail::ReadOptions{}).messages)
                plugin_.learn(m.headers, verdict);
    }

    Plugin plugin_;
};

// The shipped sample: the ham and spam folders learned, then every folder
// explained with both settings, without and with an ignore list.
TEST_F(ExplainAgreement, OnTheShippedSample) {
    const std::string samples = test::exe_folder() + "samples/mail/";
    learn_sample(samples);
    for (const char* list : {"", "lee@friends.example\r\nDANA.SHOP@\r\n"}) {
        if (*list != '\0') test::write_file(ignore_path(), list);
        for (const int prio : {0, 1})
            for (const char* folder : {"ham", "spam", "unseen"})
                expect_agreement(samples + folder, prio, std::string(folder) + " prio " + std::to_string(prio));
    }
    expect_learning_agrees(samples + "unseen", "unseen");
    expect_learning_agrees(samples + "ham", "ham");
}

// The text form, as docs/database-tool.md shows it, and a message read
// from standard input explained exactly as the same message named by its file.
TEST_F(ExplainAgreement, TheTextFormFromAFileAndFromStandardInput) {
    const std::string samples = test::exe_folder() + "samples/mail/";
    learn_sample(samples);
    const std::string spam = samples + "unseen/spam-shop-and-friend.eml";
    const std::string tool = test::exe_folder() + kToolName;
    const test::ProcessResult named = test::run_program(tool, {"--db", db_path(), "explain", spam}, test::exe_folder());
    const test::ProcessResult piped =
        test::run_program_with_input(tool, {"--db", db_path(), "explain", "-"}, test::exe_folder(), spam);
    ASSERT_EQ(named.exitCode, 0) << named.errors;
    ASSERT_EQ(piped.exitCode, 0) << piped.errors;
    std::string text = named.output;  // lines end with CR LF on Windows
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    for (const char* line : {"  verdict: spam with PrioWhitelist 0", "  reported: dana.shop@home.example\n",
                             "      in To\n", "  decided: spam: the bad-only address dana.shop@home.example\n",
                             "  to turn it: veltrap-db remove dana.shop@home.example\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // Only the line naming the message differs.
    auto without_message_line = [](const std::string& printed) {
        std::string out;
        for (const std::string& line : split(printed, '\n'))
            if (line.rfind("message ", 0) != 0) out += line + "\n";
        return out;
    };
    EXPECT_EQ(without_message_line(piped.output), without_message_line(named.output));
}

// A message's file name reaches the terminal as text in both forms: an ESC
// sequence or a C1 control in it is shown as \x1b or \xc2\x9b, as the TSV
// shows it.
TEST_F(ExplainAgreement, AFileNameWithControlBytesIsShownEscaped) {
    test::write_file(db_path(), test::db_header(0));
    const std::string name = test::data_file("mail\x1b[2J\x1b]0;owned\x07\xc2\x9b" "1m.eml");
    try {
        test::write_file(name, "To: someone@example.com\r\nSubject: hi\r\n\r\nbody\r\n");
    } catch (const std::exception&) {
        GTEST_SKIP() << "this system takes no control bytes in file names (Windows refuses them)";
    }
    const std::string shown = test::data_file("mail\\x1b[2J\\x1b]0;owned\\x07\\xc2\\x9b1m.eml");
    const std::string tool = test::exe_folder() + kToolName;
    for (const char* form : {"", "--tsv"}) {
        std::vector<std::string> args = {"--db", db_path(), "explain"};
        if (*form != '\0') args.push_back(form);
        args.push_back(name);
        const test::ProcessResult run = test::run_program(tool, args, test::exe_folder());
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << form << ": " << run.output;
        EXPECT_NE(run.output.find(shown), std::string::npos) << form << ": " << run.output;
    }
}

// Small alphabets, so that addresses share prefixes and suffixes and occur
// inside one another.
class Generator {
public:
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    std::string database() {
        const std::size_t records = pick(30);
        std::string body;
        for (std::size_t i = 0; i < records; ++i) {
            const std::uint32_t good = counter(), bad = counter();
            body += test::db_record(address(), good, bad, 1000 + pick(9), 2000 + pick(9));
        }
        return test::db_header(static_cast<std::uint32_t>(records)) + body;
    }

    std::string ignore_list() {
        std::string list;
        for (int i = pick(5); i > 0; --i) {
            std::string line = address();
            switch (pick(5)) {
                case 0: line = line.substr(0, 1 + pick(line.size())); break;
                case 1:
                    for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                    break;
                case 2: line.clear(); break;
                default: break;
            }
            list += line + (pick(2) == 0 ? "\r\n" : "\n");
        }
        return list;
    }

    // An mbox of a few messages naming the pool's addresses in many ways.
    std::string mbox() {
        static const char* const kNames[] = {"To", "CC", "Cc", "Bcc", "From", "Reply-To", "Subject", "Message-ID"};
        std::string box;
        for (int m = 1 + pick(6); m > 0; --m) {
            box += "From sender@ex.com Mon Jan  1 00:00:00 2024\n";
            for (int h = 1 + pick(5); h > 0; --h) {
                box += std::string(kNames[pick(std::size(kNames))]) + ": " + fragment();
                for (int f = pick(3); f > 0; --f) box += (pick(3) == 0 ? ",\n\t" : ", ") + fragment();
                box += "\n";
            }
            box += "\nbody\n\n";
        }
        return box;
    }

private:
    std::size_t pick(std::size_t n) { return n == 0 ? 0 : rng_() % n; }

    std::string address() {
        static const char* const kLocals[] = {"a", "ab", "b", "a.b", "bo", "a-b", "B", "o'n"};
        static const char* const kDomains[] = {"ex.com", "ex.co", "x.ex.com", "EX.com", "e.x"};
        if (pick(12) == 0) return std::string(100 + pick(20), 'l') + "@ex.com";  // past learning's cut
        return std::string(kLocals[pick(std::size(kLocals))]) + "@" + kDomains[pick(std::size(kDomains))];
    }

    std::uint32_t counter() { return pick(6) == 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(pick(3)); }

    std::string fragment() {
        const std::string a = address();
        switch (pick(7)) {
            case 0: return "<" + a + ">";
            case 1: return "Bob Smith <" + a + ">";
            case 2: return "x" + a;
            case 3: return a + "x";
            case 4: return a.substr(0, a.size() / 2);
            default: return a;
        }
    }

    std::mt19937 rng_;
};

// An ignore line names every address that agrees with it, in any case, as
// far as the shorter of the two goes: one line for either of two bad-only
// addresses, one the beginning of the other, ignores both.
TEST_F(ExplainAgreement, AnIgnoreLineNamesTheAddressesItBegins) {
    const std::string message = test::exe_folder() + "prefix.eml";
    test::write_file(message, "To: x@example.com, X@EXAMPLE.COM.AU\r\nSubject: s\r\n\r\nbody\r\n");
    test::write_file(db_path(), test::db_header(2) + test::db_record("x@example.com", 0, 1, 1000, 2000) +
                                    test::db_record("X@EXAMPLE.COM.AU", 0, 2, 1000, 2000));
    for (const int prio : {0, 1}) {
        const std::vector<Told> told = parse_told(run_explain({"--prio", std::to_string(prio), message}).output);
        ASSERT_EQ(told.size(), 1u);
        std::vector<std::string> ignoring;
        for (const auto& change : told[0].changes)
            if (change[2] == "ignore") ignoring.push_back(change.at(3));
        EXPECT_EQ(ignoring, (std::vector<std::string>{"x@example.com", "X@EXAMPLE.COM.AU"})) << prio;
        expect_agreement(message, prio, "prio " + std::to_string(prio));
    }
}

TEST_F(ExplainAgreement, OnGeneratedMessagesDatabasesAndIgnoreLists) {
    Generator generator(17);
    const std::string mbox = test::exe_folder() + "generated.mbox";
    for (int i = 0; i < 40 && !HasFatalFailure(); ++i) {
        const std::string where = "case " + std::to_string(i);
        test::write_file(db_path(), generator.database());
        const std::string list = generator.ignore_list();
        if (i % 3 == 0)
            test::remove_tree(ignore_path());
        else
            test::write_file(ignore_path(), list);
        test::write_file(mbox, generator.mbox());
        expect_agreement(mbox, i % 2, where);
        if (i % 4 == 0) expect_learning_agrees(mbox, where);
    }
}

}  // namespace
