// Fuzzes the header check on arbitrary header lists, database files and
// ignore lists, comparing verdict, report and activity log with a model.
// Input: a flags byte (bit 0 prio_whitelist, bit 1 no database file, bit 2
// no ignore list, bit 3 four-byte lengths), four bytes msgId, then the
// database and the ignore list, each as a two-byte (or four-byte)
// little-endian length and its bytes, then the headers as
// name NUL value NUL ... (a name or value of the single byte 0xFF stands for
// a null pointer).
#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "names/names.h"
#include "db_model.h"
#include "files.h"
#include "fuzz_support.h"
#include "host_binding/plugin.h"
#include "host_binding/module_state.h"
#include "text/text.h"

namespace {

std::vector<std::string> reports;
std::vector<std::int16_t> reportParams;

std::int32_t VELTRAP_CDECL record_report(SERVICEMSG* msg) {
    fuzz::require(msg->service == SVC_REPORT && msg->size == sizeof(SERVICEMSG), "the check sent something else");
    reports.emplace_back(static_cast<const char*>(msg->data));
    reportParams.push_back(msg->param);
    return 0;
}

bool part_of_address(char c) { return veltrap::is_atext(c) || c == '.'; }

// The first occurrence of address in value must stand as a whole address.
bool names(const std::string& value, const std::string& address) {
    const std::size_t at = value.find(address);
    if (at == std::string::npos) return false;
    if (at > 0 && part_of_address(value[at - 1])) return false;
    return at + address.size() == value.size() || !part_of_address(value[at + address.size()]);
}

// The characters a Windows text stream reads from file: up to the first
// Ctrl-Z, each CR LF one line break.
std::string text_stream(const std::string& file) {
    std::string text = file.substr(0, file.find('\x1a'));
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; ++at) text.erase(at, 1);
    return text;
}

// The ignore list's lines as the check reads them from its text stream:
// pieces of at most 256 characters (a line break ends a piece and counts as
// one), as C strings, the trailing line break removed, empty ones left out.
std::vector<std::string> ignore_lines(const std::string& file) {
    const std::string list = text_stream(file);
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < list.size();) {
        std::size_t end = list.find('\n', pos);
        end = end == std::string::npos ? list.size() : end + 1;
        if (end - pos > 256) end = pos + 256;
        std::string line = list.substr(pos, end - pos).c_str();
        pos = end;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

struct Header {
    const char* name;  // null pointers as the host may send them
    const char* value;
};
std::string text(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const std::uint8_t flags = input.byte();
    std::uint32_t msgId = 0;
    for (int i = 0; i < 4; ++i) msgId = msgId << 8 | input.byte();
    auto length = [&] {
        std::size_t n = 0;
        for (int i = 0; i < ((flags & 8) != 0 ? 4 : 2); ++i) n |= static_cast<std::size_t>(input.byte()) << (8 * i);
        return n;
    };
    const std::string db = input.bytes(length());
    const std::string ignore = input.bytes(length());
    std::deque<std::string> texts;
    std::vector<Header> headers;
    while (!input.empty()) {
        const char* pair[2];
        for (const char*& p : pair) {
            texts.push_back(input.until('\0'));
            p = texts.back() == "\xFF" ? nullptr : texts.back().c_str();
        }
        headers.push_back({pair[0], pair[1]});
    }
    std::vector<HDRFIELD> fields(headers.size());
    for (std::size_t i = 0; i < headers.size(); ++i)
        fields[i] = HDRFIELD{headers[i].name, headers[i].value, nullptr, i + 1 < headers.size() ? &fields[i + 1] : nullptr};
    MSGHDR msg{fields.empty() ? nullptr : fields.data()};

    const std::string folder = fuzz::scratch_folder();
    std::strcpy(veltrap::strDBFile, (folder + veltrap::names::kDatabaseFile).c_str());
    std::strcpy(veltrap::strIgnoreFile, (folder + veltrap::names::kIgnoreFile).c_str());
    std::strcpy(veltrap::strLogFile, (folder + veltrap::names::kLogFile).c_str());
    std::remove(veltrap::strDBFile);
    std::remove(veltrap::strIgnoreFile);
    if ((flags & 2) == 0) test::write_file(veltrap::strDBFile, db);
    if ((flags & 4) == 0) test::write_file(veltrap::strIgnoreFile, ignore);
    test::write_file(veltrap::strLogFile, "");
    veltrap::prio_whitelist = flags & 1;
    veltrap::SendService = &record_report;
    reports.clear();
    reportParams.clear();

    double score = -1.0;
    const int verdict = veltrap::isSpamHdr(msgId, &msg, &score);

    // The model: the header block, then every record found in the headers.
    std::string log;
    for (const Header& h : headers) {
        const std::string name = text(h.name), value = text(h.value);
        if (veltrap::strcmp_nocase(name.c_str(), "Message-ID") == 0 ||
            veltrap::strcmp_nocase(name.c_str(), "Content-ID") == 0 || value.find('@') == std::string::npos)
            continue;
        log += name + ": " + value + "\n";
    }
    // A block is at most 64 KB: longer lines are cut there and marked.
    const std::string marker = "...[cut at 64 KB]\n", end = "----\n";
    const std::size_t limit = 64 * 1024 - marker.size() - end.size();
    if (log.size() > limit) log = log.substr(0, limit) + marker;
    if (!log.empty()) log += end;

    unsigned good = 0, bad = 0, other = 0, ignored = 0;
    std::string badList;
    const std::vector<std::string> lines = (flags & 4) == 0 ? ignore_lines(ignore) : std::vector<std::string>{};
    std::vector<std::string> values;
    for (const Header& h : headers) values.push_back(text(h.value));
    for (const model::Record& r : (flags & 2) == 0 ? model::scan(db).records : std::vector<model::Record>{}) {
        const std::string address = r.address.c_str();  // the reader's NUL-terminated copy
        // An address learning could not have written decides nothing.
        if (!model::learnable(address)) continue;
        bool found = false;
        for (const std::string& value : values) found = found || names(value, address);
        if (!found) continue;
        bool isIgnored = false;
        for (const std::string& line : lines)
            isIgnored = isIgnored || veltrap::strcmp_nocase(line.c_str(), address.c_str()) == 0;
        if (isIgnored) {
            ++ignored;
        } else if (r.counterGood > 0 && r.counterBad == 0) {
            ++good;
        } else if (r.counterBad > 0 && r.counterGood == 0) {
            ++bad;
            badList = (badList.empty() ? address : badList + ", " + address).substr(0, 199);
        } else {
            ++other;
        }
    }
    const bool spam = bad > 0 && ((flags & 1) == 0 || good + other + ignored == 0);

    fuzz::require(verdict == (spam ? -1 : 0), "another verdict");
    fuzz::require(score == (spam ? 1.0 : 0.0), "another score");
    fuzz::require(reports.size() == 1 && reportParams[0] == static_cast<std::int16_t>(msgId & 0xFFFF),
                  "not exactly one report for the message");
    fuzz::require(reports[0] == badList, "another list of bad addresses");
    fuzz::require(test::read_file(veltrap::strLogFile).value_or("") == log, "another header block");
    return 0;
}
