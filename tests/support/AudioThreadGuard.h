#pragma once

#include <cstddef>

namespace testing_support
{
    /** What the guard counted on one thread. */
    struct AudioThreadCounts
    {
        std::size_t heap = 0;     // malloc, calloc, realloc, free, the aligned allocators, operator new and delete
        std::size_t locks = 0;    // pthread_mutex_lock, _timedlock, _clocklock, rwlock read and write locks
        std::size_t tryLocks = 0; // pthread_mutex_trylock, rwlock try-locks (they never wait, but still take a lock)
        std::size_t waits = 0;    // condition-variable and semaphore waits
        std::size_t wakes = 0;    // condition-variable signal and broadcast, sem_post

        std::size_t total() const noexcept { return heap + locks + tryLocks + waits + wakes; }
    };

    /** The kinds this build of the test program counts. The heap counts in every
        build: through the replaced C allocator in a plain build, through the
        sanitizer's allocator hooks under AddressSanitizer and ThreadSanitizer.
        The pthread kinds count wherever the test program's wrappers reach the
        real functions (every build on glibc). */
    struct AudioThreadGuardAbilities
    {
        bool heap = false;
        bool locks = false;
        bool waitsAndWakes = false;
    };

    AudioThreadGuardAbilities getAudioThreadGuardAbilities() noexcept;

    /**
        Marks the calling thread as the audio thread while alive and counts every
        heap operation, mutex lock, condition-variable or semaphore wait and wake
        it makes meanwhile. Put it around `processBlock` on the thread that calls
        it; the counts are that thread's alone, so the message loop may turn on
        another thread meanwhile. Nested guards each see what happened during
        their own lifetime.

        Thread contract: constructed, read and destroyed on one thread; it
        neither allocates nor locks itself.
    */
    class ScopedAudioThreadGuard
    {
    public:
        ScopedAudioThreadGuard() noexcept;
        ~ScopedAudioThreadGuard();

        /** What was counted on this thread since the guard was made. */
        AudioThreadCounts getCounts() const noexcept;

        ScopedAudioThreadGuard (const ScopedAudioThreadGuard&) = delete;
        ScopedAudioThreadGuard& operator= (const ScopedAudioThreadGuard&) = delete;

    private:
        bool wasGuarding;
        AudioThreadCounts start;
    };
} // namespace testing_support
