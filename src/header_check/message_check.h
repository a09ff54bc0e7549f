// The judgement of one message against the address database and the ignore
// list. This is the plain form of the check: every record is read from the
// file, the ignore list read again for each, and the header values searched
// one by one.
#ifndef VELTRAP_MESSAGE_CHECK_H
#define VELTRAP_MESSAGE_CHECK_H

#include <cstddef>

#include "veltrap_plugin.h"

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

// Looks for every record of the database at dbPath in the headers of hdr
// (null: no headers) and judges the message. A record is found when a header
// value names its address as a whole address, and is counted at most once.
// A found record that the ignore list at ignorePath names counts only as
// ignored. Spam when a bad record was found and, with prioWhitelist set,
// nothing else was. A missing database, or one too short for its header,
// finds nothing.
CheckResult check_message(const char* dbPath, const char* ignorePath, const MSGHDR* hdr, int prioWhitelist);

}  // namespace veltrap

#endif
