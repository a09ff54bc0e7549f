// The header check: the spam decision for one message.
#ifndef VELTRAP_HEADER_CHECK_H
#define VELTRAP_HEADER_CHECK_H

#include <cstdint>

#include "veltrap_plugin.h"

namespace veltrap {

// Entry point: -1 and *score 1.0 for spam, 0 and 0.0 otherwise (score may be null).
int VELTRAP_CDECL isSpamHdr(std::uint32_t msgId, const MSGHDR* hdr, double* score);

}  // namespace veltrap

#endif
