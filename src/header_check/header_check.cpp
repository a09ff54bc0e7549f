/*
 * Logs one message's address headers, then judges it and turns the result into score and return
 * code.
 */
#include "header_check.h"

#include "header_log.h"
#include "host_services.h"
#include "message_check.h"
#include "module_state.h"

namespace veltrap {

int VELTRAP_CDECL isSpamHdr(std::uint32_t msgId, const MSGHDR* hdr, double* score) {
    log_address_headers(strLogFile, hdr);
    const CheckResult result = check_message(strDBFile, strIgnoreFile, hdr, prio_whitelist);
    // Sent whatever the verdict, so a non-spam message reports too.
    send_report(msgId, result.badList.text);
    if (score != nullptr) *score = result.spam ? 1.0 : 0.0;
    return result.spam ? -1 : 0;
}

}  // namespace veltrap
