/*
 * Nested loops do the whole check and keep nothing between records but the counts. Each learnable
 * record whose address stands in some header value is looked up in the ignore list, then counted
 * in one CheckResult, which also gathers the addresses of bad records. The spam verdict is drawn
 * from those counts after the scan. The entry point logs the headers first and sends the report
 * before it returns the verdict.
 */
#include "straightforward_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fieldwise_db.h"
#include "platform/file_handle.h"
#include "header_check/header_log.h"
#include "host_binding/module_state.h"
#include "text/text.h"

namespace oracle {

using veltrap::CheckResult;

namespace {

bool part_of_address(char c) { return veltrap::is_atext(c) || c == '.'; }

bool value_names_address(const char* value, const char* address) {
    const char* found = std::strstr(value, address);
    if (found == nullptr) return false;
    // At the start of the value there is no character before the match to look at.
    if (found != value && part_of_address(found[-1])) return false;
    return !part_of_address(found[std::strlen(address)]);
}

bool headers_name_address(const MSGHDR* hdr, const char* address) {
    for (const HDRFIELD* field = hdr != nullptr ? hdr->first : nullptr; field != nullptr; field = field->next)
        if (value_names_address(field->value != nullptr ? field->value : "", address)) return true;
    return false;
}

// Reads the list from its beginning up to the first line that agrees with address.
bool ignore_list_names(std::FILE* list, const char* address) {
    if (list == nullptr) return false;
    // One handle serves every record of the scan, so each lookup has to undo the reading of the
    // one before.
    std::rewind(list);
    // fgets takes at most 256 characters, so a longer line arrives in pieces, each compared as a
    // line of its own.
    char line[257];
    while (std::fgets(line, sizeof line, list) != nullptr) {
        std::size_t length = std::strlen(line);
        if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
        if (length == 0) continue;
        if (veltrap::strcmp_nocase(line, address) == 0) return true;
    }
    return false;
}

// Appends text to the bad list, cut so that the list never exceeds 199 characters.
void append_cut(CheckResult& result, const char* text) {
    constexpr std::size_t kLongest = sizeof result.badList.text - 1;
    // With 195 characters held, room is 4 and a longer address loses its tail; a full list takes
    // nothing more.
    const std::size_t room = kLongest - result.badList.length;
    const std::size_t length = std::min(std::strlen(text), room);
    std::memcpy(result.badList.text + result.badList.length, text, length);
    result.badList.length += length;
    result.badList.text[result.badList.length] = '\0';
}

// A record the message names: ignored when the ignore list names it, else
// good, bad or other by its two counters; a bad one goes into the bad list.
void count(const model::Record& record, bool ignored, CheckResult& result) {
    if (ignored) {
        ++result.ignoredHits;
    } else if (record.counterGood > 0 && record.counterBad == 0) {
        ++result.goodHits;
    } else if (record.counterBad > 0 && record.counterGood == 0) {
        ++result.badHits;
        if (result.badList.text[0] != '\0') append_cut(result, ", ");
        append_cut(result, record.address.c_str());
    } else {
        // Both counters above zero, or neither: 3 good and 1 bad lands here.
        ++result.otherHits;
    }
}

// The report of a checked message, sent when the host gave its service.
void report(std::uint32_t msgId, char* badList) {
    if (veltrap::SendService == nullptr) return;
    SERVICEMSG msg{};
    msg.size = sizeof msg;
    msg.name = "Spamihilator";
    msg.service = SVC_REPORT;
    // Only the low 16 bits travel: 0x12345 is sent as 0x2345, and 0xFFFF arrives as -1.
    msg.param = static_cast<std::int16_t>(msgId & 0xFFFFu);
    msg.data = badList;
    veltrap::SendService(&msg);
}

}  // namespace

CheckResult check_message_straightforward(const char* dbPath, const char* ignorePath, const MSGHDR* hdr,
                                          int prioWhitelist) {
    CheckResult result;
    FieldwiseScan scan(dbPath);
    if (scan.is_open()) {
        veltrap::File ignoreList(ignorePath, "rt");
        model::Record record;
        while (scan.next(record)) {
            // The ignore list is read only for records that pass both tests.
            if (!model::learnable(record.address) || !headers_name_address(hdr, record.address.c_str())) continue;
            count(record, ignore_list_names(ignoreList.get(), record.address.c_str()), result);
        }
    }
    // Two bad hits and one good are spam at priority 0 but not at 1, where any other kind of hit
    // clears the message; other priorities never give spam.
    result.spam = result.badHits > 0 &&
                  (prioWhitelist == 0 ||
                   (prioWhitelist == 1 && result.goodHits == 0 && result.otherHits == 0 && result.ignoredHits == 0));
    return result;
}

int isSpamHdr_straightforward(std::uint32_t msgId, const MSGHDR* hdr, double* score) {
    veltrap::log_address_headers(veltrap::strLogFile, veltrap::HeaderFields(hdr));
    CheckResult result =
        check_message_straightforward(veltrap::strDBFile, veltrap::strIgnoreFile, hdr, veltrap::prio_whitelist);
    report(msgId, result.badList.text);
    if (score != nullptr) *score = result.spam ? 1.0 : 0.0;
    return result.spam ? -1 : 0;
}

}  // namespace oracle
