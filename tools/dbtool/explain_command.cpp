// explain: the plug-in's judgement of each message of a file (or of the
// standard input), and with --learn what learning it would count.
#include <ctime>
#include <string>
#include <vector>

#include "commands.h"
#include "database_file.h"
#include "explain_settings.h"
#include "explanation.h"
#include "folders.h"
#include "header_list.h"
#include "mail_reader.h"
#include "platform/tool_platform.h"
#include "platform/file_handle.h"
#include "records.h"

namespace dbtool {

namespace {

// The class names explain uses: what each class means for the verdict.
const char* explain_class(const DBRecord& r) {
    // Judged from the record's counters alone, not from the ignore list; decision() handles an
    // ignored address before it asks for the class.
    switch (classify(r)) {
        case RecordClass::good: return "good only";
        case RecordClass::bad: return "bad only";
        case RecordClass::mixed: return "both";
        case RecordClass::unused: return "never counted";
    }
    // Reached only if classify returns a value with no case above; the texts and TSV columns then
    // still get a string.
    return "?";
}

std::string verdict_text(bool spam) { return spam ? "spam" : "not spam"; }

// The separator goes in only once out holds something, so none leads the result: "To" and "CC"
// with ", " give "To, CC". Each item passes through printable here, so callers hand over raw text.
std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : separator) + printable(item);
    return out;
}

// Joins the items as an English list and adds no quotes: one item stands alone, two give "a and
// b", three give "a, b and c". Items are written as they are, so the caller must have made them
// printable.
std::string quoted_list(const std::vector<std::string>& items) {
    std::string out;
    // The test for the first item comes before the test for the last, because a single item is
    // both and must get no " and ".
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return out;
}

// What decided the verdict, in one sentence.
std::string decision(const Explanation& e) {
    // Each address found goes into exactly one list. The ignored test comes first, so a bad-only
    // address on the ignore list counts as speaking for the message and not against it.
    std::vector<std::string> bad, speaking;
    for (const FoundAddress& f : e.found) {
        const std::string address = printable(address_of(f.record));
        if (f.ignored)
            speaking.push_back(address + " (ignored)");
        else if (classify(f.record) == RecordClass::bad)
            bad.push_back(address);
        else
            speaking.push_back(address + " (" + explain_class(f.record) + ")");
    }
    // Built before the branches because two of them use it; when bad is empty and the verdict is
    // not spam, it goes unused.
    const std::string badText = (bad.size() == 1 ? "the bad-only address " : "the bad-only addresses ") + quoted_list(bad);
    // With PrioWhitelist 0 the sentence leaves out addresses that speak for the message; with 1 it
    // adds that there are none.
    if (e.result.spam)
        return "spam: " + badText + (e.prio == 1 ? ", and nothing speaks for the message" : "");
    // Not spam despite a bad-only address: with one bad-only address a and one good address b this
    // reads "the bad-only address a would make it spam, but with PrioWhitelist 1 b (good only)
    // speaks for it".
    if (!bad.empty())
        return "not spam: " + badText + " would make it spam, but with PrioWhitelist 1 " + quoted_list(speaking) +
               (speaking.size() == 1 ? " speaks" : " speak") + " for it";
    // The addresses found are all in speaking here, either ignored or of a class other than bad
    // only.
    if (!e.found.empty()) return "not spam: none of the stored addresses named is bad only";
    return "not spam: the headers name no stored address";
}

// What stays the same for every message of one run. db and options are borrowed from explain(),
// whose locals and parameters must outlive this; settings is held by value.
struct Reading {
    std::string dbPath;
    const Database* db;
    ExplainSettings settings;
    const Options* options;
};

// Builds the whole report of one message in a string and prints it with a single call.
void print_check_text(const std::string& source, const Explanation& e, const Reading& r) {
    std::string out = "message " + mail::printable_text(source) + "\n";
    // The other setting is computed as 1 - prio, which holds because prio is 0 or 1: a run with 1
    // also shows the verdict with 0.
    out += "  verdict: " + verdict_text(e.result.spam) + " with PrioWhitelist " + std::to_string(e.prio) + " (" +
           r.settings.prioSource + "); with PrioWhitelist " + std::to_string(1 - e.prio) + ": " +
           verdict_text(e.spamWithOtherSetting) + "\n";
    if (e.result.badList.length > 0) out += "  reported: " + printable(e.result.badList.text) + "\n";
    if (e.found.empty()) {
        out += "  the headers name no stored address\n";
    } else {
        out += "  stored addresses the headers name:\n";
        for (const FoundAddress& f : e.found) {
            out += "    " + printable(address_of(f.record)) + "\n";
            out += "      " + std::string(explain_class(f.record)) + ": good " + std::to_string(f.record.counterGood) +
                   ", bad " + std::to_string(f.record.counterBad) + "; last good " + local_time(f.record.lastGood) +
                   ", last bad " + local_time(f.record.lastBad) + "\n";
            out += "      in " + joined(f.headers, ", ") + "\n";
            if (f.ignored) out += "      ignored: the ignore list's line \"" + printable(f.ignoreLine) + "\" names it\n";
        }
    }
    out += "  decided: " + decision(e) + "\n";
    // Each turn is one change the user can make, worded as a command to run or as a line to add to
    // the ignore list in use.
    for (const VerdictChange& t : e.turns) {
        const std::string change = t.kind == VerdictChange::Kind::remove
                                       ? "veltrap-db remove " + t.address
                                       : "add the line \"" + t.address + "\" to " + r.settings.ignorePath;
        out += "  to turn it: " + change + "\n";
    }
    print(out);
}

