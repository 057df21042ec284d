// A state the host restores while a take records: the recording ends at the
// load, the loaded tracks hold exactly what the state holds (after STOP and
// after an UNDO too) and play it from the load on, and a take from before
// the load keeps its file and is told as not placed, wherever it was on its
// way (recording, rendering, written) when the state came.

#include "RecordingFixture.h"

#include "core/RecordingFailureReport.h"
#include "core/StateMigration.h"
#include "core/TrackClipState.h"
#include "support/RecordingFaults.h"

#include <array>
#include <thread>

using namespace recordingTests;

namespace
{
    enum class StateArrival
    {
        atOnce,         // on the message thread, applied before setStateInformation returns
        fromHostThread, // on a host's thread: pending until the message thread applies it
        asPatch,        // the same document loaded as a patch (no undo step), as the processor can
    };

    enum class LoadedSession
    {
        otherArmed,   // track 1 holds a clip and stays armed
        otherUnarmed, // track 1 holds a clip and is not armed (its take ends as the state arrives)
        sameAgain,    // the session the take began in, track 1 empty
    };

    struct StateLoadCase
    {
        const char* name;
        StateArrival arrival;
        LoadedSession loaded;
    };

    constexpr double stateLoadTapeSeconds = 10.0;
    constexpr double stateLoadToneHz = 550.0;

    juce::AudioBuffer<float> readStateLoadAudio (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr || reader->lengthInSamples <= 0)
            return {};

        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio;
    }

    /** The clip of a track as a saved state holds it. */
    ClipState clipOfState (const juce::MemoryBlock& state, int track)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        return xml != nullptr ? ClipState::fromValueTree (StateMigration::findSampleNode (juce::ValueTree::fromXml (*xml), track)) : ClipState();
    }

    struct RecordingStateLoad : RecordingFixture
    {
        juce::MemoryBlock stateA, stateB;
        std::array<ClipState, 4> clipsA, clipsB;
        juce::File toneB;

        std::array<ClipState, 4> currentClips()
        {
            std::array<ClipState, 4> clips;

            for (int t = 1; t <= 4; ++t)
                clips[(size_t) t - 1] = ClipState::fromValueTree (processor.getSampleTree (t));

            return clips;
        }

        /** A tone becomes the track's clip, in the tree as on the track (the tree then holds what the track plays). */
        juce::File loadToneIntoTree (int t, double frequency = 0.0)
        {
            const auto tone = loadTone (t, stateLoadTapeSeconds, frequency);
            auto node = processor.getSampleTree (t);
            clipStateOf (processor.getTrack (t)).writeTo (node, nullptr);
            return tone;
        }

        bool samplesSettled()
        {
            for (int t = 1; t <= 4; ++t)
                if (processor.getTrack (t).isLoading())
                    return false;

            return true;
        }

        /** Session A: track 1 empty and armed, tracks 2 to 4 with clips; session
            B: track 1 holding a 550 Hz clip, armed or not. The processor is
            left in session A, rolling, its take on track 1 punched in and
            recording. */
        void recordInSessionA (bool armedInB)
        {
            ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                     {
                                                         const auto* registry = processor.getPackRegistry();
                                                         return registry != nullptr && registry->hasScanResult() && !registry->isScanning(); },
                                                     20000));

            for (int t = 2; t <= 4; ++t)
                ASSERT_NO_FATAL_FAILURE (loadToneIntoTree (t));

            setParameter ("rec_enabled_1", 1.0f);
            processor.getStateInformation (stateA);
            clipsA = currentClips();

            ASSERT_NO_FATAL_FAILURE (toneB = loadToneIntoTree (1, stateLoadToneHz));
            setParameter ("rec_enabled_1", armedInB ? 1.0f : 0.0f);
            processor.getStateInformation (stateB);
            clipsB = currentClips();
            ASSERT_EQ (clipsB[0].location.path, toneB.getFullPathName());

            // Back to session A, as the host restores it.
            processor.setStateInformation (stateA.getData(), (int) stateA.getSize());
            ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                     {
                                                         renderBlock (false);
                                                         return samplesSettled() && processor.getTrack (1).getLocation().isEmpty(); },
                                                     20000));
            ASSERT_TRUE (processor.isRecordEnabled (1));

            // PLAY, punch in.
            ASSERT_NO_FATAL_FAILURE (startRecording ({1}, true));
            renderSeconds (0.5);
            ASSERT_TRUE (processor.getTrack (1).isRecordingTake());
        }

        /** The state arrives the way the case says; returns once it is applied,
            the take's input fed all the while. */
        void loadState (const juce::MemoryBlock& state, StateArrival arrival)
        {
            if (arrival == StateArrival::asPatch)
            {
                const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
                ASSERT_NE (xml, nullptr);
                const auto text = xml->toString();
                juce::MemoryInputStream document (text.toRawUTF8(), text.getNumBytesAsUTF8(), false);
                ASSERT_EQ (processor.loadPatch (document, "B", {}, 0, false, {}).status, LoadResult::loaded);
                return;
            }

            if (arrival == StateArrival::atOnce)
            {
                processor.setStateInformation (state.getData(), (int) state.getSize());
                ASSERT_FALSE (processor.hasPendingState());
                return;
            }

            std::thread ([&]
                         { processor.setStateInformation (state.getData(), (int) state.getSize()); })
                .join();
            ASSERT_TRUE (processor.hasPendingState());

            // The tracks record on until the message thread applies it.
            ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                     {
                                                         renderBlock();
                                                         return !processor.hasPendingState(); },
                                                     20000));
        }

        /** STOP, then every take and pass settles (silent input). */
        void stopAndSettle()
        {
            auto& transport = processor.getTransport();
            transport.setStopHeld (true);
            transport.setStopHeld (false);
            ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                     {
                                                         renderBlock (false);
                                                         return rendersSettled() && !transport.isRecording(); },
                                                     60000));
        }

        /** The loaded tracks hold exactly the loaded clips, in the tree, on
            the tracks and in the state the host saves. */
        void expectLoadedClips (const std::array<ClipState, 4>& loaded, const juce::MemoryBlock& state)
        {
            const auto clips = currentClips();

            for (size_t i = 0; i < clips.size(); ++i)
            {
                SCOPED_TRACE ((int) i + 1);
                EXPECT_TRUE (clips[i] == loaded[i]) << clips[i].location.path << " / " << loaded[i].location.path;
                EXPECT_EQ (processor.getTrack ((int) i + 1).getLocation().path, loaded[i].location.path);
            }

            juce::MemoryBlock saved;
            processor.getStateInformation (saved);

            for (int t = 1; t <= 4; ++t)
                EXPECT_TRUE (clipOfState (saved, t) == clipOfState (state, t)) << t;
        }

        /** The one report of track 1's take: not placed, naming the file it is
            kept in, which exists beside the take files; that file. */
        juce::File expectTakeToldAsNotPlaced (const juce::String& why = "the host loaded another state while it recorded")
        {
            const auto failures = processor.takeRecordingFailures();
            EXPECT_EQ (failures.size(), 1u);

            if (failures.empty())
                return {};

            const auto& told = failures.front();
            const auto file = told.keptCapture;
            EXPECT_EQ (told.track, 1);
            EXPECT_TRUE (told.notPlaced);
            EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
            EXPECT_TRUE (file.isAChildOf (getRecordingsFolder())) << file.getFullPathName();
            EXPECT_EQ (RecordingFailureReport::describe (told),
                       "Track 1's take was not placed: " + why + "; it is kept as \"" + file.getFullPathName() + "\".");

            return file;
        }

        void expectNoRecordAudioStep()
        {
            EXPECT_FALSE (processor.getUndoManager().getUndoDescriptions().contains ("Record Audio"));
        }
    };

    struct RecordingStateLoadWays : RecordingStateLoad,
                                    testing::WithParamInterface<StateLoadCase>
    {
    };
} // namespace

