// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What every benchmark shares beside the median (samples.h): processor
// time, the printed figures ("BENCH <name> <value> <unit>"). A benchmark whose work did not
// happen says why on stderr and exits non-zero without a figure.

#include "samples.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {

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

// A shared-memory tag of this benchmark's own, of letters and digits only
// (the program ignores any other), with the process id in it.
inline std::string shmTag(const char *name)
{
    return std::string(name) + std::to_string(getpid());
}

// Removes the blocks the program made under tag: POSIX shared memory
// objects in /dev/shm and files in the runtime folder's corvane/.
inline void removeTaggedBlocks(const std::string &tag)
{
    const std::string suffix = "." + tag;
    std::vector<std::string> folders{"/dev/shm"};
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"))
        folders.push_back(std::string(runtime) + "/corvane");
    folders.push_back("/run/user/" + std::to_string(getuid()) + "/corvane");
    for (const std::string &folder : folders) {
        DIR *dir = opendir(folder.c_str());
        if (!dir)
            continue;
        while (dirent *entry = readdir(dir)) {
            const std::string file = entry->d_name;
            if (file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
                unlink((folder + "/" + file).c_str());
        }
        closedir(dir);
    }
}

// Resident memory of this process, in MiB.
inline double residentMb()
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    double kb = -1;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            kb = std::atof(line + 6);
    }
    std::fclose(status);
    return kb / 1024;
}

} // namespace bench
