// The evaluation as it goes: a CSV file with a row every 100 checked
// messages, giving the counts so far and the cumulative precision, recall
// and ham-as-spam rate, so that a plot shows how the plug-in does as it
// learns.
#ifndef VELTRAP_HOST_EVALUATION_CURVE_H
#define VELTRAP_HOST_EVALUATION_CURVE_H

#include <cstddef>
#include <memory>
#include <string>

#include "kept_file/kept_file.h"

namespace host {

struct EvaluationResult;

class EvaluationCurve {
public:
    static constexpr std::size_t kEvery = 100;  // checked messages between rows

    EvaluationCurve() = default;
    ~EvaluationCurve();
    EvaluationCurve(const EvaluationCurve&) = delete;
    EvaluationCurve& operator=(const EvaluationCurve&) = delete;

    // Makes the new file the curve is written to beside the file, creating
    // the file itself (empty) when missing, so that it can be told apart
    // from the other files; what it holds is not changed, so that the
    // evaluation can still be refused after. False with error set when it
    // cannot be written.
    bool reserve(const std::string& path, std::string& error);

    // Writes the heading line: the evaluation starts. False with error set
    // when it cannot.
    bool begin(std::string& error);

    // Lets go of a reserved file that the evaluation will not write: it is
    // left as it was, or removed when reserve created it. A curve that goes
    // out of scope before begin is abandoned.
    void abandon();

    // After each check: a row when the checks so far are a multiple of kEvery.
    void checked(const EvaluationResult& soFar);

    // The last row, for the checks after the last multiple of kEvery; then
    // the curve is put in place of the file as every kept file is
    // (veltrap::KeptFile). False with error set when it could not be: the
    // file is then as it was.
    bool finish(const EvaluationResult& result, std::string& error);

private:
    void write_row(const EvaluationResult& soFar);

    void write(const std::string& text) { file_->write(text.data(), text.size()); }

    std::unique_ptr<veltrap::KeptFile> file_;
    std::string path_;
    bool created_ = false;  // no file was at path_ before reserve
    std::size_t lastRow_ = 0;  // the checks counted in the last row written
};

}  // namespace host

#endif
