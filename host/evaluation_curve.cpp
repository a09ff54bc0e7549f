/*
 * Writes an evaluation's running counts and rates as CSV rows through a KeptFile, which takes the
 * target's place only when kept. The calls go reserve, begin, checked repeatedly, then finish; all
 * after reserve use the file_ it opens. Any other ending goes through abandon, which the
 * destructor also calls.
 */
#include "evaluation_curve.h"

#include <cerrno>
#include <cstring>


#include "evaluation.h"
#include "platform/program_files.h"
#include "platform/file_handle.h"
#include "platform/wide_text.h"

namespace host {

namespace {

// The column order must match the order in which write_row prints its fields.
constexpr const char kHeading[] =
    "checked,learned,spam_judged_spam,spam_judged_not_spam,ham_judged_spam,ham_judged_not_spam,"
    "precision,recall,ham_as_spam\r\n";

// A rate in per cent with one decimal, as the table gives it; an empty field
// while it is undefined.
std::string percent_field(Share s) {
    // Avoids dividing by zero; 1 of 3 gives "33.3", 0 of 0 gives an empty field.
    if (!s.defined()) return "";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", s.percent());
    return text;
}

unsigned long ul(std::size_t n) { return static_cast<unsigned long>(n); }

}  // namespace

EvaluationCurve::~EvaluationCurve() { abandon(); }

bool EvaluationCurve::reserve(const std::string& path, std::string& error) {
    path_ = path;
    // Remembered so that abandon removes only a file made here, never one that was there before.
    created_ = veltrap::path_kind(path) == veltrap::PathKind::missing;
    if (created_) {
        std::FILE* const made = veltrap::open_for_appending(path);
        if (made == nullptr) {
            error = path + ": cannot be written (" + std::strerror(errno) + ")";
            return false;
        }
        std::fclose(made);
    }
    const std::string name = veltrap::utf8_to_ansi(path);
    file_ = std::make_unique<veltrap::KeptFile>(name.c_str(), false);
    if (name.empty() || !file_->good()) {
        // Read before abandon, which destroys file_.
        const int why = file_->error();
        abandon();
        error = path + ": cannot be written" + (why != 0 ? std::string(" (") + std::strerror(why) + ")" : "");
        return false;
    }
    return true;
}

bool EvaluationCurve::begin(std::string& error) {
    write(kHeading);
    if (file_->good()) return true;
    error = path_ + ": cannot be written (" + std::strerror(file_->error()) + ")";
    return false;
}

void EvaluationCurve::abandon() {
    // Makes repeated calls harmless, and keeps the destructor from removing a finished curve.
    if (file_ == nullptr) return;
    file_.reset();  // the new file goes with it
    if (created_) veltrap::remove_file(path_);
}

void EvaluationCurve::checked(const EvaluationResult& soFar) {
    if (soFar.checked() % kEvery == 0) write_row(soFar);
}

bool EvaluationCurve::finish(const EvaluationResult& result, std::string& error) {
    // Adds the final counts unless checked has just written that same row.
    if (result.checked() != lastRow_) write_row(result);
    const bool kept = file_->keep(veltrap::kMoveDurable);
    const int why = file_->error();
    if (kept) {
        // With file_ null, the destructor's abandon leaves the kept file in place.
        file_.reset();
        return true;
    }
    abandon();
    error = path_ + ": the curve could not be written whole" +
            (why != 0 ? std::string(" (") + std::strerror(why) + ")" : "") + "; " + path_ + " is unchanged";
    return false;
}

void EvaluationCurve::write_row(const EvaluationResult& soFar) {
    const Confusion& c = soFar.confusion;
    // Six counts of up to 20 digits with their commas take 126 characters, so they fit.
    char row[160];
    std::snprintf(row, sizeof row, "%lu,%lu,%lu,%lu,%lu,%lu,", ul(soFar.checked()), ul(soFar.learned()),
                  ul(c.spamJudgedSpam), ul(c.spamJudgedHam), ul(c.hamJudgedSpam), ul(c.hamJudgedHam));
    write(row + percent_field(precision(c)) + "," + percent_field(recall(c)) + "," + percent_field(ham_as_spam(c)) +
          "\r\n");
    lastRow_ = soFar.checked();
}

}  // namespace host
