/*
 * Teaches a plug-in session part of a labelled corpus, has it judge the rest, and turns the counts
 * into a printed report. evaluate walks the interleaved files and hands them one by one to
 * EvaluationRun, whose handle learns or checks each message and writes its counts straight into
 * the shared EvaluationResult. The two stopwatches are copied into that result once reading has
 * ended. format_evaluation needs nothing but the finished result, and the rates it prints come
 * from the confusion counts.
 */
#include "evaluation.h"

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "evaluation_curve.h"
#include "mail_run.h"
#include "plugin_session.h"

namespace host {

namespace {

// Time spent in the plug-in's calls.
class Stopwatch {
public:
    // Adds the duration of work to the running sum, so one stopwatch totals many short calls and
    // leaves out what happens between them.
    template <typename Work>
    void time(Work&& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    double seconds() const { return seconds_; }

private:
    double seconds_ = 0.0;
};

// The one reading of both classes: it counts every message and learns
// those the split picks, checking the others.
class EvaluationRun : public MailRun {
public:
    EvaluationRun(PluginSession& session, std::uint64_t totalBytes, std::size_t every, EvaluationCurve* curve,
                  EvaluationResult& result)
        : MailRun("evaluating", totalBytes), session_(session), every_(every), curve_(curve), result_(result) {}

    // False when interrupted.
    bool read_file(const ClassFile& file) {
        // Set before reading, because handle is given a message without its class and takes it
        // from here.
        spam_ = file.spam;
        return read(file.file);
    }

    Stopwatch learning, checking;

private:
    void handle(const mail::MailMessage& message) override {
        // Each class has its own index, which runs on across files. With every = 3, ham 0, 3, 6
        // and spam 0, 3, 6 are learned, however the two are interleaved. every must not be 0,
        // since the split takes a remainder by it.
        const bool learned = learned_in_split((spam_ ? spamIndex_ : hamIndex_)++, every_);
        ++(spam_ ? result_.spamTotal : result_.hamTotal);
        if (learned) {
            learning.time([&] { session_.learn(message.headers, spam_); });
            ++(spam_ ? result_.learnedSpam : result_.learnedHam);
            return;
        }
        // Parsed outside the timed call, so that the checking time holds the session's work alone.
        const std::vector<mail::HeaderField> fields = mail::parse_header_fields(message.headers);
        bool judgedSpam = false;
        // The increment comes first, so checks are numbered from 1; learned messages use up no
        // number.
        checking.time([&] { judgedSpam = session_.check(static_cast<std::uint32_t>(++checked_), fields).spam; });
        Confusion& c = result_.confusion;
        ++(spam_ ? (judgedSpam ? c.spamJudgedSpam : c.spamJudgedHam) : (judgedSpam ? c.hamJudgedSpam : c.hamJudgedHam));
        // Comes after the count above, so the curve sees totals that already include this message.
        if (curve_ != nullptr) curve_->checked(result_);
    }

