// Reading the host's header list: a null list is a message without headers,
// and a null name or value pointer reads as the empty string.
#ifndef VELTRAP_HEADER_FIELDS_H
#define VELTRAP_HEADER_FIELDS_H

#include "veltrap_plugin.h"

namespace veltrap {

inline const HDRFIELD* first_field(const MSGHDR* hdr) { return hdr != nullptr ? hdr->first : nullptr; }
inline const char* field_name(const HDRFIELD& field) { return field.name != nullptr ? field.name : ""; }
inline const char* field_value(const HDRFIELD& field) { return field.value != nullptr ? field.value : ""; }

}  // namespace veltrap

#endif
