/*
 * Scans the address database against a message's header values, tallies the records they name and
 * turns the tallies into a spam verdict. The scan goes one of two ways: through the index, which
 * holds candidates in rounds and judges each round together, or plainly, testing record by record.
 * Both ways hand each find to the same counting step, so tallies, bad list and observer calls come
 * out alike. The verdict is worked out last, since it needs the complete tallies.
 */
#include "header_check/message_check.h"

#include <cstring>

#include "address_db/record_scan.h"
#include "header_check/address_match.h"
#include "header_check/check_storage.h"
#include "header_check/ignore_list.h"
#include "header_check/message_addresses.h"

namespace veltrap {

namespace {

// Needs list.length to be at most 199, or room would wrap around; each append keeps that true.
// With 195 characters held, the separator brings the list to 197 and the address gives its first
// 2; from then on room is 0 and nothing more is added.
void append_cut(BadList& list, const char* text) {
    const std::size_t room = kBadListSize - 1 - list.length;
    std::size_t n = 0;
    while (n < room && text[n] != '\0') ++n;
    std::memcpy(list.text + list.length, text, n);
    list.length += n;
    list.text[list.length] = '\0';
}

}  // namespace

void BadList::add(const char* address) {
    if (length > 0) append_cut(*this, ", ");
    append_cut(*this, address);
}

void count_found_record(const DBRecord& record, bool ignored, CheckResult& result) {
    if (ignored) {
        ++result.ignoredHits;
        return;
    }
    switch (classify(record)) {
        case RecordClass::good:
            ++result.goodHits;
            break;
        case RecordClass::bad:
            // Rises even when the list's text is full, so badHits can exceed the number of
            // addresses listed.
            ++result.badHits;
            result.badList.add(record.address);
            break;
        case RecordClass::mixed:
        case RecordClass::unused:
            ++result.otherHits;
            break;
    }
}

void decide_verdict(CheckResult& result, int prioWhitelist) {
    // With prioWhitelist set, a single good, other or ignored hit outweighs the bad ones: 3 bad
    // and 1 ignored give no spam, while with prioWhitelist 0 they do.
    const bool nothingForIt = result.goodHits == 0 && result.otherHits == 0 && result.ignoredHits == 0;
    result.spam = result.badHits > 0 && (prioWhitelist == 0 || nothingForIt);
}

namespace {

// Counts a found record and tells the observer, when there is one.
void take_found_record(const DBRecord& record, bool ignored, CheckResult& result,
                       const FoundRecordObserver* observer) {
    count_found_record(record, ignored, result);
    if (observer != nullptr) observer->found(record, ignored, observer->context);
}

// What the index hands over of each round: the records a header value
// names, asked of the ignore list together, then counted in database order.
struct CountedRound {
    IgnoreList& ignoreList;
    CheckResult& result;
    const FoundRecordObserver* observer;

    void ask(const char* const* addresses, bool* ignored, std::size_t count) {
        ignoreList.name_all(addresses, ignored, count);
    }
    void found(const DBRecord& record, bool ignored) { take_found_record(record, ignored, result, observer); }
};

void scan_with_index(RecordScan& scan, const char* ignorePath, const HeaderFields& fields, CheckSlot& slot,
                     CheckResult& result, const FoundRecordObserver* observer) {
    IgnoreList ignoreList(ignorePath, &slot);
    MessageAddresses addresses(fields, slot.addresses);
    CountedRound round{ignoreList, result, observer};
    // A record learning could not have written is never found, so it is not held.
    scan.for_each([&](const RecordView& view) {
        // The filter runs first, so only records that pass it cost the learnable test.
        if (addresses.may_name(view) && learnable_in_block(view.bytes()))
            addresses.hold(view, round);
        return true;
    });
    // A round is judged inside hold only when the next record finds no room, so the last one is
    // still waiting here. Without this call its finds would never be counted.
    addresses.judge(round);
}

void scan_plainly(RecordScan& scan, const char* ignorePath, const HeaderFields& fields, CheckResult& result,
                  const FoundRecordObserver* observer) {
    IgnoreList ignoreList(ignorePath, nullptr);
    DBRecord record;
    // The ignore list is asked only about a record that passed both tests, and at once, so finds
    // are counted in database order without rounds.
    while (scan.next(record))
        if (learnable_address(record) && fields_name_address(fields, record.address))
            take_found_record(record, ignoreList.names(record.address), result, observer);
}

CheckResult check(const char* dbPath, const char* ignorePath, const HeaderFields& fields, int prioWhitelist,
                  CheckPath path, const FoundRecordObserver* observer) {
    // Keeps its zero tallies when the database does not open, and decide_verdict then answers not
    // spam.
    CheckResult result;
    RecordScan scan(dbPath);
    if (scan.is_open() && path == CheckPath::indexed) {
        // A check never waits for storage: past the pool it goes the plain way.
        const CheckStorage storage;
        if (storage.slot() != nullptr)
            scan_with_index(scan, ignorePath, fields, *storage.slot(), result, observer);
        else
            scan_plainly(scan, ignorePath, fields, result, observer);
    } else if (scan.is_open()) {
        scan_plainly(scan, ignorePath, fields, result, observer);
    }
    decide_verdict(result, prioWhitelist);
    return result;
}

}  // namespace

CheckResult check_message(const char* dbPath, const char* ignorePath, const HeaderFields& fields, int prioWhitelist,
                          CheckPath path) {
    return check(dbPath, ignorePath, fields, prioWhitelist, path, nullptr);
}

CheckResult check_message_observed(const char* dbPath, const char* ignorePath, const HeaderFields& fields,
                                   int prioWhitelist, const FoundRecordObserver& observer, CheckPath path) {
    return check(dbPath, ignorePath, fields, prioWhitelist, path, &observer);
}

}  // namespace veltrap
