#include "RecordingFixture.h"

#include "common/Identifiers.h"
#include "support/AllocationCounter.h"
#include "support/InstanceTemporaryFolder.h"
#include "support/MessageLoop.h"

#include <fstream>
#include <set>

using namespace recordingTests;

using ProcessorRecording = RecordingFixture;

namespace
{
    /** Names of this process's threads, as the system shows them (15 characters at most). */
    std::set<std::string> threadNames()
    {
        std::set<std::string> names;

        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            std::ifstream comm (task.getChildFile ("comm").getFullPathName().toStdString());
            std::string name;
            std::getline (comm, name);
            names.insert (name);
        }

        return names;
    }

    bool hasThread (const std::set<std::string>& names, const std::string& name)
    {
        return names.count (name.substr (0, 15)) > 0;
    }
} // namespace

TEST_F (ProcessorRecording, TwoArmedTracksRecordTheirInputsIntoTakeFilesAndClips)
{
    startRecording ({1, 2});
    renderSeconds (3.0);
    stopRecordingAndWait ({1, 2});

    const auto today = getRecordingsFolder().getChildFile (juce::Time::getCurrentTime().formatted ("%Y-%m-%d"));
    std::set<int> numbers;

    for (int t = 1; t <= 2; ++t)
    {
        SCOPED_TRACE (t);
        const auto file = takeFileOf (t);
        EXPECT_EQ (file.getParentDirectory(), today);
        EXPECT_TRUE (file.getFileName().startsWith ("Take "));
        EXPECT_EQ (file.getFileExtension(), ".flac");
        numbers.insert (file.getFileNameWithoutExtension().getTrailingIntValue());

        double rate = 0.0;
        int bits = 0;
        const auto take = readAll (file, &rate, &bits);
        EXPECT_EQ (rate, sampleRate);
        EXPECT_EQ (bits, 16);
        EXPECT_EQ (take.getNumChannels(), 2); // the stereo input of an empty track
        EXPECT_NEAR (take.getNumSamples() / sampleRate, 3.0, 0.1);

        // A stretch from the middle of the take is the track's own input.
        const auto from = take.getNumSamples() / 2;
        const auto index = findInInput (take, t, from, 4096);
        EXPECT_GE (index, 0);

        if (index >= 0)
        {
            for (int k = 0; k < 4096; ++k)
                ASSERT_NEAR (take.getSample (1, from + k), inputSample (t, index + k, 1, sampleRate), 2.0e-4f);
        }

        // The clip plays the take: same length, placed where the tape ran.
        auto& track = processor.getTrack (t);
        EXPECT_NEAR (track.getEnd() - track.getStart(), take.getNumSamples() / sampleRate, 1.0e-3);
        EXPECT_FLOAT_EQ (track.getOffset(), track.getStart());
        EXPECT_NEAR (track.getSampleLengthInSeconds(), take.getNumSamples() / sampleRate, 1.0e-3);
        EXPECT_EQ (events[t - 1].renderStarted, 1);
        EXPECT_EQ (events[t - 1].renderFinished, 1);
    }

    ASSERT_EQ (numbers.size(), 2u);
    EXPECT_EQ (*numbers.rbegin() - *numbers.begin(), 1);

    // The tracks play their takes back: sound where the tape was recorded,
    // with the inputs silent and the tracks disarmed.
    setParameter ("rec_enabled_1", 0.0f);
    setParameter ("rec_enabled_2", 0.0f);
    processor.getTransport().getLocator (0).setPosition (processor.getTrack (1).getStart() + 0.5f);
    processor.getTransport().locatorTriggered (processor.getTrack (1).getStart() + 0.5f);

    float peak = 0.0f;

    for (int b = 0; b < (int) (1.0 * sampleRate / hostBlock); ++b)
    {
        renderBlock (false);
        peak = juce::jmax (peak, buffer.getMagnitude (0, 0, hostBlock));
    }

    EXPECT_GT (peak, 0.05f);

    // One undo step brings both tracks back to their empty clips.
    EXPECT_EQ (processor.getUndoManager().getUndoDescription(), "Record Audio");
    ASSERT_TRUE (processor.getUndoManager().undo());
    testing_support::runMessageLoop (50);

    for (int t = 1; t <= 2; ++t)
    {
        const auto state = ClipState::fromValueTree (processor.getClipData (t).getSampleNode());
        EXPECT_EQ (state.location.scheme, SampleLocation::none) << t;
        EXPECT_EQ (processor.getTrack (t).getLocation().scheme, SampleLocation::none) << t;
    }

    ASSERT_TRUE (processor.getUndoManager().redo());
    EXPECT_EQ (ClipState::fromValueTree (processor.getClipData (2).getSampleNode()).location.path, takeFileOf (2).getFullPathName());
}

