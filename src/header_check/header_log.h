// The header block of the activity log: the address-bearing headers of a
// checked message.
#ifndef VELTRAP_HEADER_LOG_H
#define VELTRAP_HEADER_LOG_H

#include "header_check/header_fields.h"

namespace veltrap {

// True for a header that goes into the header block: its value holds an "@"
// and its name is not Message-ID or Content-ID as strcmp_nocase sees it, so
// a prefix of either (the empty name too), or a name beginning with either,
// is left out whatever its case.
bool header_is_logged(const char* name, const char* value);

// Appends "name: value" for every logged header, in list order, and a closing
// "----" line, as one block in one write (log_block.h); a log that cannot be
// opened loses the block. Nothing is written for a message without logged
// headers. A block stays within 64 KB: the header that would take it further
// is cut and ends with "...[cut at 64 KB]", and the headers after it are left
// out of the block.
void log_address_headers(const char* logPath, const HeaderFields& fields);

}  // namespace veltrap

#endif