// The first column tells the kind of row (message, address, decided or change) and the second
// names the message, so rows can be filtered and joined again.
void print_check_tsv(const std::string& source, const Explanation& e) {
    const std::string name = printable(source);
    std::string out = "message\t" + name + "\t" + verdict_text(e.result.spam) + "\t" + std::to_string(e.prio) + "\t" +
                      verdict_text(e.spamWithOtherSetting) + "\t" + printable(e.result.badList.text) + "\n";
    // An address row has eleven columns whether or not the address is ignored: the last two hold
    // "ignored" and the matching line, or are both empty. Headers are joined by a bare comma, as
    // they share one column.
    for (const FoundAddress& f : e.found)
        out += "address\t" + name + "\t" + printable(address_of(f.record)) + "\t" + explain_class(f.record) + "\t" +
               std::to_string(f.record.counterGood) + "\t" + std::to_string(f.record.counterBad) + "\t" +
               local_time(f.record.lastGood) + "\t" + local_time(f.record.lastBad) + "\t" + joined(f.headers, ",") +
               "\t" + (f.ignored ? "ignored\t" + printable(f.ignoreLine) : std::string("\t")) + "\n";
    out += "decided\t" + name + "\t" + decision(e) + "\n";
    for (const VerdictChange& t : e.turns)
        out += "change\t" + name + "\t" + (t.kind == VerdictChange::Kind::remove ? "remove" : "ignore") + "\t" +
               t.address + "\n";
    print(out);
}

std::string counters(const DBRecord& r) {
    return "good " + std::to_string(r.counterGood) + ", bad " + std::to_string(r.counterBad);
}

// Shows each address as stored now and then the two alternative outcomes, learning the message as
// spam or as not spam; they are not applied one after the other.
void print_learning_text(const std::string& source, const std::vector<LearnedAddress>& learned) {
    std::string out = "message " + mail::printable_text(source) + "\n";
    if (learned.empty()) out += "  learning takes no address: its To, CC and Bcc headers name none\n";
    for (const LearnedAddress& l : learned) {
        out += "  " + printable(l.address) + (l.times > 1 ? " (" + std::to_string(l.times) + " times)" : "") + "\n";
        // before is read only for a known address; otherwise the line says that nothing is stored.
        out += "    now:         " + (l.known ? counters(l.before) : std::string("not stored")) + "\n";
        out += "    as spam:     " + counters(l.asSpam) + "; last bad " + local_time(l.asSpam.lastBad) + "\n";
        out += "    as not spam: " + counters(l.asHam) + "; last good " + local_time(l.asHam.lastGood) + "\n";
    }
    print(out);
}

// Four columns joined by three tabs; the placeholder for a new address in print_learning_tsv must
// match this count.
std::string tsv_record(const DBRecord& r) {
    return std::to_string(r.counterGood) + "\t" + std::to_string(r.counterBad) + "\t" + local_time(r.lastGood) + "\t" +
           local_time(r.lastBad);
}

// One row of 17 columns for each address: four that identify it, five for the present state and
// four for each outcome. "new" with four tabs fills the same five columns as "known" with its
// record. A message without addresses yields no row.
void print_learning_tsv(const std::string& source, const std::vector<LearnedAddress>& learned) {
    std::string out;
    for (const LearnedAddress& l : learned)
        out += "learn\t" + printable(source) + "\t" + printable(l.address) + "\t" + std::to_string(l.times) + "\t" +
               (l.known ? "known\t" + tsv_record(l.before) : std::string("new\t\t\t\t")) + "\t" +
               tsv_record(l.asSpam) + "\t" + tsv_record(l.asHam) + "\n";
    print(out);
}

// Explains each message as the mail reader hands it over, so reports appear in reading order. It
// keeps a reference to the Reading, which must outlive it.
class ExplainVisitor : public mail::MailVisitor {
public:
    explicit ExplainVisitor(const Reading& reading) : r_(reading) {}

