// When a host's state arrives: from a host thread, during a scan, while
// edits are made, racing the message thread; and the first-run default
// patch that a host state of any kind prevents.

#include "StateTestSupport.h"

#include "common/SharedConstants.h"
#include "library/DravoPackWriter.h"

#include <thread>

using namespace state_test;

namespace
{
    using ProcessorState = StateFixture;

    // Builds a pack holding a manifest and one patch file named after the default patch, and
    // writes it into the shared data folder. The base argument only appears in the failure
    // message. Because this helper returns void, a failed ASSERT ends only the helper, not the
    // calling test.
    void writePresetsPack (const juce::File& base, const juce::String& patchXml)
    {
        DravoPackWriter writer (2, [] (void*, size_t) {});
        writer.addManifest ({presetsPackName, "1.0.0", "Halvenmoor", {}});
        // The XML text is copied as its UTF-8 bytes without a terminator. Storing it under the
        // default patch name is what lets a fresh processor find it in the tests below.
        writer.addPatch (defaultPatchName + patchFileExtension, juce::MemoryBlock (patchXml.toRawUTF8(), patchXml.getNumBytesAsUTF8()));

        const auto folder = DataFolders::getSharedDataFolder();
        ASSERT_TRUE (folder.createDirectory().wasOk()) << base.getFullPathName();
        ASSERT_TRUE (writer.writeTo (folder.getChildFile (presetsPackName + packFileExtension)).wasOk());
    }

    const juce::String defaultPatchXml = R"(<Vornakite stateFormatVersion="2" tapeLengthMode="1">
  <PARAM id="tape_speed" value="0.25"/>
  <PARAM id="output_bus_3" value="7"/>
  <Artwork location="preset://4"/>
</Vornakite>)";
} // namespace

//==============================================================================
TEST_F (ProcessorState, StateFromAHostThreadSetsTheParametersAtOnceAndTheRestAfterPrepare)
{
    const auto blob = wrap (*savedDocument ("tape_speed", 0.9f));

    VornakiteAudioProcessor processor;
    // Waits for the registry but never calls settle, so the processor is not yet prepared and a
    // loaded state has to wait.
    ASSERT_TRUE (runUntil ([&]
                           { return registrySettled (processor); }));

    // Loads on a separate thread and joins it. Every check after the join therefore sees what
    // setStateInformation left behind when it returned to that thread.
    std::thread ([&]
                 { load (processor, blob); })
        .join();
    EXPECT_TRUE (processor.hasPendingState());
    // The parameter already holds the loaded value while the rest of the state is still pending.
    EXPECT_FLOAT_EQ (valueOf (processor, "tape_speed"), 0.9f);

    // Not prepared yet: the tree keeps waiting, and a save gives the state back unchanged.
    testing_support::runMessageLoop (50);
    EXPECT_TRUE (processor.hasPendingState());
    EXPECT_FLOAT_EQ (valueOf (processor, "tape_speed"), 0.9f);
    juce::MemoryBlock fromHostThread;
    std::thread ([&]
                 { processor.getStateInformation (fromHostThread); })
        .join();
    // While a state is pending, a save returns the pending blob byte for byte rather than
    // rebuilding it from the tree.
    EXPECT_EQ (fromHostThread, blob);

    // Settling lets the pending state reach the tree, which clears the pending flag and keeps the
    // value set at load time.
    settle (processor);
    EXPECT_FALSE (processor.hasPendingState());
    EXPECT_FLOAT_EQ (valueOf (processor, "tape_speed"), 0.9f);

    // The next save is the live tree again.
    setValue (processor, "tape_speed", 0.3f);
    // After the pending state is applied, a save reads the live tree, so the edit to 0.3 shows up
    // instead of the loaded 0.9.
    EXPECT_FLOAT_EQ ((float) findParam (*unwrap (save (processor)), "tape_speed")->getDoubleAttribute ("value"), 0.3f);
}

