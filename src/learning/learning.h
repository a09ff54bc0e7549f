// Learning: the recipient address scanner and the counting of each address.
#ifndef VELTRAP_LEARNING_H
#define VELTRAP_LEARNING_H

#include "address_db/address_db.h"

namespace veltrap {

// The length learning counts an address by: at most kMaxLearnedLength.
constexpr unsigned long learned_length(unsigned long length) {
    return length > kMaxLearnedLength ? kMaxLearnedLength : length;
}

// Receives each address the scanner finds: length bytes at address, not
// NUL-terminated and not yet cut to kMaxLearnedLength.
using RecipientFn = void (*)(const char* address, unsigned long length, void* context);

// The recipient address scanner: hands every address (dot-atom "@" dot-atom)
// of the To, CC and Bcc headers of a raw header block to found, in order, and
// writes nothing. The header section ends at its empty line or at the NUL.
void scan_recipients(const char* text, RecipientFn found, void* context);

// The files learning writes: the database, and the learned-address log (an
// empty path: no log lines).
struct LearningFiles {
    const char* dbPath;
    const char* addressLogPath;
};

// Learns every address of the To, CC and Bcc headers of a raw header block
// with the verdict (0 non-spam, 1 spam, anything else erroneous). The block's
// addresses are learned together: one log write, one read of the database.
// Returns how many of them went to a database write that failed (the lock
// not had, a full disk): some of those may have been counted, the rest not.
unsigned long find_address(const char* text, short verdict, const LearningFiles& files);

}  // namespace veltrap

#endif
