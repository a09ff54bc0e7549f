#include "straightforward_check.h"

#include <cstdio>
#include <cstring>

#include "fieldwise_db.h"
#include "platform/file_handle.h"
#include "header_check/header_log.h"
#include "host_binding/host_services.h"
#include "host_binding/module_state.h"
#include "text/text.h"

namespace oracle {

using veltrap::CheckResult;
using veltrap::DBRecord;

namespace {

bool part_of_address(char c) { return veltrap::is_atext(c) || c == '.'; }

bool value_names_address(const char* value, const char* address) {
    const char* found = std::strstr(value, address);
    if (found == nullptr) return false;
    if (found != value && part_of_address(found[-1])) return false;
    return !part_of_address(found[std::strlen(address)]);
}

bool headers_name_address(const MSGHDR* hdr, const char* address) {
    for (const HDRFIELD* field = hdr != nullptr ? hdr->first : nullptr; field != nullptr; field = field->next)
        if (value_names_address(field->value != nullptr ? field->value : "", address)) return true;
    return false;
}

// Whether learning could have written the address: one byte or more, each
// from "!" to "~", an "@" among them. Any other record decides nothing.
bool learnable(const DBRecord& record) {
    if (record.addressLength == 0) return false;
    bool at = false;
    for (std::size_t i = 0; i < record.addressLength; ++i) {
        const unsigned char c = static_cast<unsigned char>(record.address[i]);
        if (c < '!' || c > '~') return false;
        at = at || c == '@';
    }
    return at;
}

// Reads the list from its beginning up to the first line that agrees with address.
bool ignore_list_names(std::FILE* list, const char* address) {
    if (list == nullptr) return false;
    std::rewind(list);
    char line[257];
    while (std::fgets(line, sizeof line, list) != nullptr) {
        std::size_t length = std::strlen(line);
        if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
        if (length == 0) continue;
        if (veltrap::strcmp_nocase(line, address) == 0) return true;
    }
    return false;
}

}  // namespace

CheckResult check_message_straightforward(const char* dbPath, const char* ignorePath, const MSGHDR* hdr,
                                          int prioWhitelist) {
    CheckResult result;
    FieldwiseScan scan(dbPath);
    if (scan.is_open()) {
        veltrap::File ignoreList(ignorePath, "rt");
        DBRecord record;
        while (scan.next(record)) {
            if (!learnable(record) || !headers_name_address(hdr, record.address)) continue;
            veltrap::count_found_record(record, ignore_list_names(ignoreList.get(), record.address), result);
        }
    }
    veltrap::decide_verdict(result, prioWhitelist);
    return result;
}

int isSpamHdr_straightforward(std::uint32_t msgId, const MSGHDR* hdr, double* score) {
    veltrap::log_address_headers(veltrap::strLogFile, veltrap::HeaderFields(hdr));
    const CheckResult result =
        check_message_straightforward(veltrap::strDBFile, veltrap::strIgnoreFile, hdr, veltrap::prio_whitelist);
    veltrap::send_report(msgId, result.badList.text);
    if (score != nullptr) *score = result.spam ? 1.0 : 0.0;
    return result.spam ? -1 : 0;
}

}  // namespace oracle
