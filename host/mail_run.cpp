/*
 * Carries out a command's reading and its reports on stderr. MailRun is the visitor given to
 * mail::read_mail: each message goes to handle, is counted and moves the progress line, and the
 * return value says whether to go on.
 */
#include "mail_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "interrupt.h"

namespace host {

void say(const std::string& text) { std::fprintf(stderr, "veltrap-host: %s\n", text.c_str()); }

namespace {
std::string gOutputFailure;  // the reason of the first failed write seen
}  // namespace

bool standard_output_failed() {
    if (std::ferror(stdout) == 0) return false;
    // Taken once, since later calls can change errno while the stream's error flag stays set.
    if (gOutputFailure.empty()) gOutputFailure = std::strerror(errno);
    return true;
}

std::string standard_output_error() { return "cannot write to standard output (" + gOutputFailure + ")"; }

bool report_listing(const mail::MailFiles& files) {
    for (const std::string& note : files.notes) say("note: " + note);
    for (const std::string& error : files.errors) say(error);
    return files.errors.empty();
}

bool MailRun::message(const mail::MailMessage& message) {
    handle(message);
    // Asked straight after handle, before the progress update can disturb errno.
    const bool outputFailed = standard_output_failed();
    ++messages_;
    progress_.update(messages_, bytes_);
    return !interrupted() && !outputFailed;
}

void MailRun::error(const std::string& text) {
    failed_ = true;
    if (!reportProblems_) return;
    progress_.clear();
    say(text);
}

void MailRun::note(const std::string& text) {
    if (!reportProblems_) return;
    progress_.clear();
    say("note: " + text);
}

bool MailRun::read(const mail::MailFiles& files) {
    const bool whole = mail::read_mail(files, *this);
    // After a listing of 1000 bytes, 200 bytes into the next reading count as 1200.
    offset_ += files.totalBytes;
    return whole;
}

}  // namespace host
