#include "header_check.h"

namespace veltrap {

int VELTRAP_CDECL isSpamHdr(std::uint32_t /*msgId*/, const MSGHDR* /*hdr*/, double* score) {
    if (score != nullptr) *score = 0.0;
    return 0;
}

}  // namespace veltrap