    PluginSession& session_;
    std::size_t every_;
    EvaluationCurve* curve_;
    EvaluationResult& result_;
    bool spam_ = false;  // the class of the file being read
    std::size_t hamIndex_ = 0, spamIndex_ = 0, checked_ = 0;
};

void appendf(std::string& out, const char* format, ...) {
    // A longer text is cut to 255 characters and still terminated, so each call should append one
    // short piece.
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
}

unsigned long ul(std::size_t n) { return static_cast<unsigned long>(n); }

// " 73.2 %", or "n/a" when nothing was counted.
std::string percent_text(Share s) {
    // Seven characters wide, like "100.0 %", so that the text after it stays aligned.
    if (!s.defined()) return "  n/a  ";
    char text[32];
    std::snprintf(text, sizeof text, "%5.1f %%", s.percent());
    return text;
}

void append_share(std::string& out, const char* what, Share s, const char* explained) {
    appendf(out, "%-12s %s  (%lu of the %lu %s)\n", what, percent_text(s).c_str(), ul(s.part), ul(s.whole), explained);
}

void append_speed(std::string& out, const char* what, std::size_t count, double seconds) {
    appendf(out, "%-12s %lu messages in %.1f s", what, ul(count), seconds);
    // The rate is left out when no time was measured, which avoids dividing by zero.
    if (seconds > 0.0) appendf(out, " (%.0f messages per second)", static_cast<double>(count) / seconds);
    out += "\n";
}

}  // namespace

// With 40 spam judged spam, 10 spam judged ham, 5 ham judged spam and 45 ham judged ham, precision
// is 40 of 45 (88.9 %), recall 40 of 50 (80.0 %) and ham as spam 5 of 50 (10.0 %).
Share precision(const Confusion& c) { return {c.spamJudgedSpam, c.spamJudgedSpam + c.hamJudgedSpam}; }
Share recall(const Confusion& c) { return {c.spamJudgedSpam, c.spamJudgedSpam + c.spamJudgedHam}; }
Share ham_as_spam(const Confusion& c) { return {c.hamJudgedSpam, c.hamJudgedSpam + c.hamJudgedHam}; }

std::vector<ClassFile> interleave(const mail::MailFiles& ham, const mail::MailFiles& spam) {
    const std::size_t hamCount = ham.files.size(), spamCount = spam.files.size();
    std::vector<ClassFile> order;
    order.reserve(hamCount + spamCount);
    std::size_t h = 0, s = 0;
    // With 2 ham and 4 spam the order is ham, spam, spam, ham, spam, spam: after the first ham, 1
    // * 4 <= s * 2 fails until s reaches 2. Once one class is used up, the other supplies the
    // rest, so an empty class is no special case.
    while (h < hamCount || s < spamCount) {
        // Ham's share so far h / hamCount against spam's s / spamCount, without division.
        const bool takeHam = s == spamCount || (h < hamCount && std::uint64_t{h} * spamCount <= std::uint64_t{s} * hamCount);
        const mail::MailFile& file = takeHam ? ham.files[h++] : spam.files[s++];
        ClassFile item;
        item.file.files.push_back(file);
        // The listing's total must match its single file, as it is built by hand here.
        item.file.totalBytes = file.size;
        item.spam = !takeHam;
        order.push_back(std::move(item));
    }
    return order;
}

EvaluationResult evaluate(PluginSession& session, const mail::MailFiles& ham, const mail::MailFiles& spam, std::size_t every,
                          EvaluationCurve* curve) {
    EvaluationResult result;
    // Given the bytes of both classes together, because the single run covers them all.
    EvaluationRun run(session, ham.totalBytes + spam.totalBytes, every, curve, result);
    for (const ClassFile& file : interleave(ham, spam)) {
        // Leaves the loop rather than the function, so the times and the failure flag are still
        // filled in for a partial run.
        if (!run.read_file(file)) {
            result.interrupted = true;
            break;
        }
    }
    run.progress().clear();
    result.failed = run.failed();
    result.learnSeconds = run.learning.seconds();
    result.checkSeconds = run.checking.seconds();
    return result;
}

std::string format_evaluation(const EvaluationResult& r) {
    const Confusion& c = r.confusion;
    const std::size_t checkedSpam = c.spamJudgedSpam + c.spamJudgedHam;
    const std::size_t checkedHam = c.hamJudgedSpam + c.hamJudgedHam;
    std::string out;
    appendf(out, "Corpus:  %lu messages, %lu ham and %lu spam\n", ul(r.hamTotal + r.spamTotal), ul(r.hamTotal),
            ul(r.spamTotal));
    appendf(out, "Learned: %lu (%lu ham, %lu spam); checked: %lu (%lu ham, %lu spam)\n\n",
            ul(r.learnedHam + r.learnedSpam), ul(r.learnedHam), ul(r.learnedSpam), ul(checkedHam + checkedSpam),
            ul(checkedHam), ul(checkedSpam));
    appendf(out, "%-16s %12s %16s\n", "", "judged spam", "judged not spam");
    // The label is joined first so that the padding applies to it as a whole; the widths 16, 12
    // and 16 match the heading row.
    appendf(out, "%-16s %12lu %16lu\n", ("spam (" + std::to_string(checkedSpam) + ")").c_str(), ul(c.spamJudgedSpam),
            ul(c.spamJudgedHam));
    appendf(out, "%-16s %12lu %16lu\n\n", ("ham (" + std::to_string(checkedHam) + ")").c_str(), ul(c.hamJudgedSpam),
            ul(c.hamJudgedHam));
    append_share(out, "Precision", precision(c), "messages judged spam are spam");
    append_share(out, "Recall", recall(c), "spam messages were judged spam");
    append_share(out, "Ham as spam", ham_as_spam(c), "ham messages were judged spam");
    append_speed(out, "Learning", r.learned(), r.learnSeconds);
    append_speed(out, "Checking", checkedHam + checkedSpam, r.checkSeconds);
    return out;
}

}  // namespace host