TEST_P (RecordingStateLoadWays, TheLoadedStateIsExactlyWhatTheHostGaveAndTheTakeIsKeptAndTold)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE (recordInSessionA (c.loaded != LoadedSession::otherUnarmed));
    const auto& loadedState = c.loaded == LoadedSession::sameAgain ? stateA : stateB;
    const auto& loadedClips = c.loaded == LoadedSession::sameAgain ? clipsA : clipsB;

    // The take renders only once the state is in: its whole way lies after the load.
    auto& transport = processor.getTransport();
    testing_support::ScopedHeldRenderThread heldRenders (transport.getRenderThread());
    ASSERT_NO_FATAL_FAILURE (loadState (loadedState, c.arrival));

    // The recording ended at the load; the tape runs on.
    EXPECT_FALSE (transport.isRecording());
    EXPECT_FALSE (transport.isRecordPending());
    EXPECT_TRUE (transport.isPlaying());
    EXPECT_FALSE (processor.isAnyTrackRecording());
    EXPECT_FALSE (processor.getTrack (1).isRecordingTake());

    // Every loaded track plays its clip from the load on: track 1 its own
    // tone (or nothing, empty again), tracks 2 to 4 theirs.
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             {
                                                 renderBlock (false);
                                                 return samplesSettled() && processor.getTrack (1).getLocation().path == loadedClips[0].location.path; },
                                             20000));
    renderSeconds (0.1, false);
    const auto levels = renderTrackLevels();

    for (int t = 2; t <= 4; ++t)
        EXPECT_GT (levels[(size_t) t - 1], 0.05f) << t;

    if (c.loaded == LoadedSession::sameAgain)
    {
        EXPECT_LT (levels[0], 1.0e-4f);
    }
    else
    {
        EXPECT_GT (levels[0], 0.05f);
        renderBlock (false);
        const auto* track1 = buffer.getReadPointer (processor.getChannelIndexInProcessBlockBuffer (false, 1, 0));
        EXPECT_NEAR (measureFrequency (track1, blockFrames, sampleRate), stateLoadToneHz, stateLoadToneHz * 0.03);
    }

    expectLoadedClips (loadedClips, loadedState);

    // The take renders and ends; STOP.
    heldRenders.release();
    ASSERT_NO_FATAL_FAILURE (stopAndSettle());
    EXPECT_EQ (events[0].started, events[0].finished);
    expectLoadedClips (loadedClips, loadedState);
    expectNoRecordAudioStep();

    // The take's audio is kept beside the take files, as it was recorded
    // (the input itself, not a take laid on the 10 s loop), and the notice
    // says where.
    const auto kept = expectTakeToldAsNotPlaced (c.arrival == StateArrival::asPatch ? "another patch was loaded while it recorded"
                                                                                    : "the host loaded another state while it recorded");
    const auto audio = readStateLoadAudio (kept);
    ASSERT_GT (audio.getNumSamples(), (int) (0.4 * sampleRate));
    ASSERT_LT (audio.getNumSamples(), (int) (2.0 * sampleRate));
    EXPECT_GE (findInInput (audio, 1, (int) (0.2 * sampleRate), 1024), punchedInAt);

    // One UNDO changes nothing of what was loaded.
    processor.getUndoManager().undo();
    renderSeconds (0.1, false);
    expectLoadedClips (loadedClips, loadedState);
}

