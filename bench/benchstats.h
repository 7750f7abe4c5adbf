#pragma once

// What every benchmark shares: the median, processor time, and the printed
// figures ("BENCH <name> <value> <unit>"). A benchmark whose work did not
// happen says why on stderr and exits non-zero without a figure.

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace bench {

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Processor time of this whole process, all threads, in seconds.
inline double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

inline double monotonicSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

inline void figure(const char *name, double value, const char *unit)
{
    std::printf("BENCH %s %.*f %s\n", name, value >= 100 ? 1 : value >= 1 ? 2 : 4, value, unit);
    std::fflush(stdout);
}

// For "return bench::failed(...)" in main: the work did not happen.
inline int failed(const char *benchmark, const char *what)
{
    std::fprintf(stderr, "%s: %s; no figures\n", benchmark, what);
    return 1;
}

} // namespace bench
