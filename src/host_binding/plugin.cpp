#include "host_binding/plugin.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "address_db/address_db.h"
#include "header_check/header_log.h"
#include "host_binding/host_services.h"
#include "learning/learning.h"
#include "platform/log_block.h"
#include "header_check/message_check.h"
#include "host_binding/module_state.h"
#include "names/names.h"

namespace veltrap {

namespace {

// Appends "<name> <what><detail> at <ctime>" and the closing "----" line to
// the activity log; false when the log could not be opened. A block that
// could be opened but not written (a full disk) is lost without a trace.
bool append_timed_block(const char* what, const char* detail = "") {
    LogBlock block(strLogFile);  // also keeps ctime's buffer to this thread
    if (!block.opened()) return false;
    const std::time_t now = std::time(nullptr);
    const char* when = std::ctime(&now);
    block.add(VELTRAP_PLUGIN_NAME " ");
    block.add(what);
    block.add(detail);
    block.add(" at ");
    block.add(when != nullptr ? when : "\n");
    block.add("----\n");
    block.commit();
    return true;
}

}  // namespace

int VELTRAP_CDECL init() {
    if (!compose_data_path(strLogFile, names::kLogFile)) return 1;
    if (!append_timed_block("started")) return 1;
    if (!compose_data_path(strDBFile, names::kDatabaseFile)) return 1;
    if (!db_bootstrap(strDBFile)) return 1;
    prio_whitelist = read_prio_setting();
    if (!compose_data_path(strIgnoreFile, names::kIgnoreFile)) return 1;
    return 0;
}

void VELTRAP_CDECL free() { append_timed_block("stopped"); }

int VELTRAP_CDECL isSpamHdr(std::uint32_t msgId, const MSGHDR* hdr, double* score) {
    const HeaderFields fields(hdr);
    log_address_headers(strLogFile, fields);
    const CheckResult result = check_message(strDBFile, strIgnoreFile, fields, prio_whitelist);
    send_report(msgId, result.badList.text);
    if (score != nullptr) *score = result.spam ? 1.0 : 0.0;
    return result.spam ? -1 : 0;
}

int AddToDB(const char* address, unsigned long length, short verdict) {
    return add_to_db(strDBFile, address, length, verdict, static_cast<std::uint32_t>(std::time(nullptr)));
}

void ExportDB() { export_db(strDBFile); }

namespace {

// The files of SVC_LEARN: the learned-address log's path is composed afresh
// for every message (empty when it does not fit). A learn that could not
// store its addresses says so in the activity log: "<name> could not store
// what it learned (N addresses as spam) at <ctime>".
void learn_message(const char* text, short verdict) {
    char addressLog[kMaxPath];
    compose_data_path(addressLog, names::kAddressLogFile);
    const unsigned long unstored = find_address(text, verdict, LearningFiles{strDBFile, addressLog});
    if (unstored == 0) return;
    char detail[64] = " (";
    char* at = std::to_chars(detail + 2, detail + 24, unstored).ptr;
    for (const char* part : {unstored == 1 ? " address as " : " addresses as ",
                             verdict == 1 ? "spam)" : verdict == 0 ? "not spam)" : "neither)"})
        for (; *part != '\0'; ++part) *at++ = *part;
    *at = '\0';
    append_timed_block("could not store what it learned", detail);
}

}  // namespace

intptr_t receive_service(SERVICEMSG* msg, const char* name) {
    if (msg == nullptr) return 0;
    switch (msg->service) {
        case SVC_HOST_CALLBACK:
            SendService = reinterpret_cast<SendServiceFn>(msg->data);
            return 0;
        case SVC_GET_NAME:
            return reinterpret_cast<intptr_t>(name);
        case SVC_LEARN:
            if (msg->data != nullptr) learn_message(static_cast<const char*>(msg->data), msg->param);
            return 1;
        default:
            return 0;
    }
}

}  // namespace veltrap
