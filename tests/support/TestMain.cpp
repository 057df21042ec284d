#include "common/DataFolders.h"
#include "support/WindowManagerAtoms.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    /** Turns every failed JUCE assertion into a failure of the running test, so
        a violated framework precondition is never silent. */
    class AssertionFailingLogger : public juce::Logger
    {
    protected:
        void logMessage (const juce::String& message) override
        {
            if (message.startsWith ("JUCE Assertion failure"))
                ADD_FAILURE() << message;
            else
                std::cerr << message << std::endl;
        }
    };
} // namespace

// The sanitizers' settings that scripts/test.sh exports, built into the test
// programs so that running one directly judges the same way (the environment
// still overrides them). Harmless in a build without the sanitizers.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options()
{
    // The X11 library keeps allocations for the life of the process, so leaks
    // are not reported; the fuzz tests ask for more than the framework would
    // ever be handed and expect a null back, not an abort.
    return "detect_leaks=0:max_allocation_size_mb=1280:allocator_may_return_null=1";
}

extern "C" const char* __ubsan_default_options();
extern "C" const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1:suppressions=" DRAVOLUNE_UBSAN_SUPPRESSIONS;
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    testing_support::internWindowManagerAtoms();

    juce::ScopedJuceInitialiser_GUI juce;
    AssertionFailingLogger logger;
    juce::Logger::setCurrentLogger (&logger);

    // Every folder the program touches (preferences, packs, recordings) lives
    // in a temporary folder for the run, never in the user's own.
    juce::TemporaryFile tempRoot;
    const auto root = tempRoot.getFile();
    root.createDirectory();
    DataFolders::ScopedOverride folders (root);

    const int result = RUN_ALL_TESTS();
    root.deleteRecursively();

    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
