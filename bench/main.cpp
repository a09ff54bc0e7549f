// veltrap-bench: what a check and a learned address cost, side by side with
// the plain algorithm, with the floor (reading the database once) and with
// what the contract itself makes the call do, on
// databases of 1,000 to 1,000,000 generated addresses. The plug-in runs as
// the host runs it (plugins\veltrap.dll beside this program, loaded with
// LoadLibrary); the plain check is linked in from tests/oracle. Prints one
// Markdown table on standard output and its progress on standard error.
//
//   veltrap-bench [--ham DIR]... [--spam DIR]...   the folders of a corpus to add its row
//   veltrap-bench --hostile                        only the hostile shapes' rows
//   veltrap-bench --peak FILE                      (child) one check and two learns, then
//                                                  the peak working set into FILE
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "address_db/address_db.h"
#include "address_db/db_format.h"
#include "bench_data.h"
#include "hostile_shapes.h"
#include "fieldwise_db.h"
#include "header_check/header_log.h"
#include "mail_reader.h"
#include "measure.h"
#include "host_binding/module_state.h"
#include "platform/platform.h"
#include "platform/process_memory.h"
#include "platform/program_files.h"
#include "plugin_session.h"
#include "process.h"
#include "straightforward_check.h"

namespace {

using bench::Budget;
using bench::measure;
using bench::Timing;

constexpr std::uint32_t kSeed = 20240604;
// Ascending, and indexed by position: kSizes[3] sets how many addresses are generated, kSizes[0]
// how many records the ignore lists draw on. The smallest has to stay above kCcRecord, or the
// typical message would name an address that the smallest database lacks.
const std::size_t kSizes[] = {1000, 10000, 100000, 1000000};
// Each entry pairs with the list at the same index of ignoreLists in run(). 0 means that no ignore
// file exists, and the peak working set rows take entry 2 and print its 1,000 as fixed text.
const std::size_t kIgnoreLines[] = {0, 100, 1000};
// The stored addresses the message names: from the first 1,000 records, so
// that every database holds them.
constexpr std::size_t kFromRecord = 17, kToRecord = 500, kCcRecord = 999;

const Budget kFast{0.5, 5, 2000};
const Budget kPlain{1.0, 1, 10};
const Budget kLearnNew{0.3, 5, 30};  // each run adds a record: few runs

void progress(const std::string& text) {
    std::fprintf(stderr, "bench: %s\n", text.c_str());
    std::fflush(stderr);
}

// ---- the floor: the database file read once, its records walked --------

std::uint32_t walk_database(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return 0;
    std::setvbuf(f, nullptr, _IONBF, 0);
    static unsigned char block[64 * 1024];
    std::uint32_t count = 0, walked = 0;
    // base is the file offset of block[0], next the file offset of the next record's length byte.
    // Both count from the start of the file, so next can run past the block held and be picked up
    // again in a later one.
    std::size_t base = 0, next = 0;
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, f)) > 0; base += got) {
        if (base == 0) {
            // Count and first-record offset are taken from the first block alone; a file shorter
            // than the header leaves the walk at 0 records.
            if (got < veltrap::kDBHeaderSize) break;
            count = veltrap::load_u32(block + veltrap::kRecordCountOffset);
            next = veltrap::load_u16(block + veltrap::kFirstRecordFieldOffset);
        }
        // Only the length byte has to lie in the block, not the whole record. With a record of 20
        // address bytes at offset 65,530, next lands at 65,550 or beyond, the inner loop ends, and
        // the following block resumes at block[next - 65536]. Once count records are walked the
        // outer loop still reads on to the end of the file, since the floor is a full read.
        while (walked < count && next < base + got) {
            next += block[next - base] + veltrap::kRecordFixedSize;
            ++walked;
        }
    }
    std::fclose(f);
    return walked;
}

// ---- the contract floor: what the check's and AddToDB's contract makes a call do

// Calls fn(offset, record) for each whole record of the open database, read
// in 64 KB blocks, until fn returns false or the records end.
template <typename Fn>
void for_each_record(std::FILE* f, Fn fn) {
    // The 512 bytes past 64 KB take the incomplete record carried over from the last read, which
    // is shorter than 255 + kRecordFixedSize bytes. The buffer is static, so one walk at a time,
    // and a record pointer given to fn holds only until fn returns.
    static unsigned char block[64 * 1024 + 512];
    unsigned char header[veltrap::kDBHeaderSize];
    if (std::fread(header, 1, sizeof header, f) != sizeof header) return;
    const std::uint32_t count = veltrap::load_u32(header + veltrap::kRecordCountOffset);
    long offset = veltrap::load_u16(header + veltrap::kFirstRecordFieldOffset);
    if (std::fseek(f, offset, SEEK_SET) != 0) return;
    std::size_t at = 0, held = 0;
    for (std::uint32_t n = 0; n < count; ++n) {
        // The first half of the test guards the second: with nothing held, block[at] is no length
        // byte. The first pass starts with at = held = 0 and so fills the buffer here.
        if (held - at < 1 || held - at < block[at] + veltrap::kRecordFixedSize) {
            std::memmove(block, block + at, held - at);
            held -= at;
            at = 0;
            held += std::fread(block + held, 1, 64 * 1024, f);
            // Still incomplete after a refill means the file has ended: a cut-off last record is
            // not handed to fn.
            if (held < 1 || held < block[0] + veltrap::kRecordFixedSize) return;
        }
        // offset is the record's place in the file, counted separately because the file position
        // is already up to a block ahead. A caller that writes has to seek from offset.
        if (!fn(offset, block + at)) return;
        const std::size_t size = block[at] + veltrap::kRecordFixedSize;
        at += size;
        offset += static_cast<long>(size);
    }
}

void read_whole_file(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return;
    std::setvbuf(f, nullptr, _IONBF, 0);
    static unsigned char block[64 * 1024];
    // A short read is the end of the file, or an error, and ends the loop. When no ignore file
    // exists the open above fails instead, so a check without a list costs the floor only that
    // attempt.
    while (std::fread(block, 1, sizeof block, f) == sizeof block) {
    }
    std::fclose(f);
}

