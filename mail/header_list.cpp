/*
 * Links the fields into a chain whose nodes point into the caller's strings, so that vector must
 * outlive the list unchanged.
 */
#include "header_list.h"

namespace mail {

HeaderList::HeaderList(const std::vector<HeaderField>& fields) : nodes_(fields.size()) {
    for (std::size_t i = 0; i < fields.size(); ++i)
        nodes_[i] = HDRFIELD{fields[i].name.c_str(), fields[i].value.c_str(), nullptr,
                             i + 1 < fields.size() ? &nodes_[i + 1] : nullptr};
    header_.first = nodes_.empty() ? nullptr : nodes_.data();
}

}  // namespace mail
