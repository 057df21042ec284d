#include "common/DataFolders.h"
#include "support/SanitizerDefaults.h"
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
