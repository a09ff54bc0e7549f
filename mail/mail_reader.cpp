#include "mail_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "platform/program_files.h"
#include "line_reader.h"
#include "text/text.h"

namespace mail {

// The platform seam's file questions, as this reader asks them.
using veltrap::binary_standard_input;
using veltrap::file_identity;
using veltrap::file_size;
using veltrap::FileIdentity;
using veltrap::FolderEntries;
using veltrap::is_disk_file;
using veltrap::join_path;
using veltrap::list_folder;
using veltrap::open_for_reading;
using veltrap::path_kind;
using veltrap::PathKind;

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kMboxFrom = "From ";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

bool ends_with_nocase(std::string_view name, std::string_view suffix) {
    return suffix.size() <= name.size() && veltrap::equal_nocase(name.substr(name.size() - suffix.size()), suffix);
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool wanted(const std::string& name, const ReadOptions& options) {
    if (name.empty() || name[0] == '.') return false;
    if (options.extensions.empty()) return true;
    return std::any_of(options.extensions.begin(), options.extensions.end(),
                       [&](const std::string& ext) { return ends_with_nocase(name, ext); });
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the header field name at the start of the text, blanks before
// the colon excluded; 0 when the first line is no header field.
std::size_t field_name_length(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] > ' ' && text[i] < 127 && text[i] != ':') ++i;
    const std::size_t nameLength = i;
    while (i < text.size() && is_blank(text[i])) ++i;
    return nameLength > 0 && i < text.size() && text[i] == ':' ? nameLength : 0;
}

// The longest header section read; a longer one makes its message unreadable.
constexpr std::size_t kMaxHeaderSection = 1 << 20;
// What of a body line is kept: enough to tell an empty line and a "From "
// line that looks like the one that begins an mbox message.
constexpr std::size_t kBodyLineKept = 128;

// The byte-order mark that Notepad and others write before UTF-8 text.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Hands the messages of one stream to the visitor, numbering those of an mbox.
class MessageSender {
public:
    MessageSender(const std::string& name, MailVisitor& visitor, const LineReader& reader, std::uint64_t bytesBefore)
        : name_(name), visitor_(visitor), reader_(reader), bytesBefore_(bytesBefore) {}

    // False when the visitor wants no more. A message whose header section
    // ran past kMaxHeaderSection is reported, not handed over. The messages
    // of an mbox that holds more than one are numbered: "#N" after the name.
    bool send(MailMessage& message, bool inMbox, bool numbered) {
        ++count_;
        message.source = numbered ? name_ + "#" + std::to_string(count_) : name_;
        visitor_.bytes_read(bytesBefore_ + reader_.consumed());
        if (message.headers.size() > kMaxHeaderSection) {
            visitor_.error(message.source + (inMbox ? " (line " + std::to_string(message.line) + ")" : "") +
                           ": unreadable message: its header section is longer than " +
                           std::to_string(kMaxHeaderSection >> 20) + " MB");
            return true;
        }
        if (!starts_like_mail(message.headers)) {
            visitor_.error(unreadable(message, inMbox));
            return true;
        }
        const std::size_t nuls = replace_nuls(message.headers);
        if (nuls > 0)
            visitor_.note(message.source + ": " + std::to_string(nuls) + " NUL byte" + (nuls == 1 ? "" : "s") +
                          " in the header section, handed over as " + (nuls == 1 ? "a space" : "spaces"));
        return visitor_.message(message);
    }

    std::size_t count() const { return count_; }

private:
    std::string unreadable(const MailMessage& message, bool inMbox) const {
        std::string text = message.source;
        if (inMbox) text += " (line " + std::to_string(message.line) + ")";
        text += ": unreadable message: it does not begin with a header field";
        // A body line "From ..." after an empty line splits a message in two.
        if (inMbox && count_ > 1)
            text += "; if it belongs to message #" + std::to_string(count_ - 1) + ", a body line there begins with \"From \" "
                    "after an empty line, unescaped (a mail program writes \">From \")";
        return text;
    }

    // A NUL would end the text where the plug-in reads a C string.
    static std::size_t replace_nuls(std::string& headers) {
        std::size_t count = 0;
        for (char& c : headers)
            if (c == '\0') {
                c = ' ';
                ++count;
            }
        return count;
    }

