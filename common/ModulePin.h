#pragma once

#include <functional>

/**
    Keeps the shared object that holds this code (the plug-in's library)
    mapped until the process ends, once a thread of ours is left running.

    A class that stops a thread waits for it with a bound; a thread held past
    that bound (inside a write to a disk that stopped answering) is left to
    finish on its own. A host may unload the plug-in's library after its last
    instance goes (scanners and sandboxed hosts do): when that thread then
    comes back from the disk, it would return into code that is no longer
    mapped and crash the host. So every place that leaves a thread behind
    calls ModulePin::holdForLeftThread() at the moment its bounded wait gives
    up: the library is opened once more by itself with RTLD_NODELETE (and
    that reference is never closed), so the host's later dlclose keeps it
    mapped. Its static objects then go only as the process ends.

    The pin is kept once taken: a few bytes of address space for a process
    that had a thread held in a stalled disk. An attempt that failed (the
    dynamic loader did not find or open the library) is made again at the
    next call, until one pins it. Where this code is part of the program
    itself (the tests, the tools) there is no library to pin and the call
    only notes that it was asked for.

    Thread contract: holdForLeftThread() on any thread but a real-time audio
    thread (until the pin is taken a call asks the dynamic loader, which
    takes its lock; once it is, a call only reads an atomic). The getters
    and the test seam on any thread.
*/
namespace ModulePin
{
    /** A thread of ours was left running: keeps this library mapped from now on. */
    void holdForLeftThread();

    /** How often holdForLeftThread() was called in this process (for tests). */
    int getRequestCount() noexcept;

    /** True once the library holding this code is pinned; false where this
        code is part of the program itself (for tests). */
    bool isHeld() noexcept;

    /** What one attempt to pin came to. */
    enum class Attempt
    {
        pinned,
        failed,   // tried again at the next call
        noLibrary // this code is part of the program: never tried again
    };

    /** For tests: while it lives, attempts are made by `attempt` in place of
        the dynamic loader, from a process with no pin taken (and no attempt
        settled); the process's own state comes back with its end. */
    class ScopedAttemptForTests
    {
    public:
        explicit ScopedAttemptForTests (std::function<Attempt()> attempt);
        ~ScopedAttemptForTests();

        ScopedAttemptForTests (const ScopedAttemptForTests&) = delete;
        ScopedAttemptForTests& operator= (const ScopedAttemptForTests&) = delete;

    private:
        int previousState;
    };
} // namespace ModulePin
