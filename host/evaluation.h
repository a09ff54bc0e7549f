// Evaluation on a labelled corpus: learn from part of it, check the rest,
// and count what the plug-in got right.
#ifndef VELTRAP_HOST_EVALUATION_H
#define VELTRAP_HOST_EVALUATION_H

#include <cstddef>
#include <string>

#include "mail_reader.h"

namespace host {

class PluginSession;
class EvaluationCurve;

// The split: of each class, in corpus order, messages 0, N, 2N, ... are
// learned and all others checked. Deterministic, and both halves keep the
// corpus's mix of sources.
inline bool learned_in_split(std::size_t index, std::size_t every) { return index % every == 0; }

struct Confusion {
    std::size_t spamJudgedSpam = 0;
    std::size_t spamJudgedHam = 0;
    std::size_t hamJudgedSpam = 0;
    std::size_t hamJudgedHam = 0;
};

// A rate as the part of a whole; undefined while the whole is 0.
struct Share {
    std::size_t part = 0, whole = 0;
    bool defined() const { return whole != 0; }
    double percent() const { return 100.0 * static_cast<double>(part) / static_cast<double>(whole); }
};
Share precision(const Confusion& c);    // of the messages judged spam, those that are spam
Share recall(const Confusion& c);       // of the spam checked, that judged spam
Share ham_as_spam(const Confusion& c);  // of the ham checked, that judged spam

struct EvaluationResult {
    std::size_t hamTotal = 0, spamTotal = 0;
    std::size_t learnedHam = 0, learnedSpam = 0;
    Confusion confusion;
    double learnSeconds = 0.0;  // in the plug-in's calls, reading the mail not counted
    double checkSeconds = 0.0;
    bool failed = false;       // a message could not be read
    bool interrupted = false;  // the user stopped it; the counts are those so far

    std::size_t learned() const { return learnedHam + learnedSpam; }
    std::size_t checked() const {
        const Confusion& c = confusion;
        return c.spamJudgedSpam + c.spamJudgedHam + c.hamJudgedSpam + c.hamJudgedHam;
    }
};

// The files of both classes in the order the evaluation reads them: taken
// in turn, each time from the class that has had the smaller share of its
// files so far (ham first on a tie), so that the classes are mixed through
// the whole run. Each element is a listing of one file.
struct ClassFile {
    mail::MailFiles file;
    bool spam = false;
};
std::vector<ClassFile> interleave(const mail::MailFiles& ham, const mail::MailFiles& spam);

// Reads the mail once, as a stream in the order of interleave: each message
// is learned or checked as the split says, so that every check is judged by
// what was learned before it, as with mail arriving. Each check is told to
// the curve, when there is one.
EvaluationResult evaluate(PluginSession& session, const mail::MailFiles& ham, const mail::MailFiles& spam, std::size_t every,
                          EvaluationCurve* curve = nullptr);

// The confusion table, precision, recall and speed, as printed.
std::string format_evaluation(const EvaluationResult& result);

}  // namespace host

#endif