void append_text(const char* path, const std::string& text) {
    std::FILE* f = std::fopen(path, "a");
    if (f == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// The header block that a check appends to the activity log.
std::string header_block(const std::vector<mail::HeaderField>& message) {
    // Only the headers that header_is_logged accepts are kept. If none is, the result stays empty
    // without the closing dashes, and contract_check takes that as nothing to append.
    std::string block;
    for (const auto& field : message)
        if (veltrap::header_is_logged(field.name.c_str(), field.value.c_str()))
            block += field.name + ": " + field.value + "\n";
    return block.empty() ? block : block + "----\n";
}

// A check: the header block appended to the activity log, the database read
// once in 64 KB blocks, and the ignore list read once, since the message
// names a record.
void contract_check(const std::string& db, const std::string& log, const std::string& ignore,
                    const std::string& block) {
    if (!block.empty()) append_text(log.c_str(), block);
    walk_database(db.c_str());
    read_whole_file(ignore.c_str());
}

// A learn with the verdict spam: the learned-address lines appended, then for
// each address its own open of the database, one read of it up to the
// address, and AddToDB's writes: the counter and time in place, or the new
// record and recordCount.
void contract_learn(const std::string& db, const std::string& log, const std::vector<std::string>& addresses) {
    std::string lines;
    for (const auto& a : addresses) lines += "Spam:     " + a + "\n";
    append_text(log.c_str(), lines);
    for (const auto& a : addresses) {
        std::FILE* f = std::fopen(db.c_str(), "r+b");
        if (f == nullptr) return;
        std::setvbuf(f, nullptr, _IONBF, 0);
        // The file offset of the matching record's first counter, past its length byte, the
        // address and one more byte; -1 while no record matches. For a 20-byte address in a record
        // at offset 1,000 it is 1,022, which puts the spam counter at 1,026 and the time rewritten
        // below at 1,034.
        long fields = -1;
        std::uint32_t bad = 0;
        for_each_record(f, [&](long offset, const unsigned char* record) {
            // Bytes are compared as they stand, with no folding of case, and the length byte
            // first, so memcmp runs over equal lengths only. Returning true asks for the next
            // record; false ends the walk.
            if (record[0] != a.size() || std::memcmp(record + 1, a.data(), a.size()) != 0) return true;
            fields = offset + 2 + static_cast<long>(a.size());
            bad = veltrap::load_u32(record + 6 + a.size());
            return false;
        });
        unsigned char bytes[4];
        const auto now = static_cast<std::uint32_t>(std::time(nullptr));
        if (fields >= 0) {
            // An update stream needs a positioning call between a read and a write. The walk has
            // just read, so the first fseek here does that as well as choosing the field; the two
            // fields are not adjacent, hence two writes.
            veltrap::store_u32(bytes, bad + 1);
            std::fseek(f, fields + 4, SEEK_SET);
            std::fwrite(bytes, 1, 4, f);
            veltrap::store_u32(bytes, now);
            std::fseek(f, fields + 12, SEEK_SET);
            std::fwrite(bytes, 1, 4, f);
        } else {
            // Not found: the header's count goes up by one and the record follows at the end of
            // the file, with 0 non-spam, 1 spam and both times now. The second seek is needed
            // because reading the count moved the position 4 bytes past it.
            std::fseek(f, veltrap::kRecordCountOffset, SEEK_SET);
            if (std::fread(bytes, 1, 4, f) == 4) {
                veltrap::store_u32(bytes, veltrap::load_u32(bytes) + 1);
                std::fseek(f, veltrap::kRecordCountOffset, SEEK_SET);
                std::fwrite(bytes, 1, 4, f);
                unsigned char record[veltrap::kMaxRecordSize];
                const std::size_t size =
                    veltrap::encode_record(record, a.data(), static_cast<std::uint8_t>(a.size()), 0, 1, now, now);
                std::fseek(f, 0, SEEK_END);
                std::fwrite(record, 1, size, f);
            }
        }
        // Closing inside the loop puts this address's changes in the file before the next open, so
        // an address listed twice is appended once and then counted up.
        std::fclose(f);
    }
}

// ---- the plain check, in this process on the same files ------------------

std::int32_t VELTRAP_CDECL ignore_report(SERVICEMSG*) { return 0; }

void point_oracle_at_data_folder() {
    // The plain check takes its file names and settings from these module globals, so they have to
    // be set before its first call. Database and ignore list are the plug-in's own files; only the
    // log differs, which keeps the plain check's text out of the plug-in's log.
    veltrap::compose_data_path(veltrap::strDBFile, veltrap::names::kDatabaseFile);
    veltrap::compose_data_path(veltrap::strIgnoreFile, veltrap::names::kIgnoreFile);
    veltrap::compose_data_path(veltrap::strLogFile, "plain_check_log.txt");
    veltrap::prio_whitelist = 0;
    veltrap::SendService = ignore_report;
}

// ---- checks in several threads at once -------------------------------------

// The median time of one check while threads threads check at the same time,
// each runs times, through the plug-in's own entry point.
double concurrent_check_seconds(const spamcheckplugininfo* info, const MSGHDR* hdr, int threads, int runs) {
    // One vector for each thread, all made before any thread starts: a thread appends to its own
    // alone, so no lock enters the timings.
    std::vector<std::vector<double>> times(static_cast<std::size_t>(threads));
    std::atomic<int> ready{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        // t is copied because the loop goes on changing it while earlier threads run; the rest is
        // shared by reference and outlives them, as they are joined below.
        pool.emplace_back([&, t] {
            ++ready;
            while (ready.load() < threads) std::this_thread::yield();  // all start together
            for (int r = 0; r < runs; ++r) {
                double score = 0.0;
                const double t0 = bench::now_seconds();
                info->isSpamHdr(1, hdr, &score);
                times[static_cast<std::size_t>(t)].push_back(bench::now_seconds() - t0);
            }
        });
    }
    for (auto& thread : pool) thread.join();
    std::vector<double> all;
    for (const auto& each : times) all.insert(all.end(), each.begin(), each.end());
    // Single checks of all threads are pooled: 4 threads of 40 runs give 160 times, of which the
    // one at index 80 counts. With no runs there would be no element to return, so threads and
    // runs must be at least 1.
    std::sort(all.begin(), all.end());
    return all[all.size() / 2];
}

// ---- the table ------------------------------------------------------------

struct Row {
    // Cells are finished text, and an empty one means that the column does not apply to the row.
    // The rows are built by position, so the order here, in print_table and in each push_back has
    // to change together.
    std::string measure, records, ignore, plugin, plain, floor, contract, pluginVsContract, pluginVsFloor, plainVsPlugin;
};

std::string fixed(double v, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

std::string grouped(std::size_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where a multiple of three digits is left: 1234567 has 6 left at i = 1 and 3
        // left at i = 4, giving 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string duration(double seconds) {
    // The limits lie half a printed unit below the round figure, so that rounding cannot yield
    // 1000 of the smaller unit: 0.9996 s prints as 1.00 s, not 1000 ms. Milliseconds lose their
    // decimals from 99.95 up, so 0.25 s prints as 250 ms.
    if (seconds >= 0.9995) return fixed(seconds, 2) + " s";
    if (seconds >= 0.0009995) return fixed(seconds * 1e3, seconds >= 0.09995 ? 0 : 2) + " ms";
    return fixed(seconds * 1e6, 0) + " µs";
}

std::string ratio(double a, double b) { return fixed(a / b, a / b >= 100 ? 0 : 2) + "x"; }

// Prints a Markdown table; the first `left` columns aligned left, the rest right.
void print_cells(const std::vector<std::string>& heads, const std::vector<std::vector<std::string>>& cells,
                 std::size_t left) {
    std::vector<std::size_t> width(heads.size());
    auto chars = [](const std::string& s) {  // UTF-8 characters, for "µ"
        std::size_t n = 0;
        // Counts the bytes that do not continue a character (10xxxxxx in binary): "µ" takes two
        // bytes but one column, and padding by bytes would leave its cell one short.
        for (unsigned char c : s) n += (c & 0xC0) != 0x80;
        return n;
    };
    for (std::size_t c = 0; c < heads.size(); ++c) {
        width[c] = chars(heads[c]);
        for (const auto& row : cells) width[c] = std::max(width[c], chars(row[c]));
    }
    auto line = [&](const std::vector<std::string>& row) {
        std::string out = "|";
        for (std::size_t c = 0; c < row.size(); ++c) {
            const std::string pad(width[c] - chars(row[c]), ' ');
            out += " " + (c < left ? row[c] + pad : pad + row[c]) + " |";
        }
        std::printf("%s\n", out.c_str());
    };
    line(heads);
    std::string rule = "|";
    for (std::size_t c = 0; c < heads.size(); ++c) rule += std::string(width[c] + 1, '-') + (c < left ? "-|" : ":|");
    std::printf("%s\n", rule.c_str());
    for (const auto& row : cells) line(row);
}

void print_table(const std::vector<Row>& rows) {
    const std::vector<std::string> heads = {"measure",         "records",         "ignore lines",
                                            "plug-in",         "plain algorithm", "read floor",
                                            "contract floor",  "plug-in / contract", "plug-in / read floor",
                                            "plain / plug-in"};
    std::vector<std::vector<std::string>> cells;
    for (const Row& r : rows)
        cells.push_back({r.measure, r.records, r.ignore, r.plugin, r.plain, r.floor, r.contract, r.pluginVsContract,
                         r.pluginVsFloor, r.plainVsPlugin});
    print_cells(heads, cells, 3);
}

// ---- files ----------------------------------------------------------------

std::string g_folder;  // this program's folder
bool g_hostileOnly = false;  // --hostile: only the hostile shapes and their learning
std::string data_file(const char* name) { return veltrap::names::plugins_folder(g_folder) + name; }
std::string stock_database(std::size_t records) { return g_folder + "bench_data\\db_" + std::to_string(records) + ".dat"; }

// Learning changes the live file, so a measurement that must start from a known state copies the
// stock file again; records has to be one of kSizes, the only sizes written.
bool use_database(std::size_t records) {
    return veltrap::copy_file(stock_database(records), data_file(veltrap::names::kDatabaseFile));
}

void use_ignore_list(const std::string* text) {
    // The old list goes first, so a null text leaves no file at all. Otherwise binary mode keeps
    // the CR LF ends as they were built.
    const std::string path = data_file(veltrap::names::kIgnoreFile);
    veltrap::remove_file(path);
    if (text == nullptr) return;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text->data(), 1, text->size(), f);
    std::fclose(f);
}

void forget_logs() {
    veltrap::remove_file(data_file(veltrap::names::kLogFile));
    veltrap::remove_file(data_file(veltrap::names::kAddressLogFile));
    veltrap::remove_file(data_file("plain_check_log.txt"));
}

std::size_t file_size(const std::string& path) { return static_cast<std::size_t>(veltrap::file_size(path)); }

// ---- peak working set, measured in a child process of its own ------------

int peak_child(const std::string& outFile, const std::vector<bench::StoredAddress>& named) {
    // A process's peak never falls again, and run() holds a million addresses, so the figure is
    // taken in a process that generates only the 1,000 it needs.
    host::PluginSession session(g_folder);
    std::string error;
    if (!session.load(error) || !session.start(error)) return 1;
    const auto message = bench::typical_message(named[0].address, named[1].address, named[2].address);
    for (int i = 0; i < 3; ++i) session.check(static_cast<std::uint32_t>(i), message);
    // One address that the database holds and one that it does not, so the peak covers both ways a
    // learn can end: counters updated, or a record appended.
    session.learn(bench::learning_block(named[1].address), true);
    session.learn(bench::learning_block("peak-new-address@bench-new.invalid"), true);
    const std::size_t peak = veltrap::own_peak_working_set();
    if (peak == 0) return 1;
    std::FILE* f = std::fopen(outFile.c_str(), "w");
    if (f == nullptr) return 1;
    std::fprintf(f, "%lu\n", static_cast<unsigned long>(peak));
    std::fclose(f);
    return 0;
}

// The peak working set of a child that checks and learns on this database; 0 when it failed.
std::size_t peak_working_set(std::size_t records) {
    if (!use_database(records)) return 0;
    const std::string out = g_folder + "bench_data\\peak.txt";
    veltrap::remove_file(out);
    char exe[veltrap::kMaxPath];
    // This program starts itself: main() sees --peak with a file name and goes to peak_child. The
    // child works on the live database just copied and on whatever ignore list the caller has set.
    if (!veltrap::host_executable_path(exe, sizeof exe) || test::run_program(exe, {"--peak", out}, g_folder).exitCode != 0)
        return 0;
    unsigned long bytes = 0;
    if (std::FILE* f = std::fopen(out.c_str(), "r")) {
        if (std::fscanf(f, "%lu", &bytes) != 1) bytes = 0;
        std::fclose(f);
    }
    return bytes;
}

std::string megabytes(double bytes) { return fixed(bytes / (1024.0 * 1024.0), 1) + " MB"; }

// ---- the corpus: learn every message, then check every message -------------

struct Corpus {
    std::vector<std::string> ham, spam;
};

void corpus_rows(host::PluginSession& session, const Corpus& corpus, std::vector<Row>& rows) {
    // Pointers into inputs, collected only after the last folder is read: inputs must neither grow
    // nor go away while they are in use.
    std::vector<std::pair<const mail::MailMessage*, bool>> messages;
    std::vector<mail::MailInput> inputs;
    mail::ReadOptions options;
    options.extensions = {".txt", ".eml"};
    for (const auto& dir : corpus.ham) inputs.push_back(mail::read_mail(dir, options));
    const std::size_t hamInputs = inputs.size();
    for (const auto& dir : corpus.spam) inputs.push_back(mail::read_mail(dir, options));
    for (std::size_t i = 0; i < inputs.size(); ++i)
        for (const auto& m : inputs[i].messages) messages.emplace_back(&m, i >= hamInputs);
    if (messages.empty()) return;
    std::vector<std::vector<mail::HeaderField>> fields;
    // Parsed ahead of time and in the order of messages, so that the timed check loop does no
    // parsing and fields[i] belongs to messages[i].
    for (const auto& m : messages) fields.push_back(mail::parse_header_fields(m.first->headers));

    // A fresh, empty database.
    {
        unsigned char header[veltrap::kDBHeaderSize];
        veltrap::encode_db_header(header, 0);
        std::FILE* f = std::fopen(data_file(veltrap::names::kDatabaseFile).c_str(), "wb");
        std::fwrite(header, 1, sizeof header, f);
        std::fclose(f);
    }
    use_ignore_list(nullptr);
    forget_logs();
    progress("corpus: learning " + grouped(messages.size()) + " messages");
    double t0 = bench::now_seconds();
    // The database starts empty and grows as this runs, so the rate is an average over all its
    // sizes up to the final one.
    for (const auto& m : messages) session.learn(m.first->headers, m.second);
    const double learnSeconds = bench::now_seconds() - t0;
    const std::uint32_t records = walk_database(data_file(veltrap::names::kDatabaseFile).c_str());

    progress("corpus: checking " + grouped(messages.size()) + " messages");
    std::size_t spamJudged = 0;
    t0 = bench::now_seconds();
    for (std::size_t i = 0; i < messages.size(); ++i)
        spamJudged += session.check(static_cast<std::uint32_t>(i), fields[i]).spam ? 1 : 0;
    const double checkSeconds = bench::now_seconds() - t0;

    // The plain check on a sample: on the whole corpus it would take too long.
    const std::size_t sample = std::min<std::size_t>(messages.size(), 100);
    progress("corpus: plain check of a sample of " + grouped(sample));
    double plainSeconds = 0.0;
    for (std::size_t i = 0; i < sample; ++i) {
        // Spreads the sample over the list, which has the ham first and then the spam: of 250
        // messages it takes 0, 2, 5, 7 and so on up to 247.
        const std::size_t pickIndex = i * messages.size() / sample;
        const mail::HeaderList list(fields[pickIndex]);
        double score = 0.0;
        t0 = bench::now_seconds();
        oracle::isSpamHdr_straightforward(static_cast<std::uint32_t>(i), list.get(), &score);
        plainSeconds += bench::now_seconds() - t0;
    }

    const double n = static_cast<double>(messages.size());
    // Rates, not times: plug-in over plain messages a second equals plain over plug-in seconds a
    // message, which is what the last column shows in the other rows.
    const double pluginCheckRate = n / checkSeconds;
    const double plainCheckRate = static_cast<double>(sample) / plainSeconds;
    rows.push_back({"corpus: learn all " + grouped(messages.size()) + " messages", "0 to " + grouped(records), "0",
                    fixed(n / learnSeconds, 0) + " msg/s", "", "", "", "", "", ""});
    rows.push_back({"corpus: then check all " + grouped(messages.size()), grouped(records), "0",
                    fixed(pluginCheckRate, 0) + " msg/s",
                    fixed(plainCheckRate, 1) + " msg/s (" + std::to_string(sample) + " of them)", "", "", "", "",
                    ratio(pluginCheckRate, plainCheckRate)});
    progress("corpus: " + grouped(spamJudged) + " of " + grouped(messages.size()) + " judged spam");
}

// ---- hostile shapes: the check against a database holding what it names ----

constexpr std::size_t kHostileBase = 100000;

// The median of runs of fn, each run after prepare, which is not timed.
template <typename Prepare, typename Fn>
double median_after(int runs, Prepare prepare, Fn fn) {
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        // Restores the state that fn changes, ahead of the clock. With 3 runs the sorted time at
        // index 1 is returned; runs must be at least 1.
        prepare();
        const double t0 = bench::now_seconds();
        fn();
        times.push_back(bench::now_seconds() - t0);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::string raw_block(const std::vector<mail::HeaderField>& message) {
    std::string block;
    // Unlike header_block this keeps every header and ends lines in CR LF with an empty line last,
    // the raw form in which learn is given a message.
    for (const auto& field : message) block += field.name + ": " + field.value + "\r\n";
    return block + "\r\n";
}

// One row of the hostile table: the shape's message checked against a
// database of the first `base` generated records and the shape's addresses,
// against an empty database, and the typical message against the full one,
// in turns, with the ignore list given (or none).
std::vector<std::string> hostile_row(host::PluginSession& session, const bench::HostileShape& shape,
                                     const std::vector<bench::StoredAddress>& generated, std::size_t base,
                                     const std::vector<mail::HeaderField>& typical, std::size_t ignoreLines,
                                     double* fullSeconds = nullptr) {
    const std::string full = g_folder + "bench_data\\hostile.dat", empty = g_folder + "bench_data\\empty.dat";
    const std::string db = data_file(veltrap::names::kDatabaseFile);
    // base may not exceed the generated list. The shape's own addresses go behind the base
    // records, so a search meets them only after passing all of those.
    std::vector<bench::StoredAddress> records(generated.begin(), generated.begin() + static_cast<long>(base));
    records.insert(records.end(), shape.stored.begin(), shape.stored.end());
    bench::write_database(full, records, records.size());
    bench::write_database(empty, records, 0);
    const std::string list = bench::hostile_ignore_list(shape, ignoreLines);
    use_ignore_list(ignoreLines > 0 ? &list : nullptr);
    progress("hostile: " + shape.name + (ignoreLines > 0 ? ", " + grouped(ignoreLines) + " ignore lines" : ""));
    constexpr int kRuns = 5;
    std::vector<double> t[3];
    for (int r = 0; r < kRuns; ++r) {
        // Order of the timings: shape on full, shape on empty, typical message on full. Going
        // round all three in each run spreads any change in the machine's speed over them alike.
        const std::string* files[3] = {&full, &empty, &full};
        for (int k = 0; k < 3; ++k) {
            veltrap::copy_file(*files[k], db);
            forget_logs();
            const double t0 = bench::now_seconds();
            session.check(1, k < 2 ? shape.message : typical);
            t[k].push_back(bench::now_seconds() - t0);
        }
    }
    double m[3];
    for (int k = 0; k < 3; ++k) {
        std::sort(t[k].begin(), t[k].end());
        m[k] = t[k][t[k].size() / 2];
    }
    if (fullSeconds != nullptr) *fullSeconds = m[0];
    std::size_t bytes = 0;
    for (const auto& f : shape.message) bytes += f.name.size() + 2 + f.value.size() + 2;
    // The last ratio compares the check with the sum of reading the message alone and walking the
    // database alone. Work that grows with message plus records stays near 1; work that grows with
    // their product goes far above it.
    return {shape.name, grouped(bytes / 1024) + " KB", grouped(base) + " + " + grouped(shape.stored.size()),
            ignoreLines > 0 ? grouped(ignoreLines) : "0", duration(m[0]), duration(m[1]), duration(m[2]),
            ratio(m[0], m[1] + m[2])};
}

// The hostile table's cells, and the rows of learning the shapes into rows.
void print_hostile_table(const std::vector<std::vector<std::string>>& cells) {
    std::printf("\nHostile shapes: each message checked against a database of %s generated records and the\n"
                "addresses of the shape, against an empty database, and the typical message against the full\n"
                "database, in turns (medians of 5).\n\n",
                grouped(kHostileBase).c_str());
    print_cells({"shape", "message", "records", "ignore lines", "check", "empty database",
                 "typical message, full database", "check / (empty + typical)"},
                cells, 4);
}

void hostile_rows(host::PluginSession& session, const std::vector<bench::StoredAddress>& generated,
                  const std::vector<mail::HeaderField>& typical, std::vector<Row>& rows,
                  std::vector<std::vector<std::string>>& cells) {
    constexpr std::size_t kBase = kHostileBase;
    const bench::HostileShape shared = bench::shared_prefix_shape(30000);
    double sharedCheck = 0.0;
    cells.push_back(hostile_row(session, shared, generated, kBase, typical, 0, &sharedCheck));
    for (const bench::HostileShape& shape :
         {bench::repeated_shape(30000), bench::suffix_chain_shape(150), bench::at_signs_shape(1 << 20),
          bench::near_miss_shape(1 << 20)})
        cells.push_back(hostile_row(session, shape, generated, kBase, typical, 0));
    // Half of each list names stored addresses until every other one of the 30,000 is used: 500,
    // 4,000 and 4,500 lines for the first three, and 15,000 of the 100,000 in the last.
    for (std::size_t lines : {1000, 8000, 9000, 100000})
        cells.push_back(hostile_row(session, shared, generated, kBase, typical, lines));
    use_ignore_list(nullptr);

    // Learning the shared-prefix message into the database that holds it.
    const std::string full = g_folder + "bench_data\\hostile.dat";
    const std::string db = data_file(veltrap::names::kDatabaseFile);
    {
        std::vector<bench::StoredAddress> records(generated.begin(), generated.begin() + kBase);
        records.insert(records.end(), shared.stored.begin(), shared.stored.end());
        bench::write_database(full, records, records.size());
    }
    progress("hostile: learning " + shared.name);
    const std::string sharedBlock = raw_block(shared.message);
    const double learn = median_after(
        3, [&] { veltrap::copy_file(full, db), forget_logs(); }, [&] { session.learn(sharedBlock, true); });
    rows.push_back({"learn " + shared.name, grouped(kBase) + " + " + grouped(shared.stored.size()), "",
                    duration(learn), "", "", "", "", "", ""});
    rows.push_back({"check that message (" + ratio(sharedCheck, learn) + " of learning it)",
                    grouped(kBase) + " + " + grouped(shared.stored.size()), "0", duration(sharedCheck), "", "", "",
                    "", "", ""});

    // Learning 30,000 new addresses into a million records: one walk and the appends.
    {
        constexpr std::size_t kNew = 30000;
        std::string to;
        for (std::size_t i = 0; i < kNew; ++i)
            to += (i > 0 ? ", " : "") + std::string("fresh") + std::to_string(100000 + i) + "@new-learn" +
                  std::to_string(i % 1000) + ".invalid";
        const std::string block = "From: someone@example.invalid\r\nTo: " + to + "\r\n\r\n";
        progress("learn " + grouped(kNew) + " new addresses: " + grouped(kSizes[3]) + " records");
        // The stock file is copied before each run: after one learn the 30,000 would be stored,
        // and the next run would update records instead of appending them.
        const double t = median_after(
            3, [&] { use_database(kSizes[3]), forget_logs(); }, [&] { session.learn(block, true); });
        // Again a fresh copy, so that the floor walks 1,000,000 records and not the 30,000
        // appended ones as well.
        use_database(kSizes[3]);
        const double floor = median_after(3, [] {}, [&] { walk_database(db.c_str()); });
        rows.push_back({"learn a message of " + grouped(kNew) + " new addresses", grouped(kSizes[3]), "",
                        duration(t), "", duration(floor), "", "", ratio(t, floor), ""});
    }

}

// ---- the whole run ----------------------------------------------------------

int run(const Corpus& corpus) {
    veltrap::make_folder(g_folder + veltrap::names::kPluginsFolder);
    veltrap::make_folder(g_folder + "bench_data");

    progress("generating " + grouped(kSizes[3]) + " addresses (seed " + std::to_string(kSeed) + ")");
    // Generated once at the largest size; each smaller database is a prefix of this list. from, to
    // and cc below refer into it, so it must stay unchanged until the run ends.
    const std::vector<bench::StoredAddress> addresses = bench::generate_addresses(kSizes[3], kSeed);
    for (std::size_t size : kSizes)
        if (!bench::write_database(stock_database(size), addresses, size)) {
            progress("cannot write " + stock_database(size));
            return 1;
        }
    const std::string& from = addresses[kFromRecord].address;
    const std::string& to = addresses[kToRecord].address;
    const std::string& cc = addresses[kCcRecord].address;
    const auto message = bench::typical_message(from, to, cc);
    std::size_t messageBytes = 0;
    for (const auto& f : message) messageBytes += f.name.size() + 2 + f.value.size() + 2;
    std::vector<std::string> ignoreLists;
    // The three addresses that the message names are kept off each list, so that none is ignored
    // and the expected verdict stays spam. Lists are drawn from the first 1,000 records, which
    // each stock database holds.
    for (std::size_t lines : kIgnoreLines)
        ignoreLists.push_back(bench::ignore_list_text(addresses, kSizes[0], lines, {from, to, cc}, kSeed + 1));

    host::PluginSession session(g_folder);
    std::string error;
    // Put in place before the plug-in is loaded and started. The || below then stops at the first
    // failure, so start() runs only after a successful load, and error holds the text to print.
    use_database(kSizes[0]);
    if (!session.load(error) || !session.start(error)) {
        progress(error);
        return 1;
    }
    point_oracle_at_data_folder();
    const mail::HeaderList oracleMessage(message);

    std::vector<Row> rows;
    if (g_hostileOnly) {
        std::vector<std::vector<std::string>> hostile;
        hostile_rows(session, addresses, message, rows, hostile);
        print_table(rows);
        print_hostile_table(hostile);
        session.stop();
        return 0;
    }
    const std::string db = data_file(veltrap::names::kDatabaseFile);
    const std::string contractLog = data_file("contract_log.txt");
    const std::string ignorePath = data_file(veltrap::names::kIgnoreFile);
    const std::string messageBlock = header_block(message);
    const std::function<void()> floorRun = [&] { walk_database(db.c_str()); };
    for (std::size_t size : kSizes) {
        use_database(size);
        for (std::size_t l = 0; l < std::size(kIgnoreLines); ++l) {
            progress("check: " + grouped(size) + " records, " + grouped(kIgnoreLines[l]) + " ignore lines");
            use_ignore_list(kIgnoreLines[l] > 0 ? &ignoreLists[l] : nullptr);
            forget_logs();
            bool spam = false;
            // The results come in the order of the functions: t[0] the plug-in, t[1] the read
            // floor, t[2] the contract floor. The learning loops below keep this order.
            const auto t = bench::measure_in_turns(
                kFast, std::vector<std::function<void()>>{
                           [&] { spam = session.check(1, message).spam; }, floorRun,
                           [&] { contract_check(db, contractLog, ignorePath, messageBlock); }});
            double score = 0.0;
            const Timing plain = measure(kPlain, [&] { oracle::isSpamHdr_straightforward(1, oracleMessage.get(), &score); });
            // Both checks must agree that the message is spam, judged by their last run. A
            // mismatch is reported on standard error and the run goes on.
            if (!spam || score != 1.0) progress("unexpected verdict: not spam");
            rows.push_back({"check one message", grouped(size), grouped(kIgnoreLines[l]), duration(t[0].seconds),
                            duration(plain.seconds) + (plain.runs < 3 ? " (" + std::to_string(plain.runs) + " run" + (plain.runs > 1 ? "s" : "") + ")" : ""),
                            duration(t[1].seconds), duration(t[2].seconds), ratio(t[0].seconds, t[2].seconds),
                            ratio(t[0].seconds, t[1].seconds), ratio(plain.seconds, t[0].seconds)});
        }
    }

    // Learning: the plug-in through SVC_LEARN (scanner, learned-address log
    // and AddToDB), the field-by-field AddToDB called directly.
    double learnAtSmallest = 0.0;
    // Kind 0 learns the last record, so the search goes through the whole file and then updates in
    // place; kind 1 learns addresses that the file lacks, so it searches as far and then appends.
    for (int kind = 0; kind < 2; ++kind) {
        for (std::size_t size : kSizes) {
            const std::string last = addresses[size - 1].address;
            progress(std::string("learn ") + (kind == 0 ? "the last record" : "a new address") + ": " + grouped(size));
            int fresh = 0;
            // For kind 1 each call returns an address not yet used at this size, such as
            // p-0@bench-new.invalid and then c-1@bench-new.invalid, from one counter. A repeated
            // one would be found and updated instead of appended.
            auto address = [&](const char* who) {
                return kind == 0 ? last : std::string(who) + "-" + std::to_string(fresh++) + "@bench-new.invalid";
            };
            use_database(size);
            forget_logs();
            const Budget budget = kind == 0 ? kFast : kLearnNew;
            const auto t = bench::measure_in_turns(
                budget, std::vector<std::function<void()>>{
                            [&] { session.learn(bench::learning_block(address("p")), true); }, floorRun,
                            [&] { contract_learn(db, contractLog, {address("c")}); }});
            // Kept for the writer lock's row, which divides by it; that row therefore has to come
            // after this loop.
            if (kind == 0 && size == kSizes[0]) learnAtSmallest = t[0].seconds;
            // The timings above may have appended records, so the plain method starts from a fresh
            // copy of the same size.
            use_database(size);
            const Timing plain = measure(kind == 0 ? kPlain : Budget{1.0, 1, 10}, [&] {
                const std::string a = address("f");
                oracle::add_to_db_fieldwise(db.c_str(), a.data(), a.size(), 1, 1717000000);
            });
            rows.push_back({kind == 0 ? "learn the last stored address" : "learn a new address", grouped(size), "",
                            duration(t[0].seconds), duration(plain.seconds), duration(t[1].seconds),
                            duration(t[2].seconds), ratio(t[0].seconds, t[2].seconds),
                            ratio(t[0].seconds, t[1].seconds), ratio(plain.seconds, t[0].seconds)});
        }
    }

    // Learning a message that names three stored addresses: one read of the
    // database for all three; plain: three field-by-field AddToDB calls.
    for (std::size_t size : {kSizes[2], kSizes[3]}) {
        progress("learn a message of three stored addresses: " + grouped(size));
        // The last three records, so each search goes nearly to the end of the file. The contract
        // floor opens and reads it three times here, once for each address, so the plug-in's ratio
        // to it can fall below 1.
        const std::string a = addresses[size - 1].address, b = addresses[size - 2].address,
                          c = addresses[size - 3].address;
        const std::string block = "To: " + a + ", " + b + "\r\nCc: " + c + "\r\n\r\n";
        use_database(size);
        forget_logs();
        const auto t = bench::measure_in_turns(
            kFast, std::vector<std::function<void()>>{[&] { session.learn(block, true); }, floorRun,
                                                      [&] { contract_learn(db, contractLog, {a, b, c}); }});
        // No fresh copy is needed: all three addresses are stored, so the turns before changed
        // counters and times but not the number of records.
        const Timing plain = measure(kPlain, [&] {
            for (const std::string* one : {&a, &b, &c})
                oracle::add_to_db_fieldwise(db.c_str(), one->data(), one->size(), 1, 1717000000);
        });
        rows.push_back({"learn a message of 3 stored addresses", grouped(size), "", duration(t[0].seconds),
                        duration(plain.seconds), duration(t[1].seconds), duration(t[2].seconds),
                        ratio(t[0].seconds, t[2].seconds), ratio(t[0].seconds, t[1].seconds),
                        ratio(plain.seconds, t[0].seconds)});
    }

    // The database's writer lock alone, as every learn takes it: opened,
    // waited for, let go and closed.
    {
        use_database(kSizes[0]);
        const Timing lock = measure(kFast, [&] { const veltrap::WriterLock held(db.c_str()); });
        rows.push_back({"writer lock taken and let go (" + fixed(100.0 * lock.seconds / learnAtSmallest, 0) +
                            " % of a learn at 1,000)",
                        grouped(kSizes[0]), "", duration(lock.seconds), "", "", "", "", "", ""});
    }

    // One message whose To header names 30,000 stored addresses: learned,
    // then checked against the database that holds them.
    {
        // Has to stay within kSizes[2], so that every address named is stored and learning adds no
        // record between the checks.
        constexpr std::size_t kHugeCount = 30000;
        progress("a message of " + grouped(kHugeCount) + " addresses: " + grouped(kSizes[2]) + " records");
        std::string hugeTo;
        for (std::size_t i = 0; i < kHugeCount; ++i) hugeTo += (i > 0 ? ", " : "") + addresses[i].address;
        const std::string block = "To: " + hugeTo + "\r\n\r\n";
        const std::vector<mail::HeaderField> huge = {{"From", "someone@example.invalid"}, {"To", hugeTo}};
        use_database(kSizes[2]);
        use_ignore_list(nullptr);
        forget_logs();
        const auto t = bench::measure_in_turns(
            Budget{2.0, 3, 10}, std::vector<std::function<void()>>{[&] { session.learn(block, true); },
                                                                   [&] { session.check(1, huge); }});
        rows.push_back({"learn a message of " + grouped(kHugeCount) + " addresses (" +
                            grouped(hugeTo.size() / 1024) + " KB To header)",
                        grouped(kSizes[2]), "", duration(t[0].seconds), "", "", "", "", "", ""});
        rows.push_back({"check that message (" + ratio(t[1].seconds, t[0].seconds) + " of learning it)",
                        grouped(kSizes[2]), "0", duration(t[1].seconds), "", "", "", "", "", ""});
    }

    // Checks from four threads at once, against one check alone, in turns.
    {
        // Must be one of kSizes: use_database copies a stock file, and only those sizes have one.
        constexpr std::size_t kConcurrentSize = 100000;
        constexpr int kThreads = 4;
        progress("check in " + std::to_string(kThreads) + " threads at once: " + grouped(kConcurrentSize));
        use_database(kConcurrentSize);
        use_ignore_list(nullptr);
        forget_logs();
        // The session's report handler is not for other threads: the plug-in
        // reports to a silent one from here on (the session only stops after).
        const veltrap::PluginLibrary& plugin = session.library();
        plugin.hand_over(&ignore_report);
        std::vector<double> alone, together;
        for (int round = 0; round < 5; ++round) {
            alone.push_back(concurrent_check_seconds(plugin.info(), oracleMessage.get(), 1, 40));
            together.push_back(concurrent_check_seconds(plugin.info(), oracleMessage.get(), kThreads, 40));
        }
        std::sort(alone.begin(), alone.end());
        std::sort(together.begin(), together.end());
        // The median of five medians, each over 40 or 160 checks. A ratio of 1.00x means that a
        // check takes no longer beside three others.
        const double one = alone[alone.size() / 2], each = together[together.size() / 2];
        rows.push_back({"check one message alone", grouped(kConcurrentSize), "0", duration(one), "", "", "", "", "", ""});
        rows.push_back({"check, 4 threads at once (each: " + ratio(each, one) + " of alone)",
                        grouped(kConcurrentSize), "0", duration(each), "", "", "", "", "", ""});
    }

    progress("peak working set");
    use_ignore_list(&ignoreLists[2]);
    const std::size_t peakSmall = peak_working_set(kSizes[0]);
    const std::size_t peakLarge = peak_working_set(kSizes[3]);
    rows.push_back({"peak working set (check, learn)", grouped(kSizes[0]), "1,000", megabytes(peakSmall), "", "", "", "", "", ""});
    // The sizes are unsigned, so the smaller is taken from the larger and the sign is written
    // apart: 5,000,000 and 5,102,400 bytes give +100 KB.
    rows.push_back({"peak working set (check, learn)", grouped(kSizes[3]), "1,000",
                    megabytes(peakLarge) + " (" + (peakLarge >= peakSmall ? "+" : "-") +
                        fixed((peakLarge >= peakSmall ? peakLarge - peakSmall : peakSmall - peakLarge) / 1024.0, 0) +
                        " KB)",
                    "", "", "", "", "", ""});

    if (!corpus.ham.empty() || !corpus.spam.empty()) corpus_rows(session, corpus, rows);
    std::vector<std::vector<std::string>> hostile;
    hostile_rows(session, addresses, message, rows, hostile);

    std::printf("Message: %zu headers, %s bytes, naming 3 stored addresses (records %zu, %zu, %zu). "
                "Database files: %s bytes at 1,000 records, %s bytes at 1,000,000.\n\n",
                message.size(), grouped(messageBytes).c_str(), kFromRecord + 1, kToRecord + 1, kCcRecord + 1,
                grouped(file_size(stock_database(kSizes[0]))).c_str(),
                grouped(file_size(stock_database(kSizes[3]))).c_str());
    print_table(rows);
    print_hostile_table(hostile);
    // The counts in these notes are fixed text: the 30,000 addresses, the 4 threads, the block of
    // 64 KB and the three checks and two learns of peak_child have to be changed here along with
    // the code.
    std::printf(
        "\nplug-in: veltrap.dll loaded with LoadLibrary, called as the host calls it; a check includes its\n"
        "  header block in the activity log and its report. plain algorithm: the straightforward check kept\n"
        "  as the tests' reference (tests/oracle), linked into this program, on the same files; where it\n"
        "  takes seconds it runs a bounded number of times, shown in brackets. read floor: the database file\n"
        "  read once in 64 KB blocks and its records walked, nothing matched. contract floor: what the\n"
        "  contract itself makes the call do, with C streams: for a check, the header block appended to\n"
        "  the activity log, the database read once in 64 KB blocks, the ignore list read once (the\n"
        "  message names a record); for a learn, the learned-address lines appended, then for each\n"
        "  address its own open of the database, one read of it up to the address and AddToDB's writes.\n"
        "  Plug-in, read floor and contract floor are measured in turns, in one run.\n"
        "learning: the plug-in through SVC_LEARN (scanner, learned-address log, AddToDB) with a header block\n"
        "  naming the one address (or three: one read of the database for all); plain: the field-by-field\n"
        "  AddToDB called directly, once for each address.\n"
        "writer lock: the database's writer lock alone, taken and let go as every learn does.\n"
        "30,000 addresses: one message whose To header names the first 30,000 records of the database,\n"
        "  learned through SVC_LEARN and checked, in turns.\n"
        "4 threads at once: the median of every check while four threads check the same message together,\n"
        "  beside one thread checking alone, in turns.\n"
        "peak working set: PeakWorkingSetSize of a fresh process that loads the plug-in, checks three times\n"
        "  and learns twice. Times are medians.\n");
    session.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // First, since the paths are built by appending to it; it has to end in a separator.
    g_folder = host::executable_folder();
    if (argc == 3 && std::strcmp(argv[1], "--peak") == 0) {
        // The same seed yields the same beginning of the list, so 1,000 addresses are enough to
        // name the ones that the parent's databases hold. They go over in the order from, to, cc,
        // which peak_child relies on.
        const auto addresses = bench::generate_addresses(kCcRecord + 1, kSeed);
        return peak_child(argv[2], {addresses[kFromRecord], addresses[kToRecord], addresses[kCcRecord]});
    }
    Corpus corpus;
    if (argc == 2 && std::strcmp(argv[1], "--hostile") == 0) g_hostileOnly = true;
    // Arguments are taken in pairs: an unknown option is passed over together with its value, and
    // a last option without a value is ignored. Either option may be repeated.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--ham") == 0)
            corpus.ham.push_back(argv[i + 1]);
        else if (std::strcmp(argv[i], "--spam") == 0)
            corpus.spam.push_back(argv[i + 1]);
    }
    return run(corpus);
}
