#include "learning/learning.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>

#include "address_db/address_db.h"
#include "platform/platform.h"
#include "platform/log_block.h"
#include "pool/slot_pool.h"
#include "text/text.h"

namespace veltrap {

namespace {

// The scanner's states. States 1 and 2 skip a header that names no
// recipients, with its continuation lines; states 4 to 10 read addresses
// (dot-atom "@" dot-atom) out of a To, CC or Bcc header and its continuations.
enum class State {
    line_start,   // at the start of a header line
    skip_header,  // inside a header that is not an address header
    skip_eol,     // after the line end of such a header
    end,          // an empty line: the scan ends
    addr_list,    // inside an address header, between addresses
    addr_eol,     // after the line end of an address header
    local,        // in the local part of an address
    local_dot,    // after a "." in the local part
    at,           // after the "@"
    domain,       // in the domain
    domain_dot,   // after a "." in the domain
};

// Only a CR immediately followed by an LF ends a line. p[0] is not the NUL,
// so looking at p[1] stays inside the text.
bool at_crlf(const char* p) { return p[0] == '\r' && p[1] == '\n'; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// True when the text at p begins with the whole header name, ASCII letters
// compared without regard to case; a text that ends first does not match.
bool begins_with_name(const char* p, const char* name) {
    for (std::size_t i = 0; name[i] != '\0'; ++i) {
        if (p[i] == '\0') return false;  // stop at the text's NUL, never read past it
    }
    return strcmp_nocase(p, name) == 0;
}

constexpr const char* verdict_prefix(short verdict) {
    return verdict == 0 ? "Non-Spam: " : verdict == 1 ? "Spam:     " : "ERROR:    ";
}

// Room for the addresses of a large message, in static storage for a few
// learnings at once; a learning that finds it taken learns in small batches.
constexpr int kLargeBatchSlots = 2;
AddressBytes gLargeBatches[kLargeBatchSlots][kMaxAddressesPerLearn];
SlotFlags<kLargeBatchSlots> gLargeBatchInUse;

// The addresses of one message, learned together under one hold of the
// database's writer lock: for up to kMaxAddressesPerLearn of them at a time
// (kMaxAddressesPerWrite without the static storage) their learned-address
// log lines go out as one block, and the database is opened and read once,
// with the bytes that learning them one by one would write. Every writer of
// the log holds that lock, so the log needs no lock of its own while it is
// held.
class LearnBatch {
public:
    LearnBatch(short verdict, const LearningFiles& files) : verdict_(verdict), files_(files) {}
    ~LearnBatch() {
        if (large_ >= 0) gLargeBatchInUse.give_back(large_);
    }
    LearnBatch(const LearnBatch&) = delete;
    LearnBatch& operator=(const LearnBatch&) = delete;

    void add(const char* address, unsigned long length) {
        if (count_ == kMaxAddressesPerWrite && addresses_ == small_) {
            // A large message: its addresses go to the static storage, when there is room.
            large_ = gLargeBatchInUse.take();
            if (large_ >= 0) {
                std::copy(small_, small_ + count_, gLargeBatches[large_]);
                addresses_ = gLargeBatches[large_];
                capacity_ = kMaxAddressesPerLearn;
            }
        }
        if (count_ == capacity_) learn();
        addresses_[count_++] = {address, learned_length(length)};
    }

    // Logs and counts the addresses added so far.
    void learn() {
        if (count_ == 0) return;
        if (!lock_) lock_.emplace(files_.dbPath);
        if (files_.addressLogPath[0] != '\0') {
            LogBlock block(files_.addressLogPath, lock_->held());
            for (std::size_t i = 0; i < count_; ++i) {
                block.add(verdict_prefix(verdict_));
                block.add(addresses_[i].bytes, addresses_[i].length);
                block.add("\n");
            }
            block.commit();  // a log that cannot be written loses its lines; the addresses still count
        }
        // Without the lock the database is not counted into, as add_all_to_db would not.
        const bool stored = lock_->held() && add_all_to_db_held(files_.dbPath, addresses_, count_, verdict_,
                                                                 static_cast<std::uint32_t>(std::time(nullptr))) == 0;
        if (!stored) unstored_ += count_;
        count_ = 0;
    }

    // The addresses whose database write failed.
    unsigned long unstored() const { return unstored_; }

private:
    std::optional<WriterLock> lock_;  // taken at the first learn, held to the end of the message
    short verdict_;
    const LearningFiles& files_;
    std::size_t count_ = 0;
    unsigned long unstored_ = 0;
    AddressBytes small_[kMaxAddressesPerWrite];
    AddressBytes* addresses_ = small_;
    std::size_t capacity_ = kMaxAddressesPerWrite;
    int large_ = -1;  // the static storage's slot, when taken
};

// Learns one recipient address with the rest of its message (batch, a
// LearnBatch): its learned-address log line, and its count in the database.
void learn_address(const char* address, unsigned long length, void* batch) {
    static_cast<LearnBatch*>(batch)->add(address, length);
}

}  // namespace

void scan_recipients(const char* text, RecipientFn found, void* context) {
    const char* p = text;
    const char* start = text;
    State state = State::line_start;
    while (state != State::end && *p != '\0') {
        const char c = *p;
        switch (state) {
            case State::line_start:
                if (begins_with_name(p, "To:") || begins_with_name(p, "CC:")) {
                    p += 3;
                    state = State::addr_list;
                } else if (begins_with_name(p, "Bcc:")) {
                    p += 4;
                    state = State::addr_list;
                } else {
                    p += 1;
                    state = State::skip_header;
                }
                break;
            case State::skip_header:
                if (at_crlf(p)) {
                    p += 2;
                    state = State::skip_eol;
                } else {
                    p += 1;
                }
                break;
            case State::skip_eol:
                if (is_blank(c)) {
                    p += 1;
                    state = State::skip_header;
                } else {
                    state = at_crlf(p) ? State::end : State::line_start;
                }
                break;
            case State::addr_list:
                if (at_crlf(p)) {
                    p += 2;
                    state = State::addr_eol;
                } else if (is_atext(c)) {
                    start = p;
                    p += 1;
                    state = State::local;
                } else {
                    p += 1;
                }
                break;
            case State::addr_eol:
                if (is_blank(c)) {
                    p += 1;
                    state = State::addr_list;
                } else {
                    state = at_crlf(p) ? State::end : State::line_start;
                }
                break;
            case State::local:
                if (at_crlf(p)) {
                    p += 2;
                    state = State::addr_eol;
                } else if (c == '.') {
                    p += 1;
                    state = State::local_dot;
                } else if (c == '@') {
                    p += 1;
                    state = State::at;
                } else {
                    p += 1;
                    state = is_atext(c) ? State::local : State::addr_list;
                }
                break;
            case State::local_dot:
            case State::at:
            case State::domain_dot:
                if (is_atext(c)) {
                    p += 1;
                    state = state == State::local_dot ? State::local : State::domain;
                } else if (at_crlf(p)) {
                    p += 2;
                    state = State::addr_eol;
                } else {
                    p += 1;
                    state = State::addr_list;
                }
                break;
            case State::domain:
                if (c == '.') {
                    p += 1;
                    state = State::domain_dot;
                } else if (is_atext(c)) {
                    p += 1;
                } else {
                    found(start, static_cast<unsigned long>(p - start), context);
                    const bool lineEnd = at_crlf(p);
                    p += lineEnd ? 2 : 1;
                    state = lineEnd ? State::addr_eol : State::addr_list;
                }
                break;
            case State::end:
                break;
        }
    }
}

unsigned long find_address(const char* text, short verdict, const LearningFiles& files) {
    LearnBatch batch(verdict, files);
    scan_recipients(text, learn_address, &batch);
    batch.learn();
    return batch.unstored();
}

}  // namespace veltrap
