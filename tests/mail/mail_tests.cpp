// The mail library's reader on its own, for the cases the shipped sample
// leaves out: header fields, and files read as the stand-in host reads them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files.h"
#include "mail_reader.h"

namespace {

// The mail reader's rules on their own, for the cases the sample leaves out.
TEST(MailReader, HeaderFieldsAreUnfoldedTrimmedAndEndAtTheEmptyLine) {
    const auto fields = mail::parse_header_fields(
        "Subject : Hello\r\n  world \r\n"
        "Not a header line\r\n\tits continuation\r\n"
        "To:\r\n\tdana@home.example\r\n"
        "\r\n"
        "Cc: in the body\r\n");
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].name, "Subject");
    EXPECT_EQ(fields[0].value, "Hello  world");
    EXPECT_EQ(fields[1].name, "To");
    EXPECT_EQ(fields[1].value, "dana@home.example");
}

// A file read as the host reads it: each message's source and header
// section, and what could not be read, in order.
struct ReadCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> read;  // "source|headers" for a message, "! text" for an error, "~ text" for a note
};

class MailReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(MailReading, GivesTheHeaderSectionsOfItsMessages) {
    const ReadCase& c = GetParam();
    const std::string path = test::exe_folder() + "mail_reading.eml";
    test::write_file(path, c.bytes);
    const mail::MailInput input = mail::read_mail(path, {});
    std::vector<std::string> read;
    for (const auto& note : input.notes) read.push_back("~ " + note.substr(path.size()));
    for (const auto& m : input.messages) read.push_back(m.source.substr(path.size()) + "|" + m.headers);
    for (const auto& error : input.errors) read.push_back("! " + error.substr(path.size()));
    EXPECT_EQ(read, c.read);
}

const std::string kFrom1 = "From a@b.example Sat Mar  2 10:15:00 2024\r\n";
const std::string kFrom2 = "From c@d.example Sat Mar  2 10:16:00 2024\r\n";

INSTANTIATE_TEST_SUITE_P(
    Host, MailReading,
    ::testing::Values(
        // Bare LF made CR LF, a bare CR kept; the body is not read.
        ReadCase{"line_ends", "To: a@b.example\nX: c\rd\n\nbody\n", {"|To: a@b.example\r\nX: c\rd\r\n\r\n"}},
        ReadCase{"no_body", "To: a@b.example\r\n", {"|To: a@b.example\r\n"}},
        ReadCase{"no_line_end", "To: a@b.example", {"|To: a@b.example"}},
        ReadCase{"no_header", "\r\nTo: a@b.example\r\n", {"! : unreadable message: it does not begin with a header field"}},
        ReadCase{"empty", "", {"~ : empty file, no message"}},
        // A "From " line starts a message only after an empty line, which
        // belongs to neither message.
        ReadCase{"mbox",
                 kFrom1 + "To: x@y.example\r\n\r\nbody\r\nFrom here on\r\n\r\n" + kFrom2 + "To: z@w.example\r\n",
                 {"#1|To: x@y.example\r\n\r\n", "#2|To: z@w.example\r\n"}},
        ReadCase{"mbox_bare_lf", "From a\nTo: x@y.example\n\nFrom b\nTo: z@w.example\n\n",
                 {"#1|To: x@y.example\r\n", "#2|To: z@w.example\r\n\r\n"}},
        ReadCase{"mbox_empty_message", kFrom1 + "\r\n" + kFrom2 + "To: z@w.example\r\n",
                 {"#2|To: z@w.example\r\n", "! #1 (line 1): unreadable message: it does not begin with a header field"}},
        ReadCase{"mbox_from_line_only", "From a@b.example", {"~ : mbox file without a message"}},
        ReadCase{"mbox_last_from_line_unended", kFrom1 + "To: x@y.example\r\n\r\nFrom c", {"|To: x@y.example\r\n"}},
        // An mbox of one message is named as its file, not as "#1".
        ReadCase{"mbox_of_one", kFrom1 + "To: x@y.example\r\n\r\nbody\r\n", {"|To: x@y.example\r\n\r\n"}},
        // Files joined with no empty line between them: the "From " line is
        // body to an mbox reader, and said so.
        ReadCase{"mbox_joined_without_empty_line",
                 kFrom1 + "To: x@y.example\r\n\r\nbody\r\n" + kFrom2 + "To: z@w.example\r\n\r\nmore\r\n\r\n" +
                     kFrom1 + "To: v@u.example\r\n\r\nlast\r\n" + kFrom2 + "To: t@s.example\r\n",
                 {"~ : 2 \"From \" lines began a message; 2 more that follow no empty line were read as part of "
                  "the message before (files joined into an mbox need an empty line between them)",
                  "#1|To: x@y.example\r\n\r\n", "#2|To: v@u.example\r\n\r\n"}},
        // A UTF-8 byte-order mark, as Notepad writes it, is no part of the message.
        ReadCase{"utf8_bom", "\xEF\xBB\xBFTo: a@b.example\r\n\r\nbody\r\n", {"|To: a@b.example\r\n\r\n"}},
        ReadCase{"utf8_bom_mbox", "\xEF\xBB\xBF" + kFrom1 + "To: a@b.example\r\n", {"|To: a@b.example\r\n"}},
        // Not mail: the first line's field name is none that mail uses.
        ReadCase{"json", "{\"From\": \"a@b.example\", \"To\": \"c@d.example\"}\n",
                 {"! : unreadable message: it does not begin with a header field"}},
        ReadCase{"nul_first", std::string("\0To: a@b.example\r\n", 19),
                 {"! : unreadable message: it does not begin with a header field"}},
        // A NUL within the header section is handed over as a space.
        ReadCase{"nul_in_value", std::string("To: a@b\0.example\r\nCc: c\0\0\r\n\r\nbody\0\r\n", 36),
                 {"~ : 3 NUL bytes in the header section, handed over as spaces",
                  "|To: a@b .example\r\nCc: c  \r\n\r\n"}},
        // An unescaped "From " line after an empty line in a body: the
        // "message" it starts is named with its line.
        ReadCase{"mbox_unescaped_from",
                 kFrom1 + "To: x@y.example\r\n\r\nDear all,\r\n\r\nFrom what I hear, it works.\r\n\r\n" + kFrom2 +
                     "To: z@w.example\r\n",
                 {"#1|To: x@y.example\r\n\r\n", "#3|To: z@w.example\r\n",
                  "! #2 (line 6): unreadable message: it does not begin with a header field; if it belongs to message "
                  "#1, a body line there begins with \"From \" after an empty line, unescaped (a mail program writes "
                  "\">From \")"}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
