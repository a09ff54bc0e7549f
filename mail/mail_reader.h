// Reading mail as a mail client does: single message files, folders of them
// and mbox files, with every line end turned into CR LF. Mail is read as a
// stream, one message at a time, and only the header section of each message
// is kept, so memory stays bounded by the largest header section whatever
// the size of the input. Depends on nothing but the platform seam
// (platform/program_files.h) and line_reader.h, so that the stand-in host
// and veltrap-db read mail the same way.
#ifndef VELTRAP_MAIL_READER_H
#define VELTRAP_MAIL_READER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace mail {

struct MailMessage {
    std::string source;   // the file, with "#N" for the Nth message of an mbox
    std::string headers;  // the header section with CR LF line ends, up to and including the empty line
    std::uint64_t line = 1;  // the line of its file where it begins (an mbox message: its "From " line)
};

struct HeaderField {
    std::string name;   // without the colon
    std::string value;  // folded lines joined, outer blanks removed
};

struct ReadOptions {
    // Folders yield only the files whose names end in one of these (compared
    // without regard to case); empty means every file.
    std::vector<std::string> extensions;
    // Whether folders yield their subfolders' files too.
    bool recursive = false;
};

// The files to read, found before any is read.
struct MailFile {
    std::string path;
    std::uint64_t size = 0;
};
struct MailFiles {
    std::vector<MailFile> files;
    std::vector<std::string> errors;  // paths that name nothing or cannot be listed
    std::vector<std::string> notes;   // folders without a message file
    std::uint64_t totalBytes = 0;
};

// The path that stands for the standard input.
constexpr const char* kStandardInput = "-";

// Every file the paths stand for, in the order they are read: a file as it
// is; a folder's files sorted by name (hidden files left out), then, when
// recursive, its subfolders' in name order (hidden ones left out; links to
// folders are not followed, and a folder met again under one named path is
// not read again, each with a note); a Maildir
// (a folder holding cur/ and new/) the files of cur/, then of new/, never
// of tmp/; kStandardInput as it is (its size unknown, 0).
MailFiles list_mail(const std::vector<std::string>& paths, const ReadOptions& options);

// Receives what the reading finds, in order.
class MailVisitor {
public:
    virtual ~MailVisitor() = default;
    // A message; false stops the reading after it.
    virtual bool message(const MailMessage& message) = 0;
    // A file or a message that could not be read.
    virtual void error(const std::string& text) = 0;
    // A file that held no message, or a message handed over changed.
    virtual void note(const std::string& text) = 0;
    // Bytes read of all files so far, told before each message.
    virtual void bytes_read(std::uint64_t) {}
};

// What reading one input gave, all at once: for callers that want every
// header section in memory (a benchmark), not for the host's commands.
struct MailInput {
    std::vector<MailMessage> messages;
    std::vector<std::string> errors;  // inputs and messages that could not be read, one line each
    std::vector<std::string> notes;   // inputs that held no message
};
MailInput read_mail(const std::string& path, const ReadOptions& options);

// Reads the messages of every file; false when the visitor stopped it.
bool read_mail(const MailFiles& files, MailVisitor& visitor);

// Reads the messages of one open stream, named name in what it reports;
// bytesBefore is added to the count told to bytes_read. False when the
// visitor stopped it.
bool read_mail_stream(std::FILE* stream, const std::string& name, MailVisitor& visitor,
                      std::uint64_t bytesBefore = 0);

// True when the line at the start of the text is a header field as mail
// writes them: a name of letters, digits, hyphens and underscores that
// begins with a letter, optional blanks, then a colon. A message must begin
// so; a note or a JSON file ({"key": ...) does not. Further lines of the
// header section are read by the wider rule of parse_header_fields.
bool starts_like_mail(std::string_view text);

// The header fields of a header section in CR LF form, in order.
std::vector<HeaderField> parse_header_fields(std::string_view headers);

}  // namespace mail

#endif
