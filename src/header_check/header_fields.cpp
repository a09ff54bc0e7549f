#include "header_check/header_fields.h"

namespace veltrap {

HeaderFields::HeaderFields(const MSGHDR* hdr) : first_(hdr != nullptr ? hdr->first : nullptr), count_(0) {
    if (first_ == nullptr) return;
    // Brent's loop finding: a field is kept at each power of two of the walk,
    // and the walk meets the kept field again only inside a loop, lap fields
    // long. On a list that ends, this is one walk with one more comparison a field.
    const HDRFIELD* kept = first_;
    const HDRFIELD* ahead = first_->next;
    std::size_t walked = 1;  // the fields before ahead
    std::size_t power = 1;
    std::size_t lap = 1;
    while (ahead != nullptr && ahead != kept) {
        if (lap == power) {
            kept = ahead;
            power *= 2;
            lap = 0;
        }
        ahead = ahead->next;
        ++lap;
        ++walked;
    }
    if (ahead == nullptr) {
        count_ = walked;
        return;
    }
    // The loop begins at the first field that the field lap steps further on
    // comes back to; every field before it and the lap fields of the loop are
    // the list.
    const HDRFIELD* behind = first_;
    ahead = first_;
    for (std::size_t i = 0; i < lap; ++i) ahead = ahead->next;
    std::size_t before = 0;
    for (; behind != ahead; ++before) {
        behind = behind->next;
        ahead = ahead->next;
    }
    count_ = before + lap;
}

}  // namespace veltrap
