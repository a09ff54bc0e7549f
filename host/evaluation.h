// Evaluation on a labelled corpus: learn from part of it, check the rest,
// and count what the plug-in got right.
#ifndef VELTRAP_HOST_EVALUATION_H
#define VELTRAP_HOST_EVALUATION_H

#include <cstddef>
#include <string>
#include <vector>

#include "mail_reader.h"

namespace host {

class PluginSession;

struct LabelledMessage {
    const MailMessage* message;
    bool spam;
};

// The split: of each class, in corpus order, messages 0, N, 2N, ... are
// learned and all others checked. Deterministic, and both halves keep the
// corpus's mix of sources.
struct CorpusSplit {
    std::vector<LabelledMessage> learn;
    std::vector<LabelledMessage> check;
};
CorpusSplit split_corpus(const std::vector<MailMessage>& ham, const std::vector<MailMessage>& spam,
                         std::size_t every);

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
    double learnSeconds = 0.0;
    double checkSeconds = 0.0;
};

// Learns and checks through the started session.
EvaluationResult evaluate(PluginSession& session, const CorpusSplit& split, std::size_t hamTotal,
                          std::size_t spamTotal);

// The confusion table, precision, recall and speed, as printed.
std::string format_evaluation(const EvaluationResult& result);

}  // namespace host

#endif
