// Reading the host's header list: a null list is a message without headers,
// and a null name or value pointer reads as the empty string.
#ifndef VELTRAP_HEADER_FIELDS_H
#define VELTRAP_HEADER_FIELDS_H

#include <cstddef>

#include "veltrap_plugin.h"

namespace veltrap {

inline const char* field_name(const HDRFIELD& field) { return field.name != nullptr ? field.name : ""; }
inline const char* field_value(const HDRFIELD& field) { return field.value != nullptr ? field.value : ""; }

// The fields of a header list, each one once, in list order. The list is
// walked once, when the object is made, to find where it ends: at a null
// next, or where the next chain comes back to a field already passed (the
// list then ends with the last field not yet passed). Every walk of a
// message's headers goes through one of these, so that a list made into a
// loop by its host ends like any other. Copying one costs two words.
class HeaderFields {
public:
    class Iterator {
    public:
        Iterator(const HDRFIELD* field, std::size_t left) : field_(field), left_(left) {}
        const HDRFIELD& operator*() const { return *field_; }
        const HDRFIELD* operator->() const { return field_; }
        Iterator& operator++() {
            field_ = field_->next;
            --left_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return left_ == other.left_; }
        bool operator!=(const Iterator& other) const { return left_ != other.left_; }

    private:
        friend class HeaderFields;
        const HDRFIELD* field_;
        std::size_t left_;  // fields from this one to the end
    };

    explicit HeaderFields(const MSGHDR* hdr);

    Iterator begin() const { return {first_, count_}; }
    Iterator end() const { return {nullptr, 0}; }
    std::size_t size() const { return count_; }

    // The fields from at to the end.
    HeaderFields from(Iterator at) const { return HeaderFields(at.field_, at.left_); }

private:
    HeaderFields(const HDRFIELD* first, std::size_t count) : first_(first), count_(count) {}

    const HDRFIELD* first_;
    std::size_t count_;
};

}  // namespace veltrap

#endif