    const std::string& name_;
    MailVisitor& visitor_;
    const LineReader& reader_;
    std::uint64_t bytesBefore_;
    std::size_t count_ = 0;
};

bool ends_with_line_end(const std::string& line) { return !line.empty() && line.back() == '\n'; }

// Whether a line that begins with "From " looks like the line that begins
// an mbox message: "From ", the sender, a blank, and a time of day (hh:mm).
bool looks_like_mbox_from_line(std::string_view line) {
    if (!starts_with(line, kMboxFrom)) return false;
    const std::size_t blank = line.find(' ', kMboxFrom.size());
    if (blank == std::string_view::npos || blank == kMboxFrom.size()) return false;
    for (std::size_t i = blank + 1; i + 4 < line.size(); ++i)
        if (is_digit(line[i]) && is_digit(line[i + 1]) && line[i + 2] == ':' && is_digit(line[i + 3]) &&
            is_digit(line[i + 4]))
            return true;
    return false;
}

// The messages of an mbox whose first "From " line has just been read: each
// begins after a line that starts with "From " at the start of the stream
// or after an empty line, and that empty line belongs to no message. Each
// message is handed over once the next one begins, so that a file that
// holds one message is named as a file, not as "#1" of many.
bool read_mbox(LineReader& reader, std::string& line, MessageSender& sender, MailVisitor& visitor,
               const std::string& name) {
    MailMessage message;
    MailMessage held;
    bool holding = false;
    std::size_t unseparated = 0;  // "From " lines like a message's first, without an empty line before
    bool open = ends_with_line_end(line);  // a "From " line with nothing after it starts no message
    message.line = reader.line_number();
    bool inHeaders = true;
    bool afterEmptyLine = false;  // held back: it ends the message when a "From " line follows
    // Header lines are kept until the section passes its bound; of the rest,
    // only what tells "From " and an empty line.
    const auto keep = [&] {
        const bool header = inHeaders && !afterEmptyLine && message.headers.size() <= kMaxHeaderSection;
        return header ? kMaxHeaderSection + 1 - message.headers.size() : kBodyLineKept;
    };
    const auto finish = [&](bool last) {
        if (holding && !sender.send(held, true, true)) return false;
        if (last) return sender.send(message, true, sender.count() > 0);
        held = std::move(message);
        holding = true;
        return true;
    };
    bool goOn = true;
    while (open && reader.next_mail_line(line, keep())) {
        if (afterEmptyLine && starts_with(line, kMboxFrom)) {
            if (!finish(false)) return false;
            message = MailMessage{};
            message.line = reader.line_number();
            open = ends_with_line_end(line);
            inHeaders = true;
            afterEmptyLine = false;
            continue;
        }
        if (looks_like_mbox_from_line(line)) ++unseparated;
        if (afterEmptyLine && inHeaders) {
            message.headers += kCrLf;  // it ends the header section
            inHeaders = false;
        }
        afterEmptyLine = line == kCrLf;
        if (inHeaders && !afterEmptyLine && message.headers.size() <= kMaxHeaderSection) message.headers += line;
    }
    if (open) {
        if (afterEmptyLine && inHeaders && message.headers.size() <= kMaxHeaderSection) message.headers += kCrLf;
        goOn = finish(true);
    } else if (holding) {
        goOn = sender.send(held, true, sender.count() > 0);
    }
    if (unseparated > 0) {
        const std::size_t began = sender.count();
        visitor.note(name + ": " + std::to_string(began) + " \"From \" line" + (began == 1 ? "" : "s") +
                     " began a message; " + std::to_string(unseparated) + " more that follow" +
                     (unseparated == 1 ? "s" : "") + " no empty line " + (unseparated == 1 ? "was" : "were") +
                     " read as part of the message before (files joined into an mbox need an empty line "
                     "between them)");
    }
    return goOn;
}

bool same_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ends_with_nocase(a, b);
}

bool holds_folder(const std::vector<std::string>& folders, std::string_view name) {
    return std::any_of(folders.begin(), folders.end(), [&](const std::string& f) { return same_nocase(f, name); });
}

