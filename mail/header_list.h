// A message's header fields as the plug-in reads them: the MSGHDR list that
// the stand-in host hands to isSpamHdr and that veltrap-db explain judges.
#ifndef VELTRAP_MAIL_HEADER_LIST_H
#define VELTRAP_MAIL_HEADER_LIST_H

#include <vector>

#include "mail_reader.h"
#include "veltrap_plugin.h"

namespace mail {

// A header list, alive as long as this object.
class HeaderList {
public:
    explicit HeaderList(const std::vector<HeaderField>& fields);
    HeaderList(const HeaderList&) = delete;  // header_ points into nodes_
    HeaderList& operator=(const HeaderList&) = delete;
    const MSGHDR* get() const { return &header_; }

private:
    std::vector<HDRFIELD> nodes_;
    MSGHDR header_{};
};

}  // namespace mail

#endif
