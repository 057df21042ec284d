/*
 * Turns recovery steps into names and forwards reach() to the single hook a ScopedHook installed.
 * The hook sits behind a mutex in a heap object that is never freed, so reach() stays usable while
 * static objects are torn down.
 */
#include "engine/recovery/RecoverySteps.h"

#include <mutex>
#include <utility>

namespace
{
    /** The hook a test installed (ScopedHook); none in the program. */
    struct RecoveryStepsHook
    {
        std::mutex lock;
        std::function<void (RecoverySteps::Step)> hook;

        static RecoveryStepsHook& get()
        {
            // The object is deliberately leaked, so a late reach() never touches a destroyed
            // mutex.
            static auto* installed = new RecoveryStepsHook();
            return *installed;
        }
    };
} // namespace

const char* RecoverySteps::nameOf (Step step)
{
    switch (step)
    {
        case Step::emptyRemove:
            return "emptyRemove";
        case Step::dayFolder:
            return "dayFolder";
        case Step::copy:
            return "copy";
        case Step::copyHeader:
            return "copyHeader";
        case Step::entryMark:
            return "entryMark";
        case Step::entryWrite:
            return "entryWrite";
        case Step::entryName:
            return "entryName";
        case Step::takeName:
            return "takeName";
        case Step::inputRemove:
            return "inputRemove";
        case Step::partHeader:
            return "partHeader";
        case Step::partName:
            return "partName";
        case Step::partRemove:
            return "partRemove";
    }

    // Reached only for a value outside the enum's listed steps.
    return "?";
}

void RecoverySteps::reach (Step step)
{
    auto& installed = RecoveryStepsHook::get();
    std::function<void (Step)> current;

    {
        const std::lock_guard<std::mutex> sl (installed.lock);
        // The hook is copied under the lock and called outside it, so a hook that reaches a step
        // or clears itself does not deadlock.
        current = installed.hook;
    }

    if (current)
        current (step);
}

RecoverySteps::ScopedHook::ScopedHook (std::function<void (Step)> hook)
{
    auto& installed = RecoveryStepsHook::get();
    const std::lock_guard<std::mutex> sl (installed.lock);
    installed.hook = std::move (hook);
}

RecoverySteps::ScopedHook::~ScopedHook()
{
    auto& installed = RecoveryStepsHook::get();
    const std::lock_guard<std::mutex> sl (installed.lock);
    // Destruction clears whatever hook is installed, even one a later ScopedHook put in place.
    installed.hook = nullptr;
}