// Finds the files of folders, in the order they are read.
class MailLister {
public:
    explicit MailLister(const ReadOptions& options) : options_(options) {}

    void add_file(const std::string& path) {
        found.files.push_back(MailFile{path, file_size(path)});
        found.totalBytes += found.files.back().size;
    }

    // A folder named to be read, with (recursive) every folder below it.
    void add_tree(const std::string& path) {
        visited_.clear();
        add_folder(path, 0);
    }

    MailFiles found;

private:
    static constexpr int kMaxDepth = 32;  // a bound on the nesting

    // A Maildir (a folder holding cur/ and new/) yields the files of cur/,
    // then of new/; tmp/ holds messages still being delivered. Any other
    // folder yields its files, then, with --recursive, its subfolders':
    // never a link to a folder, and each folder once, by its identity, so
    // that no link or mount leads the reading round in a loop.
    void add_folder(const std::string& path, int depth) {
        FileIdentity identity;
        if (file_identity(path, identity) && !visited_.insert(identity).second) {
            found.notes.push_back(path + ": a folder read already, not read again");
            return;
        }
        FolderEntries entries;
        if (!list_folder(path, entries)) {
            found.errors.push_back(path + ": cannot list the folder");
            return;
        }
        const bool maildir = holds_folder(entries.folders, "cur") && holds_folder(entries.folders, "new");
        if (maildir) {
            add_maildir_part(join_path(path, "cur"));
            add_maildir_part(join_path(path, "new"));
        } else {
            add_sorted(path, entries.files, [&](const std::string& name) { return wanted(name, options_); });
        }
        if (!options_.recursive) return;
        std::sort(entries.links.begin(), entries.links.end());
        for (const std::string& name : entries.links)
            if (!name.empty() && (name[0] != '.' || maildir))
                found.notes.push_back(join_path(path, name) + ": a link to a folder, not followed");
        if (depth >= kMaxDepth) {
            found.errors.push_back(path + ": folders nested more than " + std::to_string(kMaxDepth) +
                                   " deep, the ones below are left out");
            return;
        }
        std::vector<std::string>& folders = entries.folders;
        folders.erase(std::remove_if(folders.begin(), folders.end(),
                                     [&](const std::string& name) {
                                         if (maildir && (same_nocase(name, "cur") || same_nocase(name, "new") ||
                                                         same_nocase(name, "tmp")))
                                             return true;
                                         // A Maildir's own folders begin with a dot.
                                         return name.empty() || (name[0] == '.' && !maildir);
                                     }),
                      folders.end());
        std::sort(folders.begin(), folders.end());
        for (const std::string& name : folders) add_folder(join_path(path, name), depth + 1);
    }

    void add_maildir_part(const std::string& path) {
        FolderEntries entries;
        if (!list_folder(path, entries)) {
            found.errors.push_back(path + ": cannot list the folder");
            return;
        }
        // Maildir names carry no extension; --ext does not apply.
        add_sorted(path, entries.files, [](const std::string& name) { return !name.empty() && name[0] != '.'; });
    }

    template <typename Keep>
    void add_sorted(const std::string& folder, std::vector<std::string>& names, Keep keep) {
        names.erase(std::remove_if(names.begin(), names.end(), [&](const std::string& name) { return !keep(name); }),
                    names.end());
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) add_file(join_path(folder, name));
    }

    const ReadOptions& options_;
    std::set<FileIdentity> visited_;  // the folders of the tree at hand
};

}  // namespace

MailFiles list_mail(const std::vector<std::string>& paths, const ReadOptions& options) {
    MailLister lister(options);
    for (const std::string& path : paths) {
        if (path == kStandardInput) {
            lister.found.files.push_back(MailFile{path, 0});
            continue;
        }
        switch (path_kind(path)) {
            case PathKind::missing:
                lister.found.errors.push_back(path + ": no such file or folder");
                break;
            case PathKind::file:
                lister.add_file(path);
                break;
            case PathKind::folder: {
                const std::size_t before = lister.found.files.size();
                lister.add_tree(path);
                if (lister.found.files.size() == before)
                    lister.found.notes.push_back(path + ": no message files in the folder");
                break;
            }
        }
    }
    return std::move(lister.found);
}