INSTANTIATE_TEST_SUITE_P (Arrivals, RecordingStateLoadWays,
                          testing::Values (StateLoadCase{"AtOnce", StateArrival::atOnce, LoadedSession::otherArmed},
                                           StateLoadCase{"AtOnceUnarmed", StateArrival::atOnce, LoadedSession::otherUnarmed},
                                           StateLoadCase{"AtOnceSameSessionAgain", StateArrival::atOnce, LoadedSession::sameAgain},
                                           StateLoadCase{"PendingFromAHostThread", StateArrival::fromHostThread, LoadedSession::otherArmed},
                                           StateLoadCase{"PendingFromAHostThreadUnarmed", StateArrival::fromHostThread, LoadedSession::otherUnarmed},
                                           StateLoadCase{"AsAPatch", StateArrival::asPatch, LoadedSession::otherArmed}),
                          [] (const testing::TestParamInfo<StateLoadCase>& loadCase)
                          { return std::string (loadCase.param.name); });

TEST_F (RecordingStateLoad, ATakeWrittenBeforeTheLoadWhoseClipIsOnItsWayIsNotPlaced)
{
    ASSERT_NO_FATAL_FAILURE (recordInSessionA (true));

    // The take ends (disarmed here, on the message thread) and is rendered
    // and written while the message thread hears nothing of it: its outcome
    // waits for the message thread, which now loads the state first.
    setParameter ("rec_enabled_1", 0.0f);
    renderSeconds (0.1, false);
    juce::File takeFile;
    ASSERT_TRUE (testing_support::spinUntil ([&]
                                             {
                                                 for (const auto& file : getRecordingsFolder().findChildFiles (juce::File::findFiles, true, "Take *.flac"))
                                                     if (auto reader = openFlac (file); reader != nullptr && reader->lengthInSamples > 0)
                                                         takeFile = file;

                                                 return takeFile != juce::File(); },
                                             20000));
    processor.setStateInformation (stateB.getData(), (int) stateB.getSize());
    ASSERT_FALSE (processor.hasPendingState());

    ASSERT_NO_FATAL_FAILURE (stopAndSettle());
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             {
                                                 renderBlock (false);
                                                 return samplesSettled(); },
                                             20000));
    expectLoadedClips (clipsB, stateB);
    expectNoRecordAudioStep();
    EXPECT_EQ (expectTakeToldAsNotPlaced(), takeFile);

    // The take file holds the take as rendered: the input where it was recorded.
    const auto audio = readStateLoadAudio (takeFile);
    ASSERT_GT (audio.getNumSamples(), (int) (0.4 * sampleRate));

    processor.getUndoManager().undo();
    expectLoadedClips (clipsB, stateB);
}

