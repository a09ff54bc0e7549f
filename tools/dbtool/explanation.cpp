#include "explanation.h"

#include <cstring>
#include <unordered_map>

#include "header_check/address_match.h"
#include "header_check/header_fields.h"
#include "header_check/ignore_list.h"
#include "learning/learning.h"
#include "platform/file_handle.h"
#include "records.h"
#include "text/text.h"

namespace dbtool {

namespace {

void note_found(const veltrap::DBRecord& record, bool ignored, void* context) {
    FoundAddress found;
    found.record = record;
    found.ignored = ignored;
    static_cast<std::vector<FoundAddress>*>(context)->push_back(found);
}

// The verdict the plug-in's counting gives the found records with the
// ignore list changed: an ignored record counts as ignored.
template <typename Ignored, typename Kept>
bool verdict_with(const std::vector<FoundAddress>& found, int prio, Ignored ignored, Kept kept) {
    veltrap::CheckResult result;
    for (const FoundAddress& f : found)
        if (kept(f)) veltrap::count_found_record(f.record, ignored(f), result);
    veltrap::decide_verdict(result, prio);
    return result.spam;
}

void add_changes_that_turn(Explanation& e) {
    const bool spam = e.result.spam;
    // A found record's address is one learning writes (learnable_address):
    // it is typed as one argument and written as one line.
    for (const FoundAddress& candidate : e.found) {
        const std::string address = candidate.record.address;
        // remove drops every record of these bytes.
        const bool removed = verdict_with(
            e.found, e.prio, [](const FoundAddress& f) { return f.ignored; },
            [&](const FoundAddress& f) { return address_of(f.record) != address; });
        if (removed != spam) e.turns.push_back({VerdictChange::Kind::remove, address});
        // A new line names every record that agrees with it as far as the shorter goes.
        const bool ignoring = verdict_with(
            e.found, e.prio,
            [&](const FoundAddress& f) { return f.ignored || veltrap::strcmp_nocase(address.c_str(), f.record.address) == 0; },
            [](const FoundAddress&) { return true; });
        if (!candidate.ignored && ignoring != spam) e.turns.push_back({VerdictChange::Kind::ignore, address});
    }
}

}  // namespace

Explanation explain_check(const std::string& dbPath, const std::string& ignorePath, const MSGHDR* hdr, int prio) {
    Explanation e;
    e.prio = prio;
    const veltrap::FoundRecordObserver observer{note_found, &e.found};
    const veltrap::HeaderFields fields(hdr);
    e.result = veltrap::check_message_observed(dbPath.c_str(), ignorePath.c_str(), fields, prio, observer);
    veltrap::CheckResult other = e.result;
    veltrap::decide_verdict(other, prio == 0 ? 1 : 0);
    e.spamWithOtherSetting = other.spam;

    for (FoundAddress& f : e.found) {
        for (const HDRFIELD& field : fields)
            if (veltrap::value_names_address(veltrap::field_value(field), f.record.address))
                f.headers.push_back(veltrap::field_name(field));
        if (!f.ignored) continue;
        veltrap::File list(ignorePath.c_str(), "rt");
        char line[veltrap::kIgnoreLineSize];
        if (list && veltrap::find_ignore_line(list.get(), f.record.address, line)) f.ignoreLine = line;
    }
    add_changes_that_turn(e);
    return e;
}

namespace {

void note_recipient(const char* address, unsigned long length, void* context) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(address, veltrap::learned_length(length));
}

// A record counted once more as learning counts it: the verdict's counter
// raised (never past its largest value) and its time set to now.
void count_once(veltrap::DBRecord& r, short verdict, std::uint32_t now) {
    if (verdict == 1) {
        r.counterBad = veltrap::saturating_increment(r.counterBad);
        r.lastBad = now;
    } else {
        r.counterGood = veltrap::saturating_increment(r.counterGood);
        r.lastGood = now;
    }
}

}  // namespace

std::vector<LearnedRecipient> learned_recipients(const std::string& headerBlock) {
    std::vector<std::string> scanned;
    veltrap::scan_recipients(headerBlock.c_str(), note_recipient, &scanned);
    std::vector<LearnedRecipient> recipients;
    std::unordered_map<std::string, std::size_t> places;  // a header of a megabyte names thousands
    for (const std::string& address : scanned) {
        const auto [place, first] = places.emplace(address, recipients.size());
        if (first) recipients.push_back({address, 1});
        else ++recipients[place->second].times;
    }
    return recipients;
}

std::vector<LearnedAddress> explain_learning(const Database& db, const std::string& headerBlock, std::uint32_t now) {
    const std::vector<LearnedRecipient> recipients = learned_recipients(headerBlock);
    RecordList addresses;
    for (const LearnedRecipient& recipient : recipients) addresses.push_back(record_of(recipient.address, {}));
    FirstRecords found(addresses);
    if (!recipients.empty()) walk_again(db, [&](const DBRecord& r) { found.see(r); });
    std::vector<LearnedAddress> learned;
    for (std::size_t i = 0; i < recipients.size(); ++i) {
        LearnedAddress l;
        l.address = recipients[i].address;
        l.times = recipients[i].times;
        // The first record of the same bytes is the one learning counts.
        const FirstRecords::Found& first = found[found.first(l.address)];
        l.known = first.known();
        l.before = record_of(l.address, first);
        // A new record starts with both times set to the time it is learned.
        if (!l.known) l.before.lastGood = l.before.lastBad = now;
        l.asSpam = l.asHam = l.before;
        for (unsigned k = 0; k < l.times; ++k) {
            count_once(l.asSpam, 1, now);
            count_once(l.asHam, 0, now);
        }
        learned.push_back(l);
    }
    return learned;
}

}  // namespace dbtool