bool read_mail_stream(std::FILE* stream, const std::string& name, MailVisitor& visitor, std::uint64_t bytesBefore) {
    LineReader reader(stream);
    MessageSender sender(name, visitor, reader, bytesBefore);
    std::string line;
    bool goOn = true;
    const bool read = reader.next_mail_line(line, kMaxHeaderSection + 1);
    if (read && starts_with(line, kUtf8Bom)) line.erase(0, kUtf8Bom.size());
    if (!read) {
        if (!reader.failed()) visitor.note(name + ": empty file, no message");
    } else if (!starts_with(line, kMboxFrom)) {
        // One message; its body is not read.
        MailMessage message;
        do message.headers += line;
        while (line != kCrLf && message.headers.size() <= kMaxHeaderSection &&
               reader.next_mail_line(line, kMaxHeaderSection + 1 - message.headers.size()));
        goOn = sender.send(message, false, false);
    } else {
        goOn = read_mbox(reader, line, sender, visitor, name);
        if (goOn && sender.count() == 0 && !reader.failed()) visitor.note(name + ": mbox file without a message");
    }
    if (reader.failed()) visitor.error(name + ": cannot read: " + std::strerror(errno));
    return goOn;
}

bool read_mail(const MailFiles& files, MailVisitor& visitor) {
    std::uint64_t bytes = 0;
    for (const MailFile& file : files.files) {
        if (file.path == kStandardInput) {
            if (!read_mail_stream(binary_standard_input(), file.path, visitor, bytes)) return false;
            continue;
        }
        std::FILE* stream = open_for_reading(file.path);
        if (stream == nullptr) {
            visitor.error(file.path + ": cannot open: " + std::strerror(errno));
        } else if (!is_disk_file(stream)) {
            std::fclose(stream);
            visitor.error(file.path + ": cannot open: the name is that of a device, not of a file "
                                      "(Windows keeps NUL, CON, AUX, PRN, COM1 and the like, with any extension)");
        } else {
            const bool goOn = read_mail_stream(stream, file.path, visitor, bytes);
            std::fclose(stream);
            if (!goOn) return false;
        }
        bytes += file.size;
        visitor.bytes_read(bytes);
    }
    return true;
}

MailInput read_mail(const std::string& path, const ReadOptions& options) {
    struct Collector : MailVisitor {
        MailInput input;
        bool message(const MailMessage& m) override {
            input.messages.push_back(m);
            return true;
        }
        void error(const std::string& text) override { input.errors.push_back(text); }
        void note(const std::string& text) override { input.notes.push_back(text); }
    } collector;
    const MailFiles files = list_mail({path}, options);
    collector.input.errors = files.errors;
    collector.input.notes = files.notes;
    read_mail(files, collector);
    return std::move(collector.input);
}

bool starts_like_mail(std::string_view text) {
    const std::size_t nameLength = field_name_length(text);
    if (nameLength == 0 || !is_letter(text[0])) return false;
    return std::all_of(text.begin(), text.begin() + nameLength,
                       [](char c) { return is_letter(c) || is_digit(c) || c == '-' || c == '_'; });
}

std::vector<HeaderField> parse_header_fields(std::string_view headers) {
    std::vector<HeaderField> fields;
    bool inField = false;  // whether a continuation line belongs to the last field
    while (!headers.empty()) {
        const std::size_t end = headers.find(kCrLf);
        const std::string_view line = headers.substr(0, end);
        headers.remove_prefix(end == std::string_view::npos ? headers.size() : end + 2);
        if (line.empty()) break;  // the empty line ends the header section
        if (is_blank(line[0])) {
            // Unfolding: the line break goes, the blanks that begin the line stay.
            if (inField) fields.back().value += line;
            continue;
        }
        const std::size_t nameLength = field_name_length(line);
        inField = nameLength > 0;
        if (!inField) continue;  // not a header field: left out, with its continuation lines
        const std::size_t colon = line.find(':');
        fields.push_back(HeaderField{std::string(line.substr(0, nameLength)), std::string(line.substr(colon + 1))});
    }
    for (HeaderField& field : fields) field.value = std::string(trim_blanks(field.value));
    return fields;
}

}  // namespace mail
