/*
 * Plays the host for the plug-in: send_service copies each message's fields into a list, and
 * messages and messages_of let a test read them back. The list and the prepared answer are shared
 * by the whole process, so a test calls reset before it starts and answer_reads before the plug-in
 * reads a setting.
 */
#include "recording_host.h"

#include <algorithm>
#include <cstring>

namespace test::recording_host {

namespace {

std::vector<RecordedMessage> recorded;
std::int32_t readResult = 1;
std::string readBytes;

std::string text_or_empty(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

}  // namespace

void reset() {
    recorded.clear();
    readResult = 1;
    readBytes.clear();
}

const std::vector<RecordedMessage>& messages() { return recorded; }

std::vector<RecordedMessage> messages_of(std::uint32_t service) {
    std::vector<RecordedMessage> out;
    for (const auto& m : recorded)
        if (m.service == service) out.push_back(m);
    return out;
}

void answer_reads(std::int32_t result, const std::string& bytes) {
    readResult = result;
    readBytes = bytes;
}

std::int32_t VELTRAP_CDECL send_service(SERVICEMSG* msg) {
    RecordedMessage m;
    m.size = msg->size;
    m.name = text_or_empty(msg->name);
    m.service = msg->service;
    m.param = msg->param;
    m.data = msg->data;
    std::int32_t result = 0;
    if (msg->service == SVC_REPORT) {
        m.report = text_or_empty(static_cast<const char*>(msg->data));
    } else if (msg->service == SVC_READ_SETTING || msg->service == SVC_WRITE_SETTING) {
        auto* request = static_cast<SETTINGREQ*>(msg->data);
        m.requestSize = request->size;
        m.instance = request->instance;
        m.key = text_or_empty(request->key);
        m.valueSize = request->valueSize;
        if (msg->service == SVC_WRITE_SETTING) {
            m.value = text_or_empty(request->value);
        } else {
            result = readResult;
            // No NUL is added here: bytes must bring its own if the reader needs one. The smaller
            // of the two sizes keeps the copy inside the caller's buffer.
            std::memcpy(request->value, readBytes.data(), std::min<std::size_t>(readBytes.size(), request->valueSize));
        }
    }
    recorded.push_back(m);
    return result;
}

}  // namespace test::recording_host
