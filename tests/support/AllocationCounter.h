#pragma once

#include <cstddef>

/** Counts heap allocations made by the current thread while a scope is alive.
    The test binary replaces the global operator new to feed it. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    std::size_t getCount() const noexcept;

private:
    bool wasCounting;
};
