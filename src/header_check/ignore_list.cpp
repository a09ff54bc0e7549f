#include "ignore_list.h"

#include <cstdio>
#include <cstring>

#include "text.h"

namespace veltrap {

bool IgnoreList::names(const char* address) {
    if (!file_) return false;
    std::FILE* f = file_.get();
    std::rewind(f);
    char line[kIgnoreLineSize];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        std::size_t length = std::strlen(line);
        if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
        // An empty line would agree with every address and switch the filter off.
        if (length == 0) continue;
        if (strcmp_nocase(line, address) == 0) return true;
    }
    return false;
}

}  // namespace veltrap
