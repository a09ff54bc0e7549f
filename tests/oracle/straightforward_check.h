// The header check in its plain form: every record read field by field,
// every header value searched for every record, the ignore list read from its
// beginning for every record found, and the counts, the report and the
// verdict worked out here by the literal rules. Kept as the reference that
// the plug-in's indexed check must agree with in everything observable.
#ifndef VELTRAP_ORACLE_STRAIGHTFORWARD_CHECK_H
#define VELTRAP_ORACLE_STRAIGHTFORWARD_CHECK_H

#include <cstdint>

#include "header_check/message_check.h"
#include "veltrap_plugin.h"

namespace oracle {

// check_message in its plain form. Only the result's layout is the module's.
veltrap::CheckResult check_message_straightforward(const char* dbPath, const char* ignorePath, const MSGHDR* hdr,
                                                   int prioWhitelist);

// isSpamHdr with the plain check, on this program's own copy of the module
// state (veltrap::strLogFile, strDBFile, strIgnoreFile, prio_whitelist,
// SendService), which the caller sets.
int isSpamHdr_straightforward(std::uint32_t msgId, const MSGHDR* hdr, double* score);

}  // namespace oracle

#endif
