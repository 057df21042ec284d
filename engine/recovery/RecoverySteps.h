#pragma once

#include <functional>

/**
    The startup recovery's file operations, named: the recovery calls
    reach() right before each one, so that a test can end the process there
    (ScopedHook) and check that the next start finishes what this one began,
    every frame still in some file and every recording told once. The
    program never installs a hook: reach() then does nothing.

    Thread contract: reach() on the recovery's worker (or a test's thread);
    the hook on any thread. The hook lives in a static that is never
    destroyed (a worker left behind may reach a step as the process's static
    objects go).
*/
namespace RecoverySteps
{
    enum class Step
    {
        emptyRemove, ///< a capture with no whole frame is removed
        dayFolder,   ///< the day folder of an input's take is made
        copy,        ///< a copy's hidden file holds its first chunk, and more is written
        copyHeader,  ///< a whole copy of an input has its header made true
        entryMark,   ///< a recording's "<id>.untold" mark is made
        entryWrite,  ///< its entry is written under a hidden name
        entryName,   ///< its entry takes its name "<id>.xml"
        takeName,    ///< a whole hidden copy takes its take's name
        inputRemove, ///< an input whose frames its take holds is removed
        partHeader,  ///< a hidden ".Take N.wav.part" has its header made true
        partName,    ///< a hidden ".Take N.wav.part" takes a take's name
        partRemove   ///< a hidden part whose audio a take holds is removed
    };

    /** A step's name, for the tests' tables and messages. */
    const char* nameOf (Step step);

    /** Called right before the step's file operation. */
    void reach (Step step);

    /** While one lives, reach() calls hook with the step. */
    class ScopedHook
    {
    public:
        explicit ScopedHook (std::function<void (Step)> hook);
        ~ScopedHook();

        ScopedHook (const ScopedHook&) = delete;
        ScopedHook& operator= (const ScopedHook&) = delete;
    };
} // namespace RecoverySteps
