#include "mail_run.h"

#include <cstdio>

#include "interrupt.h"

namespace host {

void say(const std::string& text) { std::fprintf(stderr, "veltrap-host: %s\n", text.c_str()); }

bool report_listing(const MailFiles& files) {
    for (const std::string& note : files.notes) say("note: " + note);
    for (const std::string& error : files.errors) say(error);
    return files.errors.empty();
}

bool MailRun::message(const MailMessage& message) {
    handle(message);
    ++messages_;
    progress_.update(messages_, bytes_);
    return !interrupted();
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

bool MailRun::read(const MailFiles& files) {
    const bool whole = read_mail(files, *this);
    offset_ += files.totalBytes;
    return whole;
}

}  // namespace host
