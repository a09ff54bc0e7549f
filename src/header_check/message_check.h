// The judgement of one message against the address database and the ignore
// list. The database is read once, in blocks; the message's headers are
// indexed once (message_addresses.h) and the ignore list read once
// (ignore_index.h), so a record costs a lookup instead of a search.
#ifndef VELTRAP_MESSAGE_CHECK_H
#define VELTRAP_MESSAGE_CHECK_H

#include <cstddef>

#include "address_db/address_db.h"
#include "header_check/header_fields.h"

namespace veltrap {

constexpr std::size_t kBadListSize = 200;  // 199 characters and a NUL

// The bad addresses found, in database order, separated by ", ". Every
// append is cut so that the text never exceeds 199 characters.
struct BadList {
    char text[kBadListSize] = {};
    std::size_t length = 0;

    void add(const char* address);
};

struct CheckResult {
    unsigned goodHits = 0;     // found records seen only in non-spam
    unsigned badHits = 0;      // found records seen only in spam, every one of them
    unsigned otherHits = 0;    // found records seen in both, or in neither
    unsigned ignoredHits = 0;  // found records that the ignore list names
    BadList badList;
    bool spam = false;
};

// Counts a record that the message names: as ignored when the ignore list
// names it, else by its two counters (a bad one also into badList).
void count_found_record(const DBRecord& record, bool ignored, CheckResult& result);

// Spam when a bad record was found and, with prioWhitelist set, nothing else was.
void decide_verdict(CheckResult& result, int prioWhitelist);

// Looks for every record of the database at dbPath in the message's header
// fields and judges the message. A record is found when a header value names
// its address as a whole address, and is counted at most once; a record whose
// address learning could not have written (learnable_address) is never found.
// A found record that the ignore list at ignorePath names counts only as
// ignored. Spam when a bad record was found and, with prioWhitelist set,
// nothing else was. A missing database, or one too short for its header,
// finds nothing. The message's index and the ignore list's live in a slot of
// the module's check storage pool (check_storage.h); a check that finds every
// slot taken by checks running at the same time in other threads judges the
// plain way, with a search of every header value per record, and gives the
// same results; CheckPath::plain asks for that way from the start.
enum class CheckPath { indexed, plain };
CheckResult check_message(const char* dbPath, const char* ignorePath, const HeaderFields& fields, int prioWhitelist,
                          CheckPath path = CheckPath::indexed);

// Told of every record check_message finds, in database order, right after
// it is counted: for a tool that explains the verdict.
struct FoundRecordObserver {
    void (*found)(const DBRecord& record, bool ignored, void* context);
    void* context;
};

// check_message, telling observer of each record found.
CheckResult check_message_observed(const char* dbPath, const char* ignorePath, const HeaderFields& fields,
                                   int prioWhitelist, const FoundRecordObserver& observer,
                                   CheckPath path = CheckPath::indexed);

}  // namespace veltrap

#endif
