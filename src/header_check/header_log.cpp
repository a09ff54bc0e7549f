#include "header_check/header_log.h"

#include <cstddef>
#include <cstring>

#include "platform/log_block.h"
#include "text/text.h"

namespace veltrap {

namespace {

// One message's block takes at most this many bytes of the log, closing line
// included, which no real header section comes near: a header that would
// take it further is cut, ends with the marker, and the headers after it are
// left out. So the block goes out in one write of the log buffer.
constexpr std::size_t kMaxHeaderBlock = LogBlock::kBufferSize;
constexpr char kCutMarker[] = "...[cut at 64 KB]\n";
constexpr char kBlockEnd[] = "----\n";
constexpr std::size_t kLinesLimit = kMaxHeaderBlock - size_in_log(kCutMarker) - size_in_log(kBlockEnd);
static_assert(kMaxHeaderBlock == 64 * 1024, "the marker names the limit");

}  // namespace

bool header_is_logged(const char* name, const char* value) {
    return strcmp_nocase(name, "Message-ID") != 0 && strcmp_nocase(name, "Content-ID") != 0 &&
           std::strchr(value, '@') != nullptr;
}

void log_address_headers(const char* logPath, const HeaderFields& fields) {
    auto first = fields.begin();
    while (first != fields.end() && !header_is_logged(field_name(*first), field_value(*first))) ++first;
    if (first == fields.end()) return;  // no block at all

    LogBlock block(logPath);
    for (const HDRFIELD& field : fields.from(first)) {
        const char* name = field_name(field);
        const char* value = field_value(field);
        if (!header_is_logged(name, value)) continue;
        if (!block.add_within(name, kLinesLimit) || !block.add_within(": ", kLinesLimit) ||
            !block.add_within(value, kLinesLimit) || !block.add_within("\n", kLinesLimit)) {
            block.add(kCutMarker);
            break;
        }
    }
    block.add(kBlockEnd);
    block.commit();
}

}  // namespace veltrap