TEST_F (RecordingStateLoad, ATakeThatWouldSetTheTapesLengthEndsAtTheLoadAndTheTapeRunsOnAsLoaded)
{
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             {
                                                 const auto* registry = processor.getPackRegistry();
                                                 return registry != nullptr && registry->hasScanResult() && !registry->isScanning(); },
                                             20000));

    // Session B: a 10 s loop, every track holding a clip.
    ASSERT_NO_FATAL_FAILURE (loadToneIntoTree (1, stateLoadToneHz));

    for (int t = 2; t <= 4; ++t)
        ASSERT_NO_FATAL_FAILURE (loadToneIntoTree (t));

    processor.getStateInformation (stateB);
    clipsB = currentClips();

    // Session A: an empty linear tape, whose first take sets its length.
    for (int t = 1; t <= 4; ++t)
    {
        auto node = processor.getSampleTree (t);
        ClipState().writeTo (node, nullptr);
    }

    processor.setTapeLengthMode (1, false);
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             {
                                                 renderBlock (false);
                                                 return samplesSettled() && processor.getTrack (1).getLocation().isEmpty(); },
                                             20000));
    ASSERT_NO_FATAL_FAILURE (startRecording ({1}, true));
    auto& transport = processor.getTransport();
    ASSERT_TRUE (transport.isRecordingTapeLength());
    renderSeconds (0.5);

    processor.setStateInformation (stateB.getData(), (int) stateB.getSize());

    // The tape is not held for a take that sets nothing: it runs on, on the loaded loop.
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             {
                                                 renderBlock (false);
                                                 return !transport.isHeldAfterLengthRecording() && !transport.isRecordingTapeLength(); },
                                             20000));
    EXPECT_FALSE (transport.isLinearMode());
    EXPECT_FLOAT_EQ (transport.getTapeLength(), (float) stateLoadTapeSeconds);
    const auto before = transport.getPosition();
    renderSeconds (0.2, false);
    EXPECT_TRUE (transport.isTapeMoving());
    EXPECT_NE (transport.getPosition(), before);

    ASSERT_NO_FATAL_FAILURE (stopAndSettle());
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             {
                                                 renderBlock (false);
                                                 return samplesSettled(); },
                                             20000));
    expectLoadedClips (clipsB, stateB);
    expectNoRecordAudioStep();
    expectTakeToldAsNotPlaced();
    EXPECT_FLOAT_EQ (transport.getTapeLength(), (float) stateLoadTapeSeconds);
}

TEST_F (RecordingStateLoad, ATakeRecordedAfterTheLoadLandsOnTheLoadedStateAsOneStep)
{
    ASSERT_NO_FATAL_FAILURE (recordInSessionA (true));
    auto& transport = processor.getTransport();

    // The take from before the load is still on its way when the next one
    // is recorded and ends.
    testing_support::ScopedHeldRenderThread heldRenders (transport.getRenderThread());
    processor.setStateInformation (stateB.getData(), (int) stateB.getSize());
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             {
                                                 renderBlock (false);
                                                 return samplesSettled(); },
                                             20000));

    // Punch in on the loaded state, record, punch out.
    transport.toggleRecord (true);

    for (int b = 0; b < 200 && !transport.isRecording(); ++b)
        renderBlock();

    ASSERT_TRUE (transport.isRecording());
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return events[0].started == 2; },
                                             20000));
    RecordedStretch stretch;
    stretch.input = inputIndex;
    stretch.position = transport.getBlockStartPosition();
    renderSeconds (0.5);
    stretch.length = inputIndex - stretch.input;
    transport.toggleRecord (true);
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             {
                                                 renderBlock (false);
                                                 return !transport.isRecording() && !processor.getTrack (1).isRecordingTake(); },
                                             20000));

    heldRenders.release();
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             {
                                                 renderBlock (false);
                                                 return rendersSettled() && samplesSettled(); },
                                             60000));

    // The first take is told as not placed; the second lies over the
    // loaded clip, as one "Record Audio" step that gives the loaded clip back.
    const auto notPlaced = expectTakeToldAsNotPlaced();
    EXPECT_TRUE (takeFileOf (1).isAChildOf (getRecordingsFolder()));
    EXPECT_NE (takeFileOf (1), notPlaced);
    expectStretchesInClip (1, {stretch});
    EXPECT_EQ (processor.getUndoManager().getUndoDescriptions(), juce::StringArray ("Record Audio"));
    ASSERT_TRUE (processor.getUndoManager().undo());
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             {
                                                 renderBlock (false);
                                                 return samplesSettled(); },
                                             20000));
    expectLoadedClips (clipsB, stateB);
}