TEST_F (ProcessorRecording, RecordingAtHalfSpeedAndInReversePlacesAndPitchesTheTake)
{
    struct Case
    {
        double speed;
        bool reverse;
    };

    for (const auto c : {Case{0.5, false}, Case{1.0, true}})
    {
        SCOPED_TRACE (juce::String (c.speed) + (c.reverse ? " reverse" : " forward"));

        auto& transport = processor.getTransport();
        transport.setTapeSpeed (c.speed);
        setParameter ("reverse", c.reverse ? 1.0f : 0.0f);

        const auto finishedBefore = events[0].finished;
        setParameter ("rec_enabled_1", 1.0f);
        transport.toggleRecord (true);
        transport.requestPlay (true);

        for (int b = 0; b < 200 && !transport.isRecording(); ++b)
            renderBlock();

        ASSERT_TRUE (transport.isRecording());
        testing_support::runMessageLoop (20);

        // Let the tape reach its speed, then note where it stands.
        renderSeconds (0.2);
        const auto startPosition = transport.getBlockStartPosition();
        const auto startInput = inputIndex;
        renderSeconds (2.0);
        const auto endPosition = transport.getBlockStartPosition();
        const auto endInput = inputIndex;

        transport.toggleRecord (true);

        for (int i = 0; i < 1000 && (events[0].finished == finishedBefore || processor.isTrackRecording (1)); ++i)
        {
            testing_support::runMessageLoop (10);
            renderBlock (false);
        }

        ASSERT_GT (events[0].finished, finishedBefore);

        const auto take = readAll (takeFileOf (1));
        auto& track = processor.getTrack (1);
        const auto tapeLength = transport.getTapeLength();
        const auto wrapped = [&] (double p)
        { return std::fmod (std::fmod (p, (double) tapeLength) + tapeLength, (double) tapeLength); };

        // The stretch recorded at steady speed lies between the noted tape
        // positions; in reverse the later input lies earlier on the tape.
        const auto lowPosition = c.reverse ? endPosition : startPosition;
        const auto highPosition = c.reverse ? startPosition : endPosition;
        const auto span = wrapped (highPosition - lowPosition);
        EXPECT_NEAR (span, 2.0 * c.speed, 0.02);

        const auto from = (int) std::llround (wrapped (lowPosition - track.getStart()) * sampleRate);
        const auto length = (int) std::llround (span * sampleRate);
        ASSERT_GT (length, 4096);
        ASSERT_LE (from + length, take.getNumSamples());

        // The content plays at the tape's pitch: at half speed an octave up,
        // reversed backwards (a falling chirp).
        const auto quarter = length / 4;
        const auto early = measureFrequency (take.getReadPointer (0, from), quarter, sampleRate);
        const auto late = measureFrequency (take.getReadPointer (0, from + length - quarter), quarter, sampleRate);
        const auto inputEarly = 350.0 + 120.0 * ((double) startInput / sampleRate + 0.25);
        const auto inputLate = 350.0 + 120.0 * ((double) endInput / sampleRate - 0.25);

        if (c.reverse)
        {
            EXPECT_NEAR (early, inputLate / c.speed, 8.0);
            EXPECT_NEAR (late, inputEarly / c.speed, 8.0);
        }
        else
        {
            EXPECT_NEAR (early, inputEarly / c.speed, 8.0);
            EXPECT_NEAR (late, inputLate / c.speed, 8.0);
        }

        // In reverse the stretch is the input played backwards.
        if (c.reverse)
        {
            EXPECT_GE (findInInput (take, 1, from + quarter, 2048, true), 0);
        }

        setParameter ("rec_enabled_1", 0.0f);
        transport.setStopHeld (true);
        transport.setStopHeld (false);
        renderSeconds (0.2, false);
    }
}