TEST_F (ProcessorState, StateDuringAScanWaitsForTheScan)
{
    // Enough unreadable pack files that a scan takes a while.
    const auto packFolder = DataFolders::getSharedDataFolder();
    ASSERT_TRUE (packFolder.createDirectory().wasOk());

    // Two thousand files that are not archives give the scan enough work that a load made right
    // after rescanPacks usually lands while it still runs.
    for (int i = 0; i < 2000; ++i)
        packFolder.getChildFile ("Broken " + juce::String (i) + packFileExtension).replaceWithText ("not an archive");

    VornakiteAudioProcessor processor;
    settle (processor);
    CountingListener listener;
    processor.addUIListener (&listener);

    const auto first = wrap (*savedDocument ("wow", 0.1f));
    const auto second = wrap (*savedDocument ("wow", 0.2f));

    // The scan runs on its own thread: on a slow build the loads below may
    // outlast it, and then the states rightly apply at once. Try again until
    // both arrive while the scan still runs (a state that never waits fails).
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        // Every attempt starts a fresh scan and checks that it really is running before loading.
        processor.rescanPacks();
        ASSERT_TRUE (processor.getPackRegistry()->isScanning());
        load (processor, first);
        load (processor, second); // a newer pending state replaces the older one

        // If the scan ended before the loads, both states were applied at once and nothing is
        // pending, so the loop tries again.
        if (processor.hasPendingState())
            break;
    }

    ASSERT_TRUE (processor.hasPendingState());
    // Only the newer of the two waiting states is kept, and a save returns exactly that blob.
    EXPECT_EQ (save (processor), second);

    ASSERT_TRUE (runUntil ([&]
                           { return !processor.hasPendingState(); }));
    // The value 0.2 comes from the second blob, which confirms the first one was thrown away and
    // not applied in between.
    EXPECT_FLOAT_EQ (valueOf (processor, "wow"), 0.2f);
    EXPECT_GE (listener.packs, 1);

    processor.removeUIListener (&listener);
}

TEST_F (ProcessorState, EditsMadeWhileAStateWaitsStandAfterIt)
{
    auto doc = savedDocument ("tape_speed", 0.9f);
    // The state carries wow at 0.1 so that the later edit to 0.8 can be told apart from it.
    findParam (*doc, "wow")->setAttribute ("value", 0.1);
    const auto blob = wrap (*doc);

    VornakiteAudioProcessor processor;
    ASSERT_TRUE (runUntil ([&]
                           { return registrySettled (processor); }));
    std::thread ([&]
                 { load (processor, blob); })
        .join();
    ASSERT_TRUE (processor.hasPendingState());

    // Edits on the message thread while the state waits.
    setValue (processor, "wow", 0.8f);
    // root is a handle to the live tree, so the checks further down read the same tree that these
    // edits change.
    auto root = processor.getParameterTree().state;
    root.getChildWithName (IDs::Artwork).setProperty (IDs::location, "preset://3", nullptr);
    processor.getSampleTree (2).setProperty (IDs::pitch, 2.0, nullptr);

    settle (processor);
    ASSERT_FALSE (processor.hasPendingState());
    EXPECT_FLOAT_EQ (valueOf (processor, "tape_speed"), 0.9f); // from the state
    EXPECT_FLOAT_EQ (valueOf (processor, "wow"), 0.8f);        // the later edit
    EXPECT_EQ (root.getChildWithName (IDs::Artwork)[IDs::location].toString(), "preset://3");
    // The sample tree edit on track 2 also survives when the waiting state is applied.
    EXPECT_DOUBLE_EQ ((double) processor.getSampleTree (2)[IDs::pitch], 2.0);
}

TEST_F (ProcessorState, HostThreadsNeverRaceTheMessageThread)
{
    VornakiteAudioProcessor processor;
    settle (processor);
    const auto blob = wrap (*savedDocument ("tape_speed", 0.9f));

    std::atomic<bool> done{false};
    // The host thread saves and loads 200 times. It alternates between the fixed blob and the
    // block it has just saved, while the message thread keeps editing.
    std::thread host ([&]
                      {
        for (int i = 0; i < 200; ++i)
        {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            // Each save made on the host thread, during the race, has to unwrap to a document.
            EXPECT_NE (unwrap (block), nullptr);
            load (processor, i % 2 == 0 ? blob : block);
        }

        done = true; });

    // The message thread keeps editing until the host thread is finished. Running the loop for 1
    // between edits lets queued work on the message thread happen alongside the host calls.
    for (int i = 0; !done; ++i)
    {
        setValue (processor, "wow", (float) (i % 10) / 10.0f);
        // 1 + i % 4 walks through tracks 1 to 4, and the pitch cycles through 1, 2 and 3.
        processor.getSampleTree (1 + i % 4).setProperty (IDs::pitch, 1.0 + (i % 3), nullptr);
        testing_support::runMessageLoop (1);
    }

    host.join();
    // After the race, whatever state is still pending has to be applied, and a final save still
    // has to unwrap.
    ASSERT_TRUE (runUntil ([&]
                           { return !processor.hasPendingState(); }));
    EXPECT_NE (unwrap (save (processor)), nullptr);
}

