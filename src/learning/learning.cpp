#include "learning/learning.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>

#include "address_db/address_db.h"
#include "platform/platform.h"
#include "text/log_block.h"
#include "text/text.h"

namespace veltrap {

namespace {

// The scanner's states. States 1 and 2 skip a header that names no
// recipients, with its continuation lines; states 4 to 10 read addresses
// (dot-atom "@" dot-atom) out of a To, CC or Bcc header and its continuations.
enum State {
    S_LINE_START,   // at the start of a header line
    S_SKIP_HEADER,  // inside a header that is not an address header
    S_SKIP_EOL,     // after the line end of such a header
    S_END,          // an empty line: the scan ends
    S_ADDR_LIST,    // inside an address header, between addresses
    S_ADDR_EOL,     // after the line end of an address header
    S_LOCAL,        // in the local part of an address
    S_LOCAL_DOT,    // after a "." in the local part
    S_AT,           // after the "@"
    S_DOMAIN,       // in the domain
    S_DOMAIN_DOT,   // after a "." in the domain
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

// The addresses of one message, learned together under one hold of the
// database's writer lock: for up to kMaxAddressesPerWrite of them at a time
// their learned-address log lines go out as one block, and the database is
// opened and read once, with the bytes that learning them one by one would
// write. Every writer of the log holds that lock, so the log needs no lock of
// its own while it is held.
class LearnBatch {
public:
    LearnBatch(short verdict, const LearningFiles& files) : verdict_(verdict), files_(files) {}
    LearnBatch(const LearnBatch&) = delete;
    LearnBatch& operator=(const LearnBatch&) = delete;

    void add(const char* address, unsigned long length) {
        if (count_ == kMaxAddressesPerWrite) learn();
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
        if (lock_->held())
            add_all_to_db_held(files_.dbPath, addresses_, count_, verdict_,
                               static_cast<std::uint32_t>(std::time(nullptr)));
        count_ = 0;
    }

private:
    std::optional<WriterLock> lock_;  // taken at the first learn, held to the end of the message
    short verdict_;
    const LearningFiles& files_;
    std::size_t count_ = 0;
    AddressBytes addresses_[kMaxAddressesPerWrite];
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
    State state = S_LINE_START;
    while (state != S_END && *p != '\0') {
        const char c = *p;
        switch (state) {
            case S_LINE_START:
                if (begins_with_name(p, "To:") || begins_with_name(p, "CC:")) {
                    p += 3;
                    state = S_ADDR_LIST;
                } else if (begins_with_name(p, "Bcc:")) {
                    p += 4;
                    state = S_ADDR_LIST;
                } else {
                    p += 1;
                    state = S_SKIP_HEADER;
                }
                break;
            case S_SKIP_HEADER:
                if (at_crlf(p)) {
                    p += 2;
                    state = S_SKIP_EOL;
                } else {
                    p += 1;
                }
                break;
            case S_SKIP_EOL:
                if (is_blank(c)) {
                    p += 1;
                    state = S_SKIP_HEADER;
                } else {
                    state = at_crlf(p) ? S_END : S_LINE_START;
                }
                break;
            case S_ADDR_LIST:
                if (at_crlf(p)) {
                    p += 2;
                    state = S_ADDR_EOL;
                } else if (is_atext(c)) {
                    start = p;
                    p += 1;
                    state = S_LOCAL;
                } else {
                    p += 1;
                }
                break;
            case S_ADDR_EOL:
                if (is_blank(c)) {
                    p += 1;
                    state = S_ADDR_LIST;
                } else {
                    state = at_crlf(p) ? S_END : S_LINE_START;
                }
                break;
            case S_LOCAL:
                if (at_crlf(p)) {
                    p += 2;
                    state = S_ADDR_EOL;
                } else if (c == '.') {
                    p += 1;
                    state = S_LOCAL_DOT;
                } else if (c == '@') {
                    p += 1;
                    state = S_AT;
                } else {
                    p += 1;
                    state = is_atext(c) ? S_LOCAL : S_ADDR_LIST;
                }
                break;
            case S_LOCAL_DOT:
            case S_AT:
            case S_DOMAIN_DOT:
                if (is_atext(c)) {
                    p += 1;
                    state = state == S_LOCAL_DOT ? S_LOCAL : S_DOMAIN;
                } else if (at_crlf(p)) {
                    p += 2;
                    state = S_ADDR_EOL;
                } else {
                    p += 1;
                    state = S_ADDR_LIST;
                }
                break;
            case S_DOMAIN:
                if (c == '.') {
                    p += 1;
                    state = S_DOMAIN_DOT;
                } else if (is_atext(c)) {
                    p += 1;
                } else {
                    found(start, static_cast<unsigned long>(p - start), context);
                    const bool lineEnd = at_crlf(p);
                    p += lineEnd ? 2 : 1;
                    state = lineEnd ? S_ADDR_EOL : S_ADDR_LIST;
                }
                break;
            case S_END:
                break;
        }
    }
}

void find_address(const char* text, short verdict, const LearningFiles& files) {
    LearnBatch batch(verdict, files);
    scan_recipients(text, learn_address, &batch);
    batch.learn();
}

}  // namespace veltrap