TEST_F (ProcessorRecording, TakesOnAnEmptyLinearTapeSetTheTapeLength)
{
    auto& transport = processor.getTransport();
    processor.setTapeLengthMode (1, false); // an empty linear tape: the takes define its length
    ASSERT_EQ (transport.isLinearMode(), true);

    startRecording ({1});
    renderSeconds (1.5);
    stopRecordingAndWait ({1});

    const auto end = processor.getTrack (1).getEnd();
    EXPECT_GT (end, 1.0f);
    EXPECT_NEAR (processor.getParameterTree().getParameter ("tape_length")->convertFrom0to1 (processor.getParameterTree().getParameter ("tape_length")->getValue()),
                 end, 0.01f);
    EXPECT_EQ ((int) processor.getParameterTree().state.getProperty (IDs::tapeLengthMode), 0);
    EXPECT_EQ (transport.isRecordingTapeLength(), 0);
    EXPECT_NEAR (transport.getTapeLength(), end, 0.01f);
}

TEST_F (ProcessorRecording, RecordingAllocatesNothingOnTheAudioThread)
{
    startRecording ({1, 2});
    renderSeconds (0.3);

    std::size_t allocations = 0;

    {
        ScopedAllocationCounter counter;

        for (int b = 0; b < (int) (1.0 * sampleRate / hostBlock); ++b)
        {
            // A jump of the tape while recording marks a break in the take.
            if (b == 40)
                processor.getTransport().locatorTriggered (1.0f);

            renderBlock();
        }

        allocations = counter.getCount();
    }

    EXPECT_EQ (allocations, 0u);
    stopRecordingAndWait ({1, 2});
    EXPECT_EQ (events[0].finished, 1);
}

TEST_F (ProcessorRecording, OfflineRecordingOfSixtySecondsKeepsEverySample)
{
    // An empty linear tape: the take lies on it as recorded, however long.
    processor.setTapeLengthMode (1, false);

    startRecording ({1});
    renderSeconds (60.0);
    stopRecordingAndWait ({1});

    EXPECT_EQ (processor.getTrack (1).getFailedTakeCount(), 0);
    const auto take = readAll (takeFileOf (1));
    ASSERT_NEAR (take.getNumSamples() / sampleRate, 60.0, 0.1);

    // From one second in to one second before the end, the take is the input
    // sample for sample: a block the writer lost would leave a gap.
    const auto from = (int) sampleRate;
    const auto index = findInInput (take, 1, from, 4096);
    ASSERT_GE (index, 0);

    int mismatches = 0;

    for (int k = 0; from + k < take.getNumSamples() - (int) sampleRate; ++k)
        if (std::abs (take.getSample (0, from + k) - inputSample (1, index + k, 0, sampleRate)) > 2.0e-4f)
            ++mismatches;

    EXPECT_EQ (mismatches, 0);
}

TEST_F (ProcessorRecording, UnwritableRecordingsFolderKeepsTheRecordedInputAndEndsTheTake)
{
    // A file where the recordings folder should be: no take file can be
    // reserved, so the recorded input, where it is, becomes the take.
    getRecordingsFolder().getParentDirectory().createDirectory();
    ASSERT_TRUE (getRecordingsFolder().replaceWithText ("not a folder"));

    startRecording ({1});
    renderSeconds (0.5);
    stopRecordingAndWait ({1});

    const auto kept = juce::File (processor.getTrack (1).getLocation().path);
    EXPECT_EQ (processor.getTrack (1).getLocation().scheme, SampleLocation::file);
    EXPECT_TRUE (kept.existsAsFile());
    EXPECT_EQ (kept.getParentDirectory(), juce::File::getSpecialLocation (juce::File::tempDirectory));
    EXPECT_EQ (events[0].renderStarted, 1);
    EXPECT_FALSE (processor.isAnyTrackRecording());
    kept.deleteFile();

    // The commit still ran (nothing to record) and the next pass works again.
    getRecordingsFolder().deleteFile();
    startRecording ({1});
    renderSeconds (0.5);
    stopRecordingAndWait ({1});
    EXPECT_TRUE (takeFileOf (1).existsAsFile());
}

