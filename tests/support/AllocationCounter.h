#pragma once

#include <cstddef>

/** Counts heap operations made by the current thread while a scope is alive:
    every operator new, malloc, calloc, realloc and free (a free on the audio
    thread is as bad as an allocation). The test binary replaces the global
    operators and, with glibc, the C allocator to feed it; under a sanitizer,
    which owns the C allocator, only the operators are counted. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    std::size_t getCount() const noexcept;

private:
    bool wasCounting;
};
