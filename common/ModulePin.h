#pragma once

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

    The pin is taken once and kept: a few bytes of address space for a
    process that had a thread held in a stalled disk. Where this code is part
    of the program itself (the tests, the tools) there is no library to pin
    and the call only notes that it was asked for.

    Thread contract: holdForLeftThread() on any thread but a real-time audio
    thread (the first call asks the dynamic loader, which takes its lock;
    later calls only read an atomic). The getters on any thread.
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
} // namespace ModulePin