TEST (ProcessorRecordingThreads, NamedThreadsRunWhileRecordingAndEndWithTheInstance)
{
    const auto countThreads = []
    {
        return juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false).size();
    };

    // Threads the framework keeps for the whole process (its timer thread)
    // start with the first instance.
    {
        VornakiteAudioProcessor warmUp;
        warmUp.prepareToPlay (48000.0, 512);
        testing_support::runMessageLoop (50);
    }

    const auto baseline = countThreads();

    {
        struct Recorder : RecordingFixture
        {
            void TestBody() override {}
        } fixture;

        fixture.SetUp();
        fixture.startRecording ({1});
        fixture.renderSeconds (0.2);

        auto& transport = fixture.processor.getTransport();
        EXPECT_EQ (transport.getRecordingFileWriter().getThreadName(), "RecordingFileWriterThread");
        EXPECT_TRUE (transport.getRecordingFileWriter().isThreadRunning());
        EXPECT_GT (countThreads(), baseline);

        fixture.stopRecordingAndWait ({1});
        EXPECT_EQ (transport.getRenderThread().getThreadName(), "Render Thread");
        EXPECT_TRUE (hasThread (threadNames(), "Render Thread"));
        fixture.TearDown();
    }

    // Every thread the recording started has ended with the instance (bounded
    // generously for a loaded machine). A thread of the warm-up instance may
    // still have been ending when the baseline was counted, so the count may
    // fall below it while one of this instance's is still ending: the wait
    // is for both.
    testing_support::pumpUntil ([&]
                                { return countThreads() <= baseline && !hasThread (threadNames(), "Render Thread"); },
                                20000);

    EXPECT_LE (countThreads(), baseline) << [&]
    { std::string all; for (auto& n : threadNames()) all += n + ", "; return all; }();
    EXPECT_FALSE (hasThread (threadNames(), "Render Thread"));
}

TEST (ProcessorRecordingShutdown, InstanceDestroyedWhileTakesRenderLeavesNoEmptyTakeFiles)
{
    for (const auto pumpedMilliseconds : {0, 5, 30})
    {
        SCOPED_TRACE (pumpedMilliseconds);
        juce::File folder;

        // The inputs of the takes the instance did not render stay in the
        // temporary folder for the next start: they go with this one.
        const testing_support::ScopedInstanceTemporaryFolder temporary;

        {
            struct Recorder : RecordingFixture
            {
                void TestBody() override {}
            } fixture;

            fixture.SetUp();
            folder = fixture.folders.getFile();
            fixture.startRecording ({1, 2});
            fixture.renderSeconds (3.0);
            fixture.processor.getTransport().toggleRecord (true);

            // The tracks stop (reserving their take files) and the renders
            // start; the instance goes at some point along that road.
            const auto end = juce::Time::getMillisecondCounter() + 20000;

            while (fixture.processor.getTrack (2).isRecordingTake() && juce::Time::getMillisecondCounter() < end)
                juce::dispatchNextMessageOnSystemQueue (false);

            if (pumpedMilliseconds > 0)
                testing_support::runMessageLoop (pumpedMilliseconds);

            fixture.processor.getTrack (1).removeListener (&fixture.events[0]);
            fixture.processor.getTrack (2).removeListener (&fixture.events[1]);
        }

        // Whatever take file is left behind holds a whole take.
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "Take *.flac"))
        {
            auto reader = openFlac (file);
            ASSERT_NE (reader, nullptr) << file.getFullPathName();
            EXPECT_GT (reader->lengthInSamples, 0) << file.getFullPathName();
        }

        folder.deleteRecursively();
    }
}
