#include "message_check.h"

#include <cstring>

#include "address_db.h"
#include "address_match.h"
#include "ignore_list.h"

namespace veltrap {

namespace {

void append_cut(BadList& list, const char* text) {
    const std::size_t room = kBadListSize - 1 - list.length;
    std::size_t n = std::strlen(text);
    if (n > room) n = room;
    std::memcpy(list.text + list.length, text, n);
    list.length += n;
    list.text[list.length] = '\0';
}

void classify(const DBRecord& record, CheckResult& result) {
    if (record.counterGood > 0 && record.counterBad == 0) {
        ++result.goodHits;
    } else if (record.counterBad > 0 && record.counterGood == 0) {
        ++result.badHits;
        result.badList.add(record.address);
    } else {
        ++result.otherHits;
    }
}

}  // namespace

void BadList::add(const char* address) {
    if (length > 0) append_cut(*this, ", ");
    append_cut(*this, address);
}

CheckResult check_message(const char* dbPath, const char* ignorePath, const MSGHDR* hdr, int prioWhitelist) {
    CheckResult result;
    RecordScan scan(dbPath);
    if (scan.is_open()) {
        IgnoreList ignoreList(ignorePath);
        DBRecord record;
        while (scan.next(record)) {
            if (!headers_name_address(hdr, record.address)) continue;
            if (ignoreList.names(record.address))
                ++result.ignoredHits;
            else
                classify(record, result);
        }
    }
    const bool nothingForIt = result.goodHits == 0 && result.otherHits == 0 && result.ignoredHits == 0;
    result.spam = result.badHits > 0 && (prioWhitelist == 0 || nothingForIt);
    return result;
}

}  // namespace veltrap