//==============================================================================
TEST_F (ProcessorState, FreshInstanceLoadsTheDefaultPatchOnceAndForgetsItsUndo)
{
    // The pack has to exist before the processor is constructed, so that its first run finds the
    // default patch.
    writePresetsPack (base, defaultPatchXml);

    VornakiteAudioProcessor processor;
    CountingListener listener;
    processor.addPatchLoadingListener (&listener);
    settle (processor);

    const auto& root = processor.getParameterTree().state;
    EXPECT_EQ (root[IDs::Name].toString(), "Dravothorn");
    EXPECT_EQ (root[IDs::PatchLocationBase].toString(), "Dravolune Presets");
    // The root records both the patch name and where it came from, together with the loaded
    // values.
    EXPECT_EQ ((int) root[IDs::PatchLocationType], 2);
    EXPECT_EQ (root[IDs::PatchLocationPath].toString(), "");
    EXPECT_FLOAT_EQ (valueOf (processor, "tape_speed"), 0.25f);
    EXPECT_FLOAT_EQ (valueOf (processor, "output_bus_3"), 3.0f); // a patch never moves the routing
    EXPECT_EQ (root.getChildWithName (IDs::Artwork)[IDs::location].toString(), "preset://4");
    EXPECT_GE (listener.patch, 1);

    // Whatever happens in the first moments cannot be undone either.
    processor.setTapeLengthMode (0, true);
    EXPECT_TRUE (processor.getUndoManager().canUndo());
    ASSERT_TRUE (runUntil ([&]
                           { return !processor.getUndoManager().canUndo(); },
                           2000));

    // Not loaded a second time.
    setValue (processor, "tape_speed", 0.6f);
    // A user edit followed by prepare and a rescan must not make the default patch apply again.
    // tape_speed keeps 0.6 instead of going back to 0.25.
    processor.prepareToPlay (44100.0, 256);
    processor.rescanPacks();
    ASSERT_TRUE (runUntil ([&]
                           { return registrySettled (processor); }));
    testing_support::runMessageLoop (30);
    EXPECT_FLOAT_EQ (valueOf (processor, "tape_speed"), 0.6f);

    processor.removePatchLoadingListener (&listener);
}

TEST_F (ProcessorState, AnyHostStateEvenAnInvalidOnePreventsTheDefaultPatch)
{
    writePresetsPack (base, defaultPatchXml);

    // One blob that does not unwrap and one valid saved state. Each goes to a fresh processor, and
    // each must stop the default patch.
    for (const auto& blob : {wrapText ("not a state"), wrap (*savedDocument ("tape_speed", 0.9f))})
    {
        VornakiteAudioProcessor processor;
        load (processor, blob);
        settle (processor);

        // An empty Name and a tape_speed other than 0.25 show that the default patch never loaded.
        EXPECT_EQ (processor.getParameterTree().state[IDs::Name].toString(), "");
        EXPECT_NE (valueOf (processor, "tape_speed"), 0.25f);
    }
}

//==============================================================================
namespace
{
    /** Counts the parameter changes a host would be told of. */
    struct HostEditCounter : public juce::AudioProcessorListener
    {
        // The counter is atomic because setValueNotifyingHost on a host thread may call this
        // listener from that thread.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++edits; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::atomic<int> edits{0};
    };

