// The ignore list: a text file kept by the user, one address per line, that
// takes addresses out of the judgement. Optional; the plug-in only reads it.
#ifndef VELTRAP_IGNORE_LIST_H
#define VELTRAP_IGNORE_LIST_H

#include <cstddef>
#include <cstdio>

#include <optional>

#include "platform/file_handle.h"
#include "platform/text_mode.h"

namespace veltrap {

// Room for one piece of a line: 256 characters (the line break counting as
// one) and a NUL. A longer line comes in several pieces, each a line of its own.
constexpr std::size_t kIgnoreLineSize = 257;

// Reads the next piece of the list, read in text mode, into line with its
// trailing line break removed (nothing else is changed): as fgets gives it
// on a text stream, up to and with a line break, at most 256 characters, a
// NUL inside ending its string. length is the length of the string left in
// line. False at the end of the list.
bool read_ignore_line(TextModeReader& list, char (&line)[kIgnoreLineSize], std::size_t& length);

// Reads list from where it stands to the first piece that names address, by
// the rule of IgnoreList::names, and leaves that piece in line; false when
// none does.
bool find_ignore_line(TextModeReader& list, const char* address, char (&line)[kIgnoreLineSize]);

// find_ignore_line on the list at path, from its beginning; false also when
// there is no list.
bool find_ignore_line(const char* path, const char* address, char (&line)[kIgnoreLineSize]);

struct CheckSlot;

class IgnoreList {
public:
    // The list at path, opened for text reading at the first question (most
    // messages name no stored address and never ask); a missing list ignores
    // nothing. The list is indexed in the check's slot (check_storage.h);
    // without one (null) it is read from the file for every question.
    IgnoreList(const char* path, CheckSlot* slot) : path_(path), slot_(slot) {}

    // True when a line of the list names address: the first line that agrees
    // with it case-insensitively as far as the shorter of the two goes
    // (strcmp_nocase). A line left empty names nothing. The list is read once,
    // at the first question, into an index (ignore_index.h); a list too large
    // for the index is read again from its beginning for every question.
    bool names(const char* address);

private:
    bool names_by_reading(const char* address);

    enum class Source { unread, missing, indexed, file };
    const char* path_;
    CheckSlot* slot_;
    Source source_ = Source::unread;
    char ownBuffer_[512];  // the reader's buffer without a slot
    File file_;
    std::optional<TextModeReader> reader_;  // of file_, read for every question
};

}  // namespace veltrap

#endif
