#include "evaluation.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "plugin_session.h"
#include "progress.h"

namespace host {

namespace {

void append_split(CorpusSplit& split, const std::vector<MailMessage>& messages, bool spam, std::size_t every) {
    for (std::size_t i = 0; i < messages.size(); ++i)
        (i % every == 0 ? split.learn : split.check).push_back(LabelledMessage{&messages[i], spam});
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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

CorpusSplit split_corpus(const std::vector<MailMessage>& ham, const std::vector<MailMessage>& spam,
                         std::size_t every) {
    CorpusSplit split;
    append_split(split, ham, false, every);
    append_split(split, spam, true, every);
    return split;
}

EvaluationResult evaluate(PluginSession& session, const CorpusSplit& split, std::size_t hamTotal,
                          std::size_t spamTotal) {
    EvaluationResult result;
    result.hamTotal = hamTotal;
    result.spamTotal = spamTotal;

    auto start = std::chrono::steady_clock::now();
    {
        Progress progress("learning", split.learn.size());
        for (std::size_t i = 0; i < split.learn.size(); ++i) {
            const LabelledMessage& m = split.learn[i];
            session.learn(m.message->headers, m.spam);
            ++(m.spam ? result.learnedSpam : result.learnedHam);
            progress.update(i + 1);
        }
    }
    result.learnSeconds = seconds_since(start);

    start = std::chrono::steady_clock::now();
    {
        Progress progress("checking", split.check.size());
        for (std::size_t i = 0; i < split.check.size(); ++i) {
            const LabelledMessage& m = split.check[i];
            const bool judgedSpam = session.check(static_cast<std::uint32_t>(i + 1),
                                                  parse_header_fields(m.message->headers))
                                        .spam;
            Confusion& c = result.confusion;
            ++(m.spam ? (judgedSpam ? c.spamJudgedSpam : c.spamJudgedHam)
                      : (judgedSpam ? c.hamJudgedSpam : c.hamJudgedHam));
            progress.update(i + 1);
        }
    }
    result.checkSeconds = seconds_since(start);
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
