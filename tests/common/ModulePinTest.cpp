// The pin for a thread left behind, in a program whose code is its own (the
// suite's): the call is harmless and only counted. The pin of the plug-in's
// library itself is shown by tests/unload/StalledWriterUnload.cpp.

#include "common/ModulePin.h"

#include <gtest/gtest.h>

#include <link.h>

#include <vector>

namespace
{
    int modulePinLoadedObjects()
    {
        int count = 0;
        dl_iterate_phdr ([] (dl_phdr_info*, size_t, void* data)
                         {
                             ++*static_cast<int*> (data);
                             return 0; },
                         &count);
        return count;
    }
} // namespace

TEST (ModulePin, InAProgramOfItsOwnTheCallOnlyCountsAndLoadsNothing)
{
    const auto objectsBefore = modulePinLoadedObjects();
    const auto before = ModulePin::getRequestCount();

    ModulePin::holdForLeftThread();
    ModulePin::holdForLeftThread();

    EXPECT_EQ (ModulePin::getRequestCount(), before + 2);
    EXPECT_FALSE (ModulePin::isHeld());
    EXPECT_EQ (modulePinLoadedObjects(), objectsBefore);
}

// An attempt that failed is made again at the next call until one pins the
// library; once pinned, or once there is no library to pin, no call tries
// again.
TEST (ModulePin, AFailedPinIsTriedAgainUntilOneSettlesIt)
{
    using Attempt = ModulePin::Attempt;

    struct Row
    {
        std::vector<Attempt> attempts;
        bool heldAtTheEnd;
    };

    for (const auto& row : {Row{{Attempt::failed, Attempt::failed, Attempt::pinned}, true},
                            Row{{Attempt::noLibrary}, false}})
    {
        size_t made = 0;
        const ModulePin::ScopedAttemptForTests seam ([&]
                                                     { return row.attempts[made++]; });

        for (size_t call = 0; call < row.attempts.size(); ++call)
        {
            EXPECT_FALSE (ModulePin::isHeld());
            ModulePin::holdForLeftThread();
            EXPECT_EQ (made, call + 1);
        }

        EXPECT_EQ (ModulePin::isHeld(), row.heldAtTheEnd);

        ModulePin::holdForLeftThread();
        EXPECT_EQ (made, row.attempts.size());
    }

    EXPECT_FALSE (ModulePin::isHeld()); // this program has no library to pin
}