    bool message(const mail::MailMessage& message) override {
        const Options& o = *r_.options;
        if (o.learn) {
            // Learning is worked out from the database already loaded and the raw headers, with
            // the present time cut to 32 bits as the time of learning.
            const auto learned = explain_learning(*r_.db, message.headers, static_cast<std::uint32_t>(std::time(nullptr)));
            o.tsv ? print_learning_tsv(message.source, learned) : print_learning_text(message.source, learned);
        } else {
            // The check gets parsed headers and the database's path, not the loaded database.
            // fields must stay alive and unchanged until explain_check has returned, because list
            // points into it.
            const std::vector<mail::HeaderField> fields = mail::parse_header_fields(message.headers);
            const mail::HeaderList list(fields);  // points into fields
            const Explanation e = explain_check(r_.dbPath, r_.settings.ignorePath, list.get(), r_.settings.prio);
            o.tsv ? print_check_tsv(message.source, e) : print_check_text(message.source, e, r_);
        }
        ++messages_;
        return true;
    }
    // An error is told at once and remembered for the exit code; reports already printed stand.
    void error(const std::string& text) override {
        note(text);
        failed_ = true;
    }
    void note(const std::string& text) override { dbtool::note(text); }

    bool failed() const { return failed_; }
    std::size_t messages() const { return messages_; }

private:
    const Reading& r_;
    bool failed_ = false;
    std::size_t messages_ = 0;
};

// The mail files the tool's operands name; the mail reader takes UTF-8
// paths, the tool's are in the ANSI code page.
mail::MailFiles list_messages(const std::vector<std::string>& operands) {
    std::vector<std::string> paths;
    // The mark for the standard input is not a path, so it is passed on without conversion.
    for (const std::string& operand : operands)
        paths.push_back(operand == mail::kStandardInput ? operand : utf8_path(operand));
    return mail::list_mail(paths, mail::ReadOptions{});
}

// Gathers recipients and errors without printing the errors, so that read_learned_recipients can
// decide at the end whether the whole input was good.
class RecipientVisitor : public mail::MailVisitor {
public:
    bool message(const mail::MailMessage& message) override {
        // An entry is added even when a message names no recipient, so the entries match the
        // messages one for one, in order.
        messages.push_back(learned_recipients(message.headers));
        return true;
    }
    void error(const std::string& text) override { errors.push_back(text); }
    void note(const std::string& text) override { dbtool::note(text); }

    std::vector<std::vector<LearnedRecipient>> messages;
    std::vector<std::string> errors;
};

}  // namespace

// All or nothing: a single error in listing or reading throws, and the caller gets no partial
// result to learn from.
std::vector<std::vector<LearnedRecipient>> read_learned_recipients(const std::vector<std::string>& paths) {
    const mail::MailFiles files = list_messages(paths);
    for (const std::string& text : files.notes) note(text);
    RecipientVisitor visitor;
    // Errors from listing start the same list that reading adds to. If there are any, the messages
    // are not read at all, since the outcome is already a failure.
    visitor.errors = files.errors;
    if (visitor.errors.empty()) mail::read_mail(files, visitor);
    // The move is spelt out because a member of a local object is not moved on return by itself.
    if (visitor.errors.empty()) return std::move(visitor.messages);
    std::string why;
    for (const std::string& error : visitor.errors) why += "\n  " + error;
    throw ToolError(Exit::no_file, count_of(visitor.errors.size(), "message or file", "messages or files") +
                                       " could not be read, so nothing was changed:" + why);
}

// Loads without the writer lock, as nothing is written here. An unreadable database ends the
// command, while a damaged but readable one gives a warning and goes on.
Exit explain(const std::string& path, const Options& o) {
    const Database db = load_database(path);
    if (!db.check.readable()) throw ToolError(Exit::damaged, path + ": " + describe_damage(db).front());
    if (db.check.damaged())
        note("warning: " + path + " is damaged (see veltrap-db verify); the plug-in judges by the records it reads");
    // Declared after db and before visitor, so that what it points to outlives it and it outlives
    // the visitor.
    const Reading reading{path, &db, find_explain_settings(path, o), &o};
    // Only the text form of the check gets this heading; TSV output starts with its rows. The
    // ignore list is opened just to tell whether there is one.
    if (!o.tsv && !o.learn)
        print("database " + path + " (" + count_of(db.check.records, "record", "records") + "), ignore list " +
              reading.settings.ignorePath +
              (veltrap::File(reading.settings.ignorePath.c_str(), "rt") ? "\n" : " (there is none)\n"));

    const mail::MailFiles files = list_messages(o.operands);
    // Unlike read_learned_recipients, errors in listing do not stop the run: the remaining
    // messages are still explained. They are kept here because the visitor knows only of errors
    // met while reading.
    bool failed = !files.errors.empty();
    for (const std::string& error : files.errors) note(error);
    for (const std::string& text : files.notes) note(text);
    ExplainVisitor visitor(reading);
    mail::read_mail(files, visitor);
    // One unreadable message or file is enough for this exit code, even when others were
    // explained; the verdicts themselves do not affect it.
    return failed || visitor.failed() ? Exit::unreadable_message : Exit::ok;
}

}  // namespace dbtool
