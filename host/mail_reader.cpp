/*
 * Turns a path into messages cut down to their headers, and headers into fields. read_mail hands
 * each file to read_file, which loads it whole, normalizes its line ends, splits it when it begins
 * with an mbox "From " line, and passes each piece to add_message. Problems are collected in the
 * MailInput as text and do not stop the remaining files. The splitting functions return views into
 * the text they are given, so that text must outlive them; they look for CR LF, so normalizing
 * comes first.
 */
#include "mail_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "folders.h"

namespace host {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kMboxFrom = "From ";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ends_with_nocase(std::string_view name, std::string_view suffix) {
    // Without this test, name.end() - suffix.size() would point before the start of the name.
    if (suffix.size() > name.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), name.end() - suffix.size(),
                      [](char a, char b) { return lower(a) == lower(b); });
}

bool wanted(const std::string& name, const ReadOptions& options) {
    if (name.empty() || name[0] == '.') return false;
    if (options.extensions.empty()) return true;
    return std::any_of(options.extensions.begin(), options.extensions.end(),
                       [&](const std::string& ext) { return ends_with_nocase(name, ext); });
}

// Length of the header field name at the start of the text, blanks before
// the colon excluded; 0 when the first line is no header field.
std::size_t field_name_length(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] > ' ' && text[i] < 127 && text[i] != ':') ++i;
    const std::size_t nameLength = i;
    while (i < text.size() && is_blank(text[i])) ++i;
    // "Subject : hi" gives 7. An mbox line such as "From bob Mon" gives 0, because a letter and
    // not a colon follows the blanks.
    return nameLength > 0 && i < text.size() && text[i] == ':' ? nameLength : 0;
}

void add_message(MailInput& input, std::string source, std::string_view message) {
    if (!starts_with_header_field(message)) {
        input.errors.push_back(source + ": unreadable message: it does not begin with a header field");
        return;
    }
    // The header section is a view into the caller's text, so it is copied here; the body is not
    // kept.
    input.messages.push_back(MailMessage{std::move(source), std::string(header_section(message))});
}

void read_file(MailInput& input, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        input.errors.push_back(path + ": cannot open: " + std::strerror(errno));
        return;
    }
    std::string bytes;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart,
    // and it must be asked while the stream is open.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        input.errors.push_back(path + ": cannot read: " + std::strerror(errno));
        return;
    }
    if (bytes.empty()) {
        input.notes.push_back(path + ": empty file, no message");
        return;
    }
    // Must stay alive until the last add_message below, since the views from split_mbox point into
    // it.
    const std::string text = normalize_line_ends(bytes);
    if (text.compare(0, kMboxFrom.size(), kMboxFrom) != 0) {
        add_message(input, path, text);
        return;
    }
    const std::vector<std::string_view> messages = split_mbox(text);
    if (messages.empty()) input.notes.push_back(path + ": mbox file without a message");
    // The number is the place in the mbox, counting refused messages too: when #2 has no header
    // field, the next one is still #3.
    for (std::size_t i = 0; i < messages.size(); ++i) add_message(input, path + "#" + std::to_string(i + 1), messages[i]);
}

}  // namespace

MailInput read_mail(const std::string& path, const ReadOptions& options) {
    MailInput input;
    switch (path_kind(path)) {
        case PathKind::missing:
            input.errors.push_back(path + ": no such file or folder");
            break;
        case PathKind::file:
            read_file(input, path);
            break;
        case PathKind::folder: {
            std::vector<std::string> names;
            if (!list_files(path, names)) {
                input.errors.push_back(path + ": cannot list the folder");
                break;
            }
            names.erase(std::remove_if(names.begin(), names.end(),
                                       [&](const std::string& name) { return !wanted(name, options); }),
                        names.end());
            // The search gives no promised order. This one compares character codes, so 10.eml
            // comes before 2.eml.
            std::sort(names.begin(), names.end());
            for (const std::string& name : names) read_file(input, join_path(path, name));
            if (names.empty()) input.notes.push_back(path + ": no message files in the folder");
            break;
        }
    }
    return input;
}

std::string normalize_line_ends(std::string_view text) {
    std::string out;
    // Room for one added CR per 32 bytes; text with shorter lines just makes the string grow
    // again.
    out.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

std::string_view header_section(std::string_view message) {
    // An empty first line means the message has no header at all.
    if (message.substr(0, 2) == kCrLf) return message.substr(0, 2);
    const std::size_t end = message.find("\r\n\r\n");
    // The 4 takes in the CR LF of the last header line and the empty line: in "A: 1", empty line,
    // body, end is 4 and 8 characters are kept.
    return end == std::string_view::npos ? message : message.substr(0, end + 4);
}

std::vector<std::string_view> split_mbox(std::string_view text) {
    std::vector<std::string_view> messages;
    std::size_t fromLine = text.compare(0, kMboxFrom.size(), kMboxFrom) == 0 ? 0 : std::string_view::npos;
    while (fromLine != std::string_view::npos) {
        const std::size_t lineEnd = text.find(kCrLf, fromLine);
        if (lineEnd == std::string_view::npos) break;  // a "From " line and nothing after it
        const std::size_t start = lineEnd + 2;
        // The next message's "From " line follows an empty line; the search
        // begins at the CR LF that ends this "From " line, so that an empty
        // message is found too.
        const std::size_t separator = text.find("\r\n\r\nFrom ", lineEnd);
        if (separator == std::string_view::npos) {
            messages.push_back(text.substr(start));
            break;
        }
        // Keeps the CR LF that ends the message's last line and drops the empty line. For an empty
        // message separator equals lineEnd, so the length is lineEnd + 2 - start, which is 0.
        messages.push_back(text.substr(start, separator + 2 - start));
        // Skips both CR LF pairs, landing on the next "From ".
        fromLine = separator + 4;
    }
    return messages;
}

bool starts_with_header_field(std::string_view text) { return field_name_length(text) > 0; }

std::vector<HeaderField> parse_header_fields(std::string_view headers) {
    std::vector<HeaderField> fields;
    bool inField = false;  // whether a continuation line belongs to the last field
    while (!headers.empty()) {
        const std::size_t end = headers.find(kCrLf);
        const std::string_view line = headers.substr(0, end);
        // The last line may lack a CR LF; end + 2 would then wrap around, so the rest is dropped
        // whole.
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
        // Surely found, as nameLength is above 0; the name holds no colon, so the first one ends
        // it and later ones belong to the value.
        const std::size_t colon = line.find(':');
        fields.push_back(HeaderField{std::string(line.substr(0, nameLength)), std::string(line.substr(colon + 1))});
    }
    // Trimming waits until folded lines are joined: "Subject: a" continued by " b" is first " a
    // b", then "a b".
    for (HeaderField& field : fields) field.value = std::string(trim_blanks(field.value));
    return fields;
}

}  // namespace host
