#pragma once

// The process's resident memory, read from /proc, for the memory benchmarks.

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace bench_support
{
    /** A "Name:   123 kB" line of a /proc/self file in bytes, 0 where it cannot be read. */
    inline double procKilobytes (const char* file, const std::string& name)
    {
        std::ifstream in (file);
        std::string line;

        while (std::getline (in, line))
            if (line.rfind (name + ":", 0) == 0)
                return std::stod (line.substr (name.size() + 1)) * 1024.0;

        return 0.0;
    }

    /** The process's resident set in bytes (VmRSS). */
    inline double residentBytes() { return procKilobytes ("/proc/self/status", "VmRSS"); }

    /** Reports the resident set, what it grew by since `before`, that over
        `instances`, and how it splits: anonymous memory (heaps, stacks) and
        mapped files (the code of the program and the plug-in). */
    inline void reportResident (benchmark::State& state, double before, int instances)
    {
        const auto after = residentBytes();
#if defined(__GLIBC__)
        // What the heap holds for the program, and what it keeps freed:
        // freed memory it keeps counts as resident all the same.
        const auto heap = mallinfo2();
        state.counters["heap_in_use_MB"] = (double) heap.uordblks / 1.0e6;
        state.counters["heap_kept_free_MB"] = (double) heap.fordblks / 1.0e6;
#endif
        state.counters["resident_MB"] = after / 1.0e6;
        state.counters["resident_anon_MB"] = procKilobytes ("/proc/self/status", "RssAnon") / 1.0e6;
        state.counters["resident_file_MB"] = procKilobytes ("/proc/self/status", "RssFile") / 1.0e6;
        state.counters["added_MB"] = (after - before) / 1.0e6;
        state.counters["per_instance_MB"] = (after - before) / 1.0e6 / instances;
    }
} // namespace bench_support
