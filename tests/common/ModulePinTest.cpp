// The pin for a thread left behind, in a program whose code is its own (the
// suite's): the call is harmless and only counted. The pin of the plug-in's
// library itself is shown by tests/unload/StalledWriterUnload.cpp.

#include "common/ModulePin.h"

#include <gtest/gtest.h>

#include <link.h>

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
