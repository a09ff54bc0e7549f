// Reading mail as a mail client does: single message files, folders of them
// and mbox files, with every line end turned into CR LF. Only the header
// section of each message is kept; the plug-in never sees a body.
#ifndef VELTRAP_HOST_MAIL_READER_H
#define VELTRAP_HOST_MAIL_READER_H

#include <string>
#include <string_view>
#include <vector>

namespace host {

struct MailMessage {
    std::string source;   // the file, with "#N" for the Nth message of an mbox
    std::string headers;  // the header section with CR LF line ends, up to and including the empty line
};

struct HeaderField {
    std::string name;   // without the colon
    std::string value;  // folded lines joined, outer blanks removed
};

// What reading one input (a file or a folder) gave.
struct MailInput {
    std::vector<MailMessage> messages;
    std::vector<std::string> errors;  // inputs that could not be read, one line each
    std::vector<std::string> notes;   // inputs that held no message
};

struct ReadOptions {
    // Folders yield only the files whose names end in one of these (compared
    // without regard to case); empty means every file.
    std::vector<std::string> extensions;
};

// Reads a message file, an mbox file, or every file of a folder (sorted by
// name, without descending into subfolders, hidden files left out).
MailInput read_mail(const std::string& path, const ReadOptions& options);

// Turns every LF not preceded by CR into CR LF; a bare CR stays as it is.
std::string normalize_line_ends(std::string_view text);

// The header section of a message in CR LF form: everything up to and
// including the first empty line, or the whole text when it has none.
std::string_view header_section(std::string_view message);

// The messages of an mbox text in CR LF form: each begins after a line that
// starts with "From " at the start of the text or after an empty line.
std::vector<std::string_view> split_mbox(std::string_view text);

// True when the line at the start of the text is a header field: a name of
// printable characters other than the colon, optional blanks, then a colon.
bool starts_with_header_field(std::string_view text);

// The header fields of a header section in CR LF form, in order.
std::vector<HeaderField> parse_header_fields(std::string_view headers);

}  // namespace host

#endif