    /** Every parameter, the switches outside the tree included, at a random legal value. */
    void randomiseParameters (VornakiteAudioProcessor& p, juce::Random& random)
    {
        // Works through getParameters, so the parameters outside the tree are changed too.
        // Parameters that are not ranged are skipped.
        for (auto* parameter : p.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

            if (ranged == nullptr)
                continue;

            const auto steps = ranged->getNumSteps();
            auto v = random.nextFloat();

            // A stepped parameter gets a value snapped to one of its steps. For example, with 5
            // steps and a draw of 0.6, roundToInt(0.6 × 4) = 2, giving 0.5. The upper bound leaves
            // parameters with the very large step count at the raw draw.
            if (steps > 1 && steps < 0x7fffffff)
                v = (float) juce::roundToInt (v * (float) (steps - 1)) / (float) (steps - 1);

            ranged->setValueNotifyingHost (v);
        }
    }

    /** The parameters whose values differ between two processors. */
    juce::StringArray differingParameters (VornakiteAudioProcessor& a, VornakiteAudioProcessor& b)
    {
        // Compares normalised values with a tolerance of 1e-6. Parameters of a that b does not
        // have are not reported.
        juce::StringArray differing;

        for (auto* parameter : a.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                if (auto* other = b.findParameter (ranged->getParameterID()))
                    if (std::abs (other->getValue() - ranged->getValue()) > 1.0e-6f)
                        differing.add (ranged->getParameterID());

        return differing;
    }
} // namespace

TEST_F (ProcessorState, EveryParameterIsRestoredWhenSetStateReturnsOnAnyThread)
{
    enum class Caller
    {
        hostThread,
        messageThread
    };
    enum class Registry
    {
        settled,
        scanning,
        notPrepared
    };

    struct Case
    {
        Caller caller;
        Registry registry;
    };
    // Crosses the two kinds of caller with the three registry situations, giving six cases.
    const Case cases[] = {
        {Caller::hostThread, Registry::settled},
        {Caller::messageThread, Registry::settled},
        {Caller::hostThread, Registry::scanning},
        {Caller::messageThread, Registry::scanning},
        {Caller::hostThread, Registry::notPrepared},
        {Caller::messageThread, Registry::notPrepared},
    };

    // Unreadable pack files make a rescan take a while.
    const auto packFolder = DataFolders::getSharedDataFolder();
    ASSERT_TRUE (packFolder.createDirectory().wasOk());

    for (int i = 0; i < 1000; ++i)
        packFolder.getChildFile ("Broken " + juce::String (i) + packFileExtension).replaceWithText ("not an archive");

    int seed = 1;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (seed);
        // Each case uses its own seed, and SCOPED_TRACE names that seed in any failure.
        juce::Random random (seed++);

        VornakiteAudioProcessor source;
        randomiseParameters (source, random);
        const auto blob = save (source);

        VornakiteAudioProcessor target;

        // For notPrepared the test waits for the registry without settling, so the target stays
        // unprepared and the load has to wait.
        if (c.registry == Registry::notPrepared)
            ASSERT_TRUE (runUntil ([&]
                                   { return registrySettled (target); }));
        else
            settle (target);

        // Randomising the target with the next draws of the same generator makes its values differ
        // from the source before the load.
        randomiseParameters (target, random);
        testing_support::runMessageLoop (20);

        if (c.registry == Registry::scanning)
        {
            target.rescanPacks();
            ASSERT_TRUE (target.getPackRegistry()->isScanning());
        }

        HostEditCounter host;
        // The counter is added only after randomising, so it counts the notifications of the
        // restore alone.
        target.addListener (&host);

        if (c.caller == Caller::hostThread)
            std::thread ([&]
                         { load (target, blob); })
                .join();
        else
            load (target, blob);

        // The parameters have to match the source as soon as the load returns, whichever thread
        // calls it and whatever the registry is doing.
        EXPECT_EQ (differingParameters (source, target).joinIntoString (" "), "");
        const auto editsWhileRestoring = host.edits.load();

        // The rest follows on the message thread, without a single further
        // parameter change for the host to record.
        if (c.registry == Registry::notPrepared)
            target.prepareToPlay (48000.0, 512);

        ASSERT_TRUE (runUntil ([&]
                               { return !target.hasPendingState() && registrySettled (target); },
                               20000));
        testing_support::runMessageLoop (30);

        EXPECT_EQ (differingParameters (source, target).joinIntoString (" "), "");
        // The same count as right after the load shows that finishing the state off on the message
        // thread raised no further host notifications.
        EXPECT_EQ (host.edits.load(), editsWhileRestoring);
        target.removeListener (&host);
    }
}
