// The whole-address rule by which a stored address is found in header values.
#ifndef VELTRAP_ADDRESS_MATCH_H
#define VELTRAP_ADDRESS_MATCH_H

#include "veltrap_plugin.h"

namespace veltrap {

// True for the bytes that may stand next to an address inside one run of
// address characters: atext and ".". A whole address has none on either side.
bool part_of_address(char c);

// True when the first occurrence of address in value (exact, case-sensitive)
// stands as a whole address: the characters right before and after it are
// neither atext nor ".", the start and the end of the value passing. Later
// occurrences are not looked at: a value that holds the address first inside
// a longer one does not name it.
bool value_names_address(const char* value, const char* address);

// True when any header value of the message names address, every header
// included, the ones the activity log leaves out too.
bool headers_name_address(const MSGHDR* hdr, const char* address);

}  // namespace veltrap

#endif
