/*
 * Wraps each request to the host in a service message and passes it through one shared helper,
 * which sends nothing while SendService is null. The message lives on the helper's stack, so it is
 * valid only during the call.
 */
#include "host_binding/host_services.h"

#include "host_binding/module_state.h"

namespace veltrap {

namespace {

// The sent flag tells a host's answer of 0 from the 0 returned when there is no host to ask.
std::int32_t send(std::uint32_t service, std::int16_t param, void* data, bool* sent) {
    *sent = SendService != nullptr;
    if (!*sent) return 0;
    SERVICEMSG msg{};
    msg.size = sizeof(SERVICEMSG);
    msg.name = names::kHostName;
    msg.service = service;
    msg.param = param;
    msg.data = data;
    return SendService(&msg);
}

}  // namespace

int read_prio_setting() {
    char value[2] = {};
    SETTINGREQ request{};
    request.size = sizeof(SETTINGREQ);
    request.instance = hInstance;
    request.key = names::kPrioWhitelistKey;
    request.value = value;
    request.valueSize = sizeof value;
    bool sent = false;
    const std::int32_t result = send(SVC_READ_SETTING, 0, &request, &sent);
    return (sent && result == 0 && value[0] == '1' && value[1] == '\0') ? 1 : 0;
}

void write_prio_setting() {
    static char one[] = "1";
    static char zero[] = "0";
    SETTINGREQ request{};
    request.size = sizeof(SETTINGREQ);
    request.instance = hInstance;
    request.key = names::kPrioWhitelistKey;
    request.value = prio_whitelist != 0 ? one : zero;
    bool sent = false;
    send(SVC_WRITE_SETTING, 0, &request, &sent);
}

void send_report(std::uint32_t msgId, const char* badList) {
    bool sent = false;
    // A msgId of 0x1FFFF is masked to 0xFFFF and travels as -1 in the signed param.
    send(SVC_REPORT, static_cast<std::int16_t>(msgId & 0xFFFFu), const_cast<char*>(badList), &sent);
}

}  // namespace veltrap
