// Evaluation on a labelled corpus: learn from part of it, check the rest,
// and count what the plug-in got right.
#ifndef VELTRAP_HOST_EVALUATION_H
#define VELTRAP_HOST_EVALUATION_H

#include <cstddef>
#include <string>

#include "mail_reader.h"

namespace host {

class PluginSession;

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

struct EvaluationResult {
    std::size_t hamTotal = 0, spamTotal = 0;
    std::size_t learnedHam = 0, learnedSpam = 0;
    Confusion confusion;
    double learnSeconds = 0.0;  // in the plug-in's calls, reading the mail not counted
    double checkSeconds = 0.0;
    bool failed = false;       // a message could not be read
    bool interrupted = false;  // the user stopped it; the counts are those so far
};

// Learns and checks through the started session. The mail is read twice,
// as a stream: first to learn, then to check.
EvaluationResult evaluate(PluginSession& session, const MailFiles& ham, const MailFiles& spam, std::size_t every);

// The confusion table, precision, recall and speed, as printed.
std::string format_evaluation(const EvaluationResult& result);

}  // namespace host

#endif
