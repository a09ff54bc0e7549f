// Reading the mail of a command: what could not be read is said on stderr,
// a progress line shows how far the reading is, and the reading stops after
// the current message when the user interrupts or standard output fails.
#ifndef VELTRAP_HOST_MAIL_RUN_H
#define VELTRAP_HOST_MAIL_RUN_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "mail_reader.h"
#include "progress.h"

namespace host {

// One line on stderr, "veltrap-host: text".
void say(const std::string& text);

// Whether a write to standard output has failed (a full disk, a closed
// pipe); and what to say then, with the reason the first failure gave.
bool standard_output_failed();
std::string standard_output_error();

// Says every error and note of the listing; false when it has errors.
bool report_listing(const mail::MailFiles& files);

class MailRun : public mail::MailVisitor {
public:
    // label names the work in the progress line; with reportProblems false
    // errors and notes are counted but not said (a second reading).
    MailRun(const char* label, std::uint64_t totalBytes, bool reportProblems = true)
        : progress_(label, totalBytes), reportProblems_(reportProblems) {}

    bool message(const mail::MailMessage& message) final;
    void error(const std::string& text) final;
    void note(const std::string& text) final;
    void bytes_read(std::uint64_t bytes) final { bytes_ = offset_ + bytes; }

    // Reads the files; the progress goes on from where an earlier reading
    // with this object ended. False when it was interrupted.
    bool read(const mail::MailFiles& files);

    std::size_t messages() const { return messages_; }
    bool failed() const { return failed_; }
    Progress& progress() { return progress_; }

protected:
    virtual void handle(const mail::MailMessage& message) = 0;

private:
    Progress progress_;
    bool reportProblems_;
    bool failed_ = false;
    std::size_t messages_ = 0;
    std::uint64_t offset_ = 0, bytes_ = 0;
};

// A MailRun that hands each message to a function.
class MailRunWith : public MailRun {
public:
    MailRunWith(const char* label, std::uint64_t totalBytes, std::function<void(const mail::MailMessage&)> handler)
        : MailRun(label, totalBytes), handler_(std::move(handler)) {}

protected:
    void handle(const mail::MailMessage& message) override { handler_(message); }

private:
    std::function<void(const mail::MailMessage&)> handler_;
};

}  // namespace host

#endif
