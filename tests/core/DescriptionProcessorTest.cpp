// The processor a format's description is written from: made by the plug-in's
// factory only inside the writer's scope, touching nothing outside itself, and
// answering what the instrument answers.

#include "core/DescriptionProcessor.h"
#include "common/DataFolders.h"
#include "core/VornakiteAudioProcessor.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace
{
    // Lists the ids of the process's threads from /proc/self/task, where Linux keeps one entry per
    // thread. With the error_code overload, a folder that cannot be read gives an empty set
    // instead of throwing.
    std::set<std::string> describedThreads()
    {
        std::set<std::string> ids;
        std::error_code error;

        for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/task", error))
            ids.insert (entry.path().filename().string());

        return ids;
    }
} // namespace

TEST (DescriptionProcessor, TheFactoryMakesItOnlyInsideTheWritersScopeAndItTouchesNothing)
{
    {
        // Outside any writing scope the factory must hand out the real instrument; the block ends
        // that instance before the snapshots below are taken.
        std::unique_ptr<juce::AudioProcessor> instrument (createPluginFilter());
        EXPECT_NE (dynamic_cast<VornakiteAudioProcessor*> (instrument.get()), nullptr) << "a host's instance is the instrument";
    }

    // Fresh roots for every data folder, and the temporary folder's contents
    // as they were: the description leaves both as it found them.
    const auto root = testing_support::makeFolderInTemporaryFolder ("dravolune-description-");
    const DataFolders::ScopedOverride folders (root);
    const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // Counted recursively, files and folders alike, so that the count after the scope shows
    // whether the description left anything in the temporary folder.
    const auto temporaryBefore = temporary.findChildFiles (juce::File::findFilesAndDirectories, true).size();
    // Thread ids taken before the scope; every id seen inside it must already be among them.
    const auto threadsBefore = describedThreads();

    {
        // Marks the writing only while it lives: isWritingDescription is true here and false again
        // once the block ends.
        const DescriptionProcessor::WritingScope describing;
        EXPECT_TRUE (DescriptionProcessor::isWritingDescription());

        // Within the scope the very same factory call has to yield a DescriptionProcessor instead
        // of the instrument.
        std::unique_ptr<juce::AudioProcessor> described (createPluginFilter());
        ASSERT_NE (dynamic_cast<DescriptionProcessor*> (described.get()), nullptr);
        EXPECT_EQ (described->getParameters().size(), 107);

        // What the description's writer asks of it, its editor included.
        std::unique_ptr<juce::AudioProcessorEditor> editor (described->createEditor());
        EXPECT_FALSE (editor->isResizable());
        // Called for its effect alone; the result is not checked, only that no file, folder or
        // thread comes of it.
        described->getProgramName (0);

        // A thread that is running after the described processor and its editor were made, but was
        // not there before, is reported by its id.
        for (const auto& id : describedThreads())
            EXPECT_TRUE (threadsBefore.count (id) == 1) << "a thread started: " << id;
    }

    EXPECT_FALSE (DescriptionProcessor::isWritingDescription()) << "the scope marks only its own lifetime";
    EXPECT_TRUE (root.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty()) << testing_support::listFolder (root.getFullPathName().toStdString(), 20);
    EXPECT_EQ (temporary.findChildFiles (juce::File::findFilesAndDirectories, true).size(), temporaryBefore);
    // Deleted last, so that the emptiness check above looks at the folder the override pointed to.
    root.deleteRecursively();
}

TEST (DescriptionProcessor, AnswersWhatTheInstrumentAnswers)
{
    VornakiteAudioProcessor instrument;
    DescriptionProcessor described;

    EXPECT_EQ (described.getName(), instrument.getName());
    EXPECT_EQ (described.hasEditor(), instrument.hasEditor());
    EXPECT_EQ (described.acceptsMidi(), instrument.acceptsMidi());
    EXPECT_EQ (described.producesMidi(), instrument.producesMidi());
    EXPECT_EQ (described.getNumPrograms(), instrument.getNumPrograms());
    EXPECT_EQ (described.getProgramName (0), instrument.getProgramName (0));
    EXPECT_EQ (described.getLatencySamples(), instrument.getLatencySamples());

    // Input buses first, then output buses; the counts are asserted equal first, so getBus on the
    // described processor is never asked for an index it lacks.
    for (const bool isInput : {true, false})
    {
        ASSERT_EQ (described.getBusCount (isInput), instrument.getBusCount (isInput));

        for (int bus = 0; bus < instrument.getBusCount (isInput); ++bus)
        {
            const auto* a = described.getBus (isInput, bus);
            const auto* b = instrument.getBus (isInput, bus);
            EXPECT_EQ (a->getName(), b->getName());
            EXPECT_EQ (a->getDefaultLayout(), b->getDefaultLayout());
            EXPECT_EQ (a->isEnabledByDefault(), b->isEnabledByDefault());
        }
    }

    const auto describedParameters = described.getParameters();
    const auto instrumentParameters = instrument.getParameters();
    ASSERT_EQ (describedParameters.size(), instrumentParameters.size());

    for (int i = 0; i < instrumentParameters.size(); ++i)
    {
        // Both lists are matched by position, so the parameters' order must agree as well as their
        // count; each must be a ranged parameter for the range and step checks.
        auto* a = dynamic_cast<juce::RangedAudioParameter*> (describedParameters[i]);
        auto* b = dynamic_cast<juce::RangedAudioParameter*> (instrumentParameters[i]);
        ASSERT_NE (a, nullptr);
        ASSERT_NE (b, nullptr);
        SCOPED_TRACE (b->getParameterID());

        EXPECT_EQ (a->getParameterID(), b->getParameterID());
        // 1024 is the length limit given to getName and getText, wide enough that neither text is
        // cut short before the comparison.
        EXPECT_EQ (a->getName (1024), b->getName (1024));
        EXPECT_EQ (a->getLabel(), b->getLabel());
        EXPECT_EQ (a->getDefaultValue(), b->getDefaultValue());
        EXPECT_EQ (a->getNormalisableRange().start, b->getNormalisableRange().start);
        EXPECT_EQ (a->getNormalisableRange().end, b->getNormalisableRange().end);
        EXPECT_EQ (a->getNumSteps(), b->getNumSteps());
        EXPECT_EQ (a->isDiscrete(), b->isDiscrete());
        EXPECT_EQ (a->isBoolean(), b->isBoolean());
        EXPECT_EQ (a->isAutomatable(), b->isAutomatable());

        // Display text is compared at four normalised points, both ends and two between, which
        // catches value-to-text conversions that differ even where the ranges are equal.
        for (const auto value : {0.0f, 0.25f, 0.5f, 1.0f})
            EXPECT_EQ (a->getText (value, 1024), b->getText (value, 1024));
    }
}
