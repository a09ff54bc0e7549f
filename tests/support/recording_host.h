// A SendService of the tests' own: records every message the plug-in sends
// and answers setting reads from a stored value.
#ifndef VELTRAP_TEST_RECORDING_HOST_H
#define VELTRAP_TEST_RECORDING_HOST_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "veltrap_plugin.h"

namespace test {

struct RecordedMessage {
    std::uint32_t size = 0;
    std::string name;
    std::uint32_t service = 0;
    std::int16_t param = 0;
    const void* data = nullptr;
    std::string report;  // SVC_REPORT: the text data points to
    // SVC_READ_SETTING / SVC_WRITE_SETTING: the request's fields
    std::uint32_t requestSize = 0;
    const void* instance = nullptr;
    std::string key;
    std::string value;  // write: the value sent
    std::uint32_t valueSize = 0;
};

namespace recording_host {

// Forgets every message and the stored answer (reads then answer 1).
void reset();
const std::vector<RecordedMessage>& messages();
// Messages with one service code, in order.
std::vector<RecordedMessage> messages_of(std::uint32_t service);
// Reads answer with result, copying bytes (at most valueSize of them) into the buffer.
void answer_reads(std::int32_t result, const std::string& bytes);

std::int32_t VELTRAP_CDECL send_service(SERVICEMSG* msg);

}  // namespace recording_host

}  // namespace test

#endif
