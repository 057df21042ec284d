#include "core/VornakiteAudioProcessor.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
    /** Names of this process's threads. */
    juce::StringArray processThreadNames()
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
            names.add (entry.getFile().getChildFile ("comm").loadFileAsString().trim());

        return names;
    }

    bool waitUntil (const std::function<bool()>& condition, int milliseconds = 5000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (juce::Time::getMillisecondCounter() < end)
        {
            if (condition())
                return true;
            testing_support::runMessageLoop (5);
        }
        return condition();
    }
} // namespace

TEST (ProcessorThreads, ConstructAndDestroyRoundsLeaveNoThreadRunning)
{
    // Linux shows only names of up to 15 characters, so threads are counted:
    // once the lazily started framework threads exist, every round of
    // instances must return to the same count.
    {
        VornakiteAudioProcessor warmUp;
        warmUp.prepareToPlay (48000.0, 512);
    }
    testing_support::runMessageLoop (50);
    const int baseline = processThreadNames().size();

    {
        VornakiteAudioProcessor first;
        VornakiteAudioProcessor second;
        // The first instance started the pack scan; the scanner lives while the
        // shared registry does.
        EXPECT_TRUE (waitUntil ([baseline]
                                { return processThreadNames().size() > baseline; }));
    }

    for (int round = 0; round < 20; ++round)
    {
        VornakiteAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
    }

    EXPECT_TRUE (waitUntil ([baseline]
                            { return processThreadNames().size() == baseline; },
                            3000))
        << processThreadNames().joinIntoString (",");
}
