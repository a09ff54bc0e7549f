// The evaluation as it goes: a CSV file with a row every 100 checked
// messages, giving the counts so far and the cumulative precision, recall
// and ham-as-spam rate, so that a plot shows how the plug-in does as it
// learns.
#ifndef VELTRAP_HOST_EVALUATION_CURVE_H
#define VELTRAP_HOST_EVALUATION_CURVE_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace host {

struct EvaluationResult;

class EvaluationCurve {
public:
    static constexpr std::size_t kEvery = 100;  // checked messages between rows

    EvaluationCurve() = default;
    ~EvaluationCurve();
    EvaluationCurve(const EvaluationCurve&) = delete;
    EvaluationCurve& operator=(const EvaluationCurve&) = delete;

    // Opens the file for writing, or creates it, without changing what it
    // holds, so that the evaluation can still be refused after; false with
    // error set when it cannot be written.
    bool reserve(const std::string& path, std::string& error);

    // Empties the reserved file and writes the heading line: the evaluation
    // starts. False with error set when it cannot.
    bool begin(std::string& error);

    // Lets go of a reserved file that the evaluation will not write: it is
    // left as it was, or removed when reserve created it. A curve that goes
    // out of scope before begin is abandoned.
    void abandon();

    // After each check: a row when the checks so far are a multiple of kEvery.
    void checked(const EvaluationResult& soFar);

    // The last row, for the checks after the last multiple of kEvery, and
    // closes the file; false with error set when a write failed.
    bool finish(const EvaluationResult& result, std::string& error);

private:
    void write_row(const EvaluationResult& soFar);

    std::FILE* file_ = nullptr;
    std::string path_;
    bool created_ = false;  // no file was at path_ before reserve
    bool begun_ = false;    // emptied and written to: no longer left as it was
    std::size_t lastRow_ = 0;  // the checks counted in the last row written
};

}  // namespace host

#endif
