// Learning: the recipient address scanner and the counting of each address.
#ifndef VELTRAP_LEARNING_H
#define VELTRAP_LEARNING_H

namespace veltrap {

// The files learning writes: the database, and the learned-address log (an
// empty path: no log lines).
struct LearningFiles {
    const char* dbPath;
    const char* addressLogPath;
};

// Learns every address of the To, CC and Bcc headers of a raw header block
// with the verdict (0 non-spam, 1 spam, anything else erroneous). The block's
// addresses are learned together: one log write, one read of the database.
void find_address(const char* text, short verdict, const LearningFiles& files);

// Notes one address in the learned-address log and counts it in the database.
// address points at length bytes that are not NUL-terminated.
void learn_address(const char* address, unsigned long length, short verdict, const LearningFiles& files);

}  // namespace veltrap

#endif
