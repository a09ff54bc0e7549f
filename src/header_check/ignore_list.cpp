#include "header_check/ignore_list.h"

#include <cstring>

#include "header_check/check_storage.h"
#include "text/text.h"

namespace veltrap {

bool read_ignore_line(TextModeReader& list, char (&line)[kIgnoreLineSize], std::size_t& length) {
    std::size_t held = 0;
    for (int c; held < kIgnoreLineSize - 1 && (c = list.get()) != EOF;) {
        line[held++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (held == 0) return false;
    line[held] = '\0';
    length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
    return true;
}

bool IgnoreList::names(const char* address) {
    if (source_ == Source::unread) {
        // With a slot the list is read in binary, in blocks as large as the
        // slot's buffer (one read call takes a list of a thousand lines), and
        // its lines worked out as the text stream gives them.
        if (slot_ != nullptr) {
            if (!file_.open(path_, "rb")) {
                source_ = Source::missing;
            } else {
                std::setvbuf(file_.get(), nullptr, _IONBF, 0);
                if (slot_->ignore.load(file_.get(), slot_->listBuffer, sizeof slot_->listBuffer))
                    source_ = Source::indexed;
            }
        }
        if (source_ == Source::unread) {
            // Without a slot, or too large for its index: read for every question.
            // (A list too large for the index is open already.) The reader
            // has a buffer; the C runtime would allocate one.
            if (!file_ && file_.open(path_, "rb")) std::setvbuf(file_.get(), nullptr, _IONBF, 0);
            if (!file_) {
                source_ = Source::missing;
            } else {
                if (slot_ != nullptr)
                    reader_.emplace(file_.get(), slot_->listBuffer, sizeof slot_->listBuffer);
                else
                    reader_.emplace(file_.get(), ownBuffer_, sizeof ownBuffer_);
                source_ = Source::file;
            }
        }
    }
    switch (source_) {
        case Source::indexed:
            return slot_->ignore.names(address);
        case Source::file:
            return names_by_reading(address);
        default:
            return false;
    }
}

bool find_ignore_line(TextModeReader& list, const char* address, char (&line)[kIgnoreLineSize]) {
    std::size_t length = 0;
    while (read_ignore_line(list, line, length)) {
        // An empty line would agree with every address and switch the filter off.
        if (length == 0) continue;
        if (strcmp_nocase(line, address) == 0) return true;
    }
    return false;
}

bool find_ignore_line(const char* path, const char* address, char (&line)[kIgnoreLineSize]) {
    File list(path, "rb");
    if (!list) return false;
    char buffer[4096];
    std::setvbuf(list.get(), nullptr, _IONBF, 0);
    TextModeReader reader(list.get(), buffer, sizeof buffer);
    return find_ignore_line(reader, address, line);
}

bool IgnoreList::names_by_reading(const char* address) {
    char line[kIgnoreLineSize];
    return reader_->rewind() && find_ignore_line(*reader_, address, line);
}

}  // namespace veltrap
