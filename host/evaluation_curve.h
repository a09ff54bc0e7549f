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

    // Creates the file (replacing one of that name) and writes the heading
    // line; false with error set when it cannot.
    bool open(const std::string& path, std::string& error);

    // After each check: a row when the checks so far are a multiple of kEvery.
    void checked(const EvaluationResult& soFar);

    // The last row, for the checks after the last multiple of kEvery, and
    // closes the file; false with error set when a write failed.
    bool finish(const EvaluationResult& result, std::string& error);

private:
    void write_row(const EvaluationResult& soFar);

    std::FILE* file_ = nullptr;
    std::string path_;
    std::size_t lastRow_ = 0;  // the checks counted in the last row written
};

}  // namespace host

#endif
