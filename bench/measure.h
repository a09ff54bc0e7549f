// Wall-clock timing for the benchmark: each figure is the median of repeated
// runs, repeated until a minimum time and number of runs are reached.
#ifndef VELTRAP_BENCH_MEASURE_H
#define VELTRAP_BENCH_MEASURE_H

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace bench {

// Seconds on the system's steady high-resolution clock (on Windows its
// performance counter), from a moment of its own.
inline double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Timing {
    double seconds = 0.0;  // the median run
    int runs = 0;
};

struct Budget {
    double minSeconds;
    int minRuns;
    int maxRuns;
};

template <typename Fn>
Timing measure(const Budget& budget, Fn fn) {
    std::vector<double> runs;
    const double start = now_seconds();
    while (static_cast<int>(runs.size()) < budget.maxRuns &&
           (static_cast<int>(runs.size()) < budget.minRuns || now_seconds() - start < budget.minSeconds)) {
        const double t0 = now_seconds();
        fn();
        runs.push_back(now_seconds() - t0);
    }
    std::sort(runs.begin(), runs.end());
    return {runs[runs.size() / 2], static_cast<int>(runs.size())};
}

// Runs each of fns in turns until the budget is spent, so that all meet the
// same load of a shared machine; the medians of each, in the order given.
template <typename Fn = std::function<void()>>
std::vector<Timing> measure_in_turns(const Budget& budget, const std::vector<Fn>& fns) {
    std::vector<std::vector<double>> runs(fns.size());
    const double start = now_seconds();
    while (static_cast<int>(runs[0].size()) < budget.maxRuns &&
           (static_cast<int>(runs[0].size()) < budget.minRuns || now_seconds() - start < budget.minSeconds)) {
        for (std::size_t i = 0; i < fns.size(); ++i) {
            const double t0 = now_seconds();
            fns[i]();
            runs[i].push_back(now_seconds() - t0);
        }
    }
    std::vector<Timing> medians;
    for (auto& each : runs) {
        std::sort(each.begin(), each.end());
        medians.push_back({each[each.size() / 2], static_cast<int>(each.size())});
    }
    return medians;
}

}  // namespace bench

#endif
