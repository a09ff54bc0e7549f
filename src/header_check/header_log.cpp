#include "header_check/header_log.h"

#include <cstdio>
#include <cstring>

#include "text/log_block.h"
#include "header_check/header_fields.h"
#include "text/text.h"

namespace veltrap {

bool header_is_logged(const char* name, const char* value) {
    return strcmp_nocase(name, "Message-ID") != 0 && strcmp_nocase(name, "Content-ID") != 0 &&
           std::strchr(value, '@') != nullptr;
}

void log_address_headers(const char* logPath, const MSGHDR* hdr) {
    const HDRFIELD* first = first_field(hdr);
    while (first != nullptr && !header_is_logged(field_name(*first), field_value(*first))) first = first->next;
    if (first == nullptr) return;  // no block at all

    LogBlock block(logPath);
    for (const HDRFIELD* field = first; field != nullptr; field = field->next) {
        const char* name = field_name(*field);
        const char* value = field_value(*field);
        if (!header_is_logged(name, value)) continue;
        block.add(name);
        block.add(": ");
        block.add(value);
        block.add("\n");
    }
    block.add("----\n");
    block.commit();
}

}  // namespace veltrap
