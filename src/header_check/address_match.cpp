/*
 * Tells whether some header field's value names an address as a whole, not as a piece of a longer
 * one.
 */
#include "header_check/address_match.h"

#include <cstring>

#include "header_check/header_fields.h"
#include "text/text.h"

namespace veltrap {

bool part_of_address(char c) { return is_atext(c) || c == '.'; }

bool value_names_address(const char* value, const char* address) {
    const char* found = std::strstr(value, address);
    if (found == nullptr) return false;
    if (found != value && part_of_address(found[-1])) return false;
    return !part_of_address(found[std::strlen(address)]);  // the terminating NUL passes
}

bool headers_name_address(const MSGHDR* hdr, const char* address) {
    for (const HDRFIELD* field = first_field(hdr); field != nullptr; field = field->next)
        if (value_names_address(field_value(*field), address)) return true;
    return false;
}

}  // namespace veltrap
