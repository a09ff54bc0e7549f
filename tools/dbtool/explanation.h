// Why the plug-in judges a message as it does, worked out by the plug-in's
// own check (check_message with an observer): the stored addresses it found,
// and the single changes that would turn its verdict. And what learning the
// message would count, by the plug-in's own recipient scanner.
#ifndef VELTRAP_DBTOOL_EXPLANATION_H
#define VELTRAP_DBTOOL_EXPLANATION_H

#include <cstdint>
#include <string>
#include <vector>

#include "address_db/address_db.h"
#include "header_check/message_check.h"
#include "database_file.h"
#include "veltrap_plugin.h"

namespace dbtool {

struct FoundAddress {
    veltrap::DBRecord record;
    bool ignored = false;
    std::vector<std::string> headers;  // the names of the headers whose values name it, in order
    std::string ignoreLine;            // the ignore-list line that names it, when ignored
};

struct VerdictChange {
    enum class Kind { remove, ignore };  // veltrap-db remove ADDRESS; an ignore-list line ADDRESS
    Kind kind;
    std::string address;
};

struct Explanation {
    int prio = 0;
    veltrap::CheckResult result;  // the plug-in's judgement with prio
    bool spamWithOtherSetting = false;
    std::vector<FoundAddress> found;    // in database order
    std::vector<VerdictChange> turns;   // each one alone turns the verdict
};

Explanation explain_check(const std::string& dbPath, const std::string& ignorePath, const MSGHDR* hdr, int prio);

// An address learning takes from a message, cut as learning cuts it, and
// how often the message names it: learning counts it that often.
struct LearnedRecipient {
    std::string address;
    unsigned times = 0;
};

// The addresses learning takes from the To, CC and Bcc headers of
// headerBlock, by the plug-in's own recipient scanner: each once, in the
// order first found.
std::vector<LearnedRecipient> learned_recipients(const std::string& headerBlock);

// learned_recipients of every message of the files at paths (a file, an
// mbox, a folder, or "-" for the standard input), in order. Throws
// ToolError (Exit::no_file) when any of them cannot be read.
std::vector<std::vector<LearnedRecipient>> read_learned_recipients(const std::vector<std::string>& paths);

// One address learning would take (cut as learning cuts it), and its record
// before and after learning the message as spam and as not spam.
struct LearnedAddress {
    std::string address;
    unsigned times = 0;       // how often the message names it
    bool known = false;       // whether the database holds it already
    veltrap::DBRecord before{};
    veltrap::DBRecord asSpam{};
    veltrap::DBRecord asHam{};
};

// The addresses of the To, CC and Bcc headers of headerBlock, in the order
// first found, counted into records as learning at time now would count them.
// The database's records are found by a walk of its file.
std::vector<LearnedAddress> explain_learning(const Database& db, const std::string& headerBlock, std::uint32_t now);

}  // namespace dbtool

#endif
