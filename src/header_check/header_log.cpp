#include "header_log.h"

#include <cstdio>
#include <cstring>

#include "file_handle.h"
#include "header_fields.h"
#include "text.h"

namespace veltrap {

bool header_is_logged(const char* name, const char* value) {
    return strcmp_nocase(name, "Message-ID") != 0 && strcmp_nocase(name, "Content-ID") != 0 &&
           std::strchr(value, '@') != nullptr;
}

void log_address_headers(const char* logPath, const MSGHDR* hdr) {
    File log;
    for (const HDRFIELD* field = first_field(hdr); field != nullptr; field = field->next) {
        const char* name = field_name(*field);
        const char* value = field_value(*field);
        if (!header_is_logged(name, value)) continue;
        if (!log) log.open(logPath, "at");
        if (!log) continue;  // this header's line is lost; the next one tries again
        std::fputs(name, log.get());
        std::fputs(": ", log.get());
        std::fputs(value, log.get());
        std::fputs("\n", log.get());
    }
    if (log) std::fputs("----\n", log.get());
}

}  // namespace veltrap
