#include "ignore_list.h"

#include <cstring>

#include "ignore_index.h"
#include "text.h"

namespace veltrap {

bool read_ignore_line(std::FILE* list, char (&line)[kIgnoreLineSize], std::size_t& length) {
    if (std::fgets(line, sizeof line, list) == nullptr) return false;
    length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
    return true;
}

namespace {

// The stream's buffer: one read call takes a list of a thousand lines. The
// plug-in checks one message at a time, so one buffer serves every list.
char gListBuffer[64 * 1024];

}  // namespace

bool IgnoreList::names(const char* address) {
    if (source_ == Source::unread) {
        file_.open(path_, "rt");
        if (!file_) {
            source_ = Source::missing;
        } else if (!useSharedIndex_) {
            source_ = Source::file;
        } else {
            std::setvbuf(file_.get(), gListBuffer, _IOFBF, sizeof gListBuffer);
            source_ = ignore_index().load(file_.get()) ? Source::indexed : Source::file;
        }
    }
    switch (source_) {
        case Source::indexed:
            return ignore_index().names(address);
        case Source::file:
            return names_by_reading(address);
        default:
            return false;
    }
}

bool IgnoreList::names_by_reading(const char* address) {
    std::FILE* f = file_.get();
    std::rewind(f);
    char line[kIgnoreLineSize];
    std::size_t length = 0;
    while (read_ignore_line(f, line, length)) {
        // An empty line would agree with every address and switch the filter off.
        if (length == 0) continue;
        if (strcmp_nocase(line, address) == 0) return true;
    }
    return false;
}

}  // namespace veltrap
