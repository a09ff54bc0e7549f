// The whole addresses that a message's header values can name, worked out
// once per message so that looking up a stored address costs a hash probe
// instead of a search through every value.
//
// A stored address that begins and ends with an atext character or "." can
// count in a value only where it begins a run of such characters (the byte
// before is none of them, or there is none) and ends one (the byte after is
// none of them, or the value ends). So every substring of at most 255 bytes
// that begins and ends a run goes into a table; an address of that shape that
// is not in the table is named by no value, and one that is in it is judged
// by the whole-address rule itself, first occurrence and all. Addresses of
// other shapes, and values that do not fit in the fixed table, are searched
// directly.
#ifndef VELTRAP_MESSAGE_ADDRESSES_H
#define VELTRAP_MESSAGE_ADDRESSES_H

#include "veltrap_plugin.h"

namespace veltrap {

class MessageAddresses {
public:
    // Indexes the values of hdr (null: no headers) into the module's one
    // table: the plug-in checks one message at a time.
    explicit MessageAddresses(const MSGHDR* hdr);
    MessageAddresses(const MessageAddresses&) = delete;
    MessageAddresses& operator=(const MessageAddresses&) = delete;

    // The answer of headers_name_address(hdr, address).
    bool names(const char* address) const;

private:
    const MSGHDR* hdr_;
    const HDRFIELD* unindexed_ = nullptr;  // the first header the table could not take, and all after it
};

}  // namespace veltrap

#endif
