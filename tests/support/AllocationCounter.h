#pragma once

#include "AudioThreadGuard.h"

#include <cstddef>

/** Counts heap operations made by the current thread while a scope is alive:
    every operator new, malloc, calloc, realloc, aligned allocation and free
    (a free on the audio thread is as bad as an allocation), in every build
    the suite runs in. The heap part of `testing_support::ScopedAudioThreadGuard`,
    for code that only has to keep off the heap. */
class ScopedAllocationCounter
{
public:
    std::size_t getCount() const noexcept { return guard.getCounts().heap; }

private:
    testing_support::ScopedAudioThreadGuard guard;
};
