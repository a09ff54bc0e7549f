/*
 * Writes the running results of an evaluation as a comma-separated table. reserve opens the file
 * with its contents intact, begin empties it and writes the heading, checked adds rows during the
 * run, and finish adds the last row and closes. Until begin is called, abandon or the destructor
 * can still back out.
 */
#include "evaluation_curve.h"

#include <cerrno>
#include <cstring>


#include "evaluation.h"
#include "folders.h"
#include "platform/file_handle.h"

namespace host {

namespace {

// The columns must stay in the order in which write_row prints its values.
constexpr const char kHeading[] =
    "checked,learned,spam_judged_spam,spam_judged_not_spam,ham_judged_spam,ham_judged_not_spam,"
    "precision,recall,ham_as_spam\r\n";

// Append mode creates a missing file and cuts nothing; once the file is
// emptied, every write lands at its end, which is where the rows go.
std::FILE* open_without_cutting(const std::string& path) { return mail::open_for_appending(path); }

bool empty_file(std::FILE* file) { return veltrap::truncate_file(file, 0); }

// A rate in per cent with one decimal, as the table gives it; an empty field
// while it is undefined.
std::string percent_field(Share s) {
    if (!s.defined()) return "";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", s.percent());
    return text;
}

unsigned long ul(std::size_t n) { return static_cast<unsigned long>(n); }

}  // namespace

// A curve that was begun but not finished keeps the rows it has; after finish or abandon there is
// nothing left to close.
EvaluationCurve::~EvaluationCurve() {
    if (!begun_) abandon();
    else if (file_ != nullptr) std::fclose(file_);
}

bool EvaluationCurve::reserve(const std::string& path, std::string& error) {
    path_ = path;
    // Asked before opening, since opening creates a missing file and abandon may remove only a
    // file made here.
    created_ = mail::path_kind(path) == mail::PathKind::missing;
    file_ = open_without_cutting(path);
    if (file_ == nullptr) {
        error = path + ": cannot be written (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

bool EvaluationCurve::begin(std::string& error) {
    // Set before the file is emptied, so from here on the destructor closes the file without
    // removing it.
    begun_ = true;
    if (empty_file(file_) && std::fputs(kHeading, file_) >= 0) return true;
    error = path_ + ": cannot be written (" + std::strerror(errno) + ")";
    return false;
}

void EvaluationCurve::abandon() {
    if (file_ == nullptr) return;
    std::fclose(file_);
    // Makes a later call, such as the destructor's, return at once instead of closing twice.
    file_ = nullptr;
    if (created_) mail::remove_file(path_);
}

void EvaluationCurve::checked(const EvaluationResult& soFar) {
    if (soFar.checked() % kEvery == 0) write_row(soFar);
}

bool EvaluationCurve::finish(const EvaluationResult& result, std::string& error) {
    // Skipped when the final count already has its row, so the table does not end in a duplicate.
    if (result.checked() != lastRow_) write_row(result);
    // Read before closing, while the stream still exists. The error flag stays set, so it also
    // covers earlier rows, whose writes were not checked one by one. Closing is tested separately
    // because it flushes buffered rows and can fail itself.
    const bool written = std::ferror(file_) == 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (written && closed) return true;
    error = path_ + ": the curve could not be written whole";
    return false;
}

void EvaluationCurve::write_row(const EvaluationResult& soFar) {
    const Confusion& c = soFar.confusion;
    std::fprintf(file_, "%lu,%lu,%lu,%lu,%lu,%lu,%s,%s,%s\r\n", ul(soFar.checked()), ul(soFar.learned()),
                 ul(c.spamJudgedSpam), ul(c.spamJudgedHam), ul(c.hamJudgedSpam), ul(c.hamJudgedHam),
                 percent_field(precision(c)).c_str(), percent_field(recall(c)).c_str(),
                 percent_field(ham_as_spam(c)).c_str());
    lastRow_ = soFar.checked();
}

}  // namespace host
