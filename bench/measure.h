// Wall-clock timing for the benchmark: each figure is the median of repeated
// runs, repeated until a minimum time and number of runs are reached.
#ifndef VELTRAP_BENCH_MEASURE_H
#define VELTRAP_BENCH_MEASURE_H

#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace bench {

inline double now_seconds() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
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

// Runs a and b in turns until the budget is spent, so that both meet the
// same load of a shared machine; the medians of each.
template <typename FnA, typename FnB>
std::pair<Timing, Timing> measure_in_turns(const Budget& budget, FnA a, FnB b) {
    std::vector<double> runsA, runsB;
    const double start = now_seconds();
    while (static_cast<int>(runsA.size()) < budget.maxRuns &&
           (static_cast<int>(runsA.size()) < budget.minRuns || now_seconds() - start < budget.minSeconds)) {
        double t0 = now_seconds();
        a();
        runsA.push_back(now_seconds() - t0);
        t0 = now_seconds();
        b();
        runsB.push_back(now_seconds() - t0);
    }
    std::sort(runsA.begin(), runsA.end());
    std::sort(runsB.begin(), runsB.end());
    const int n = static_cast<int>(runsA.size());
    return {{runsA[runsA.size() / 2], n}, {runsB[runsB.size() / 2], n}};
}

}  // namespace bench

#endif
