// The ignore list: a text file kept by the user, one address per line, that
// takes addresses out of the judgement. Optional; the plug-in only reads it.
#ifndef VELTRAP_IGNORE_LIST_H
#define VELTRAP_IGNORE_LIST_H

#include <cstddef>

#include "file_handle.h"

namespace veltrap {

// Room for one piece of a line: 256 characters (the line break counting as
// one) and a NUL. A longer line comes in several pieces, each a line of its own.
constexpr std::size_t kIgnoreLineSize = 257;

class IgnoreList {
public:
    // Opens the list for text reading; a missing list ignores nothing.
    explicit IgnoreList(const char* path) : file_(path, "rt") {}

    // True when a line of the list names address: reading from the beginning,
    // the first line that agrees with it case-insensitively as far as the
    // shorter of the two goes (strcmp_nocase). The trailing line break is
    // removed and nothing else is changed; a line left empty names nothing.
    bool names(const char* address);

private:
    File file_;
};

}  // namespace veltrap

#endif
