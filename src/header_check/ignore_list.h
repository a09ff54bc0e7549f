// The ignore list: a text file kept by the user, one address per line, that
// takes addresses out of the judgement. Optional; the plug-in only reads it.
#ifndef VELTRAP_IGNORE_LIST_H
#define VELTRAP_IGNORE_LIST_H

#include <cstddef>
#include <cstdio>

#include "platform/file_handle.h"
#include "header_check/ignore_pieces.h"

namespace veltrap {

// Reads the next piece of the text stream list into line with its trailing
// line break removed (nothing else is changed); length is the length of the
// string left in line. False at the end of the list.
bool read_ignore_line(std::FILE* list, char (&line)[kIgnoreLineSize], std::size_t& length);

// Reads list from where it stands to the first piece that names address, by
// the rule of IgnoreList::names, and leaves that piece in line; false when
// none does.
bool find_ignore_line(std::FILE* list, const char* address, char (&line)[kIgnoreLineSize]);

// find_ignore_line on the list at path, from its beginning, read in binary
// as the text stream gives it (IgnorePieces): the tools' search, on Windows
// and natively alike. False also when there is no list.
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
    // (strcmp_nocase). A line left empty names nothing. Without a slot the
    // list is read from its beginning for every question.
    bool names(const char* address);

    // For each of the count addresses, whether a line names it (answers[i]).
    // The list is read once for all of them: into the slot's index at the
    // first question, where it stays for the next; a list too large for the
    // index is read in parts, each indexed and asked in turn.
    void name_all(const char* const* addresses, bool* answers, std::size_t count);

private:
    bool open();
    bool fill_from_start();
    bool names_by_reading(const char* address);
    template <typename Ask>
    void each_part(Ask ask);  // ask(const IgnoreIndex&) for each part of the list held in the slot

    enum class Source { unread, missing, indexed, parts, file };
    const char* path_;
    CheckSlot* slot_;
    Source source_ = Source::unread;
    char ownBuffer_[512];  // the stream's buffer without a slot; declared before the stream, so that it outlives it
    File file_;
    IgnorePieces pieces_;     // the list's reading into the index
    bool indexEnded_ = false;  // whether the index holds the list's last part
    bool atFirstPart_ = false;  // whether it holds the first
};

}  // namespace veltrap

#endif
