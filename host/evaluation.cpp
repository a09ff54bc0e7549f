#include "evaluation.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "mail_run.h"
#include "plugin_session.h"

namespace host {

namespace {

// Time spent in the plug-in's calls.
class Stopwatch {
public:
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

// One reading of both classes, ham first. Learning, it counts every
// message and learns those the split picks; checking, it checks the others.
class EvaluationRun : public MailRun {
public:
    enum class Phase { learn, check };

    EvaluationRun(Phase phase, PluginSession& session, const MailFiles& ham, const MailFiles& spam, std::size_t every,
                  EvaluationResult& result)
        // Checking reads what learning read, and says nothing about it again.
        : MailRun(phase == Phase::learn ? "learning" : "checking", ham.totalBytes + spam.totalBytes,
                  phase == Phase::learn),
          phase_(phase), session_(session), ham_(ham), spamFiles_(spam), every_(every), result_(result) {}

    // False when interrupted.
    bool read_both() {
        spam_ = false;
        index_ = 0;
        if (!read(ham_)) return false;
        spam_ = true;
        index_ = 0;
        return read(spamFiles_);
    }

    Stopwatch watch;

private:
    void handle(const MailMessage& message) override {
        const bool learned = learned_in_split(index_++, every_);
        if (phase_ == Phase::learn) {
            ++(spam_ ? result_.spamTotal : result_.hamTotal);
            if (!learned) return;
            watch.time([&] { session_.learn(message.headers, spam_); });
            ++(spam_ ? result_.learnedSpam : result_.learnedHam);
        } else if (!learned) {
            const std::vector<HeaderField> fields = parse_header_fields(message.headers);
            bool judgedSpam = false;
            watch.time([&] { judgedSpam = session_.check(static_cast<std::uint32_t>(++checked_), fields).spam; });
            Confusion& c = result_.confusion;
            ++(spam_ ? (judgedSpam ? c.spamJudgedSpam : c.spamJudgedHam)
                     : (judgedSpam ? c.hamJudgedSpam : c.hamJudgedHam));
        }
    }

    Phase phase_;
    PluginSession& session_;
    const MailFiles& ham_;
    const MailFiles& spamFiles_;
    std::size_t every_;
    EvaluationResult& result_;
    bool spam_ = false;  // the class being read
    std::size_t index_ = 0, checked_ = 0;
};

void appendf(std::string& out, const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
}

unsigned long ul(std::size_t n) { return static_cast<unsigned long>(n); }

// " 73.2 %", or "n/a" when nothing was counted.
std::string share(std::size_t part, std::size_t whole) {
    if (whole == 0) return "  n/a  ";
    char text[32];
    std::snprintf(text, sizeof text, "%5.1f %%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return text;
}

void append_share(std::string& out, const char* what, std::size_t part, std::size_t whole, const char* explained) {
    appendf(out, "%-12s %s  (%lu of the %lu %s)\n", what, share(part, whole).c_str(), ul(part), ul(whole), explained);
}

void append_speed(std::string& out, const char* what, std::size_t count, double seconds) {
    appendf(out, "%-12s %lu messages in %.1f s", what, ul(count), seconds);
    if (seconds > 0.0) appendf(out, " (%.0f messages per second)", static_cast<double>(count) / seconds);
    out += "\n";
}

}  // namespace

EvaluationResult evaluate(PluginSession& session, const MailFiles& ham, const MailFiles& spam, std::size_t every) {
    EvaluationResult result;
    EvaluationRun learning(EvaluationRun::Phase::learn, session, ham, spam, every, result);
    result.interrupted = !learning.read_both();
    result.failed = learning.failed();
    result.learnSeconds = learning.watch.seconds();
    if (result.interrupted) return result;
    learning.progress().clear();

    EvaluationRun checking(EvaluationRun::Phase::check, session, ham, spam, every, result);
    result.interrupted = !checking.read_both();
    result.checkSeconds = checking.watch.seconds();
    return result;
}

std::string format_evaluation(const EvaluationResult& r) {
    const Confusion& c = r.confusion;
    const std::size_t checkedSpam = c.spamJudgedSpam + c.spamJudgedHam;
    const std::size_t checkedHam = c.hamJudgedSpam + c.hamJudgedHam;
    const std::size_t judgedSpam = c.spamJudgedSpam + c.hamJudgedSpam;
    std::string out;
    appendf(out, "Corpus:  %lu messages, %lu ham and %lu spam\n", ul(r.hamTotal + r.spamTotal), ul(r.hamTotal),
            ul(r.spamTotal));
    appendf(out, "Learned: %lu (%lu ham, %lu spam); checked: %lu (%lu ham, %lu spam)\n\n",
            ul(r.learnedHam + r.learnedSpam), ul(r.learnedHam), ul(r.learnedSpam), ul(checkedHam + checkedSpam),
            ul(checkedHam), ul(checkedSpam));
    appendf(out, "%-16s %12s %16s\n", "", "judged spam", "judged not spam");
    appendf(out, "%-16s %12lu %16lu\n", ("spam (" + std::to_string(checkedSpam) + ")").c_str(), ul(c.spamJudgedSpam),
            ul(c.spamJudgedHam));
    appendf(out, "%-16s %12lu %16lu\n\n", ("ham (" + std::to_string(checkedHam) + ")").c_str(), ul(c.hamJudgedSpam),
            ul(c.hamJudgedHam));
    append_share(out, "Precision", c.spamJudgedSpam, judgedSpam, "messages judged spam are spam");
    append_share(out, "Recall", c.spamJudgedSpam, checkedSpam, "spam messages were judged spam");
    append_share(out, "Ham as spam", c.hamJudgedSpam, checkedHam, "ham messages were judged spam");
    append_speed(out, "Learning", r.learnedHam + r.learnedSpam, r.learnSeconds);
    append_speed(out, "Checking", checkedHam + checkedSpam, r.checkSeconds);
    return out;
}

}  // namespace host
