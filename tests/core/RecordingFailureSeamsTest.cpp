// What a failed take costs, for every way the disk can fail it, on a fresh
// tape (the first take sets its length) and on one whose length is set: the
// tape stays as it was when the take keeps nothing, the notice's figure is the
// kept clip's own length, a take whose take file cannot be written plays and
// keeps its recorded input (named by the saved state), and the next take with
// the disk back is recorded whole. The message loop runs while the take
// records, so a pass that fails fast has its outcome in while the tape still
// records on for seconds: once stopped, the take is told in one paragraph, in
// the past, with all the input it did not keep.

#include "RecordingFixture.h"

#include "core/RecordingFailureReport.h"
#include "support/RecordingFaults.h"

using namespace recordingTests;

namespace
{
    enum class SeamsFault
    {
        captureDiskFills,
        captureFailsAfterBytes,
        takeFileFailsAfterBytes,
        unwritableTemporaryFolder,
        fileSizeLimit,
        fullRecordingsFolder,
        recordingsFolderIsAFile
    };

    enum class SeamsTape
    {
        fresh, // linear and empty: the first take that keeps audio sets its length
        set    // a 10 s loop
    };

    /** What the take keeps. */
    enum class SeamsKeeps
    {
        nothing,
        partOfTheTake,  // what reached the disk before the capture failed, as a take file
        capturedInput,  // the recorded input, moved beside the take files
        capturedInPlace // the recorded input, left in the temporary folder
    };

    struct SeamsCase
    {
        SeamsFault fault;
        SeamsTape tape;
        SeamsKeeps keeps;
        bool failsWhileRecording; // the pass fails, and its outcome comes, while the tape records on
        const char* opening;      // how the notice begins
    };

    struct SeamsFaultScope
    {
        SeamsFaultScope (SeamsFault fault, const juce::File& recordingsFolder)
        {
            switch (fault)
            {
                case SeamsFault::captureDiskFills:
                    filling.emplace (100000);
                    break;
                case SeamsFault::captureFailsAfterBytes:
                    failing.emplace (RecordingStreams::Kind::capture, 150000);
                    break;
                case SeamsFault::takeFileFailsAfterBytes:
                    failing.emplace (RecordingStreams::Kind::take, 20000);
                    break;
                case SeamsFault::unwritableTemporaryFolder:
                    unwritable.emplace();
                    break;
                case SeamsFault::fileSizeLimit:
                    limit.emplace ((rlim_t) (400 * 1024));
                    break;
                case SeamsFault::fullRecordingsFolder:
                    full.emplace();
                    break;
                case SeamsFault::recordingsFolderIsAFile:
                    recordingsFolderFile = recordingsFolder;
                    recordingsFolder.deleteRecursively();
                    recordingsFolder.getParentDirectory().createDirectory();
                    recordingsFolder.replaceWithText ("not a folder");
                    break;
            }
        }

        ~SeamsFaultScope()
        {
            if (recordingsFolderFile != juce::File())
                recordingsFolderFile.deleteFile();
        }

        std::optional<testing_support::ScopedFillingDisk> filling;
        std::optional<testing_support::ScopedFailingRecordingStreams> failing;
        std::optional<testing_support::ScopedUnwritableTemporaryFolder> unwritable;
        std::optional<testing_support::ScopedRecordingFileSizeLimit> limit;
        std::optional<testing_support::ScopedFullRecordingsDisk> full;
        juce::File recordingsFolderFile;
    };

    struct RecordingFailureSeams : RecordingFixture,
                                   ::testing::WithParamInterface<SeamsCase>
    {
        juce::int64 fedWhileRecording = 0; // input frames of the blocks rendered while the tape recorded

        /** Renders `seconds` of input, the message loop running between blocks. */
        void recordWithTheLoopRunning (double seconds)
        {
            for (int b = 0; b < (int) (seconds * sampleRate / blockFrames); ++b)
                recordBlock();
        }

        void recordBlock()
        {
            renderBlock();
            testing_support::runMessageLoop (1);

            if (processor.getTransport().isRecording())
                fedWhileRecording += blockFrames;
        }
        float tapeLength()
        {
            auto* p = processor.getParameterTree().getParameter ("tape_length");
            return p->convertFrom0to1 (p->getValue());
        }

        /** Whether a stretch of track 1's input, from..to, lies in audio sample for sample
            (but its 5 ms fades at both ends and its last frame); loopFrames > 0 wraps the search.
            The rising input comes close to repeating itself now and then, so its first 16
            frames may also match a few hundred frames earlier: every place they match is tried. */
        bool holdsInput (const juce::AudioBuffer<float>& audio, juce::int64 from, juce::int64 to, int loopFrames)
        {
            const auto fade = (juce::int64) std::llround (sampleRate * 0.005) + 1;
            from += fade;
            to -= fade + 1;

            const auto n = audio.getNumSamples();
            const auto period = loopFrames > 0 ? juce::jmin (n, loopFrames) : n;

            if (to <= from || period <= 0)
                return false;

            const auto at = [&] (juce::int64 f)
            { return audio.getSample (0, (int) (f % period)); };

            for (int f = 0; f < period; ++f)
            {
                int k = 0;

                while (k < 16 && std::abs (at (f + k) - inputSample (1, from + k, 0, sampleRate)) <= 2.0e-4f)
                    ++k;

                if (k < 16)
                    continue;

                if (loopFrames <= 0 && f + (to - from) > n)
                    return false;

                auto whole = true;

                for (juce::int64 i = 0; whole && from + i < to; ++i)
                    whole = std::abs (at (f + i) - inputSample (1, from + i, 0, sampleRate)) <= 2.0e-4f;

                if (whole)
                    return true;
            }

            return false;
        }
    };
} // namespace

TEST_P (RecordingFailureSeams, FailedTakeCostsNoMoreThanTheDiskCouldNotTake)
{
    const auto& c = GetParam();
    auto& track = processor.getTrack (1);

    if (c.tape == SeamsTape::fresh)
        processor.setTapeLengthMode (1, false);

    const auto lengthBefore = tapeLength();
    const auto linearBefore = processor.isLinearTapeMode();
    ASSERT_FLOAT_EQ (lengthBefore, 10.0f);
    ASSERT_EQ (linearBefore, c.tape == SeamsTape::fresh);

    {
        const SeamsFaultScope fault (c.fault, getRecordingsFolder());
        startRecording ({1});
        recordWithTheLoopRunning (3.0);

        if (c.failsWhileRecording)
        {
            // The failed take's outcome comes while the tape records on, and
            // the track loses its input for seconds after it.
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) testing_support::workBoundMilliseconds;

            while (events[0].finished < 1 && juce::Time::getMillisecondCounter() < end)
                recordBlock();

            ASSERT_EQ (events[0].finished, 1);
            ASSERT_TRUE (processor.getTransport().isRecording());
            recordWithTheLoopRunning (2.0);
        }

        stopRecordingAndWait ({1});
    }

    // Once the loss ended and everything settled, the take is told once.
    EXPECT_TRUE (testing_support::pumpUntil ([&]
                                             {
                                                 renderBlock (false);
                                                 return track.getFailedTakeCount() > 0 && rendersSettled(); },
                                             testing_support::workBoundMilliseconds));
    EXPECT_EQ (track.getFailedTakeCount(), 1);
    const auto failures = processor.takeRecordingFailures();
    ASSERT_EQ (failures.size(), 1u);
    const auto notice = RecordingFailureReport::compose (failures);
    SCOPED_TRACE (notice);
    EXPECT_TRUE (notice.startsWith (c.opening));

    const auto clipSeconds = (double) (track.getEnd() - track.getStart());

    // In the past tense, with every frame fed while the tape recorded either
    // kept in the clip or told as not recorded (the block recording began in
    // was fed in part only; the clip lacks the last frame kept). A take that
    // kept nothing lost its punch.
    EXPECT_NE (failures[0].when, TakeFailure::When::ongoing);
    EXPECT_FALSE (notice.contains (" is not recording")) << notice;
    EXPECT_FALSE (notice.contains ("so far")) << notice;
    const auto toldFrames = (failures[0].keptSeconds + failures[0].lostSeconds) * sampleRate;
    EXPECT_GE (toldFrames, (double) fedWhileRecording - 2.0);
    EXPECT_LE (toldFrames, (double) (fedWhileRecording + blockFrames) + 2.0);
    EXPECT_EQ (failures[0].lostPunches, failures[0].keptAnything() ? 0 : 1);

    if (c.failsWhileRecording)
        EXPECT_GT (failures[0].lostSeconds, 2.0);
    else
        EXPECT_EQ (failures[0].lostSeconds, 0.0);

    if (c.keeps == SeamsKeeps::nothing)
    {
        // Nothing changed: no clip, and the tape as it was.
        EXPECT_EQ (track.getLocation().scheme, SampleLocation::none);
        EXPECT_EQ (failures[0].keptSeconds, 0.0);
        EXPECT_FLOAT_EQ (tapeLength(), lengthBefore);
        EXPECT_EQ (processor.isLinearTapeMode(), linearBefore);
        EXPECT_TRUE (notice.contains ("Nothing of the take could be kept"));
    }
    else
    {
        // The figure told is the kept clip's length, as the counter shows it.
        ASSERT_EQ (track.getLocation().scheme, SampleLocation::file);
        EXPECT_GT (clipSeconds, 0.5);
        EXPECT_FLOAT_EQ ((float) failures[0].keptSeconds, (float) clipSeconds);
        EXPECT_TRUE (notice.contains (RecordingFailureReport::formatSeconds (clipSeconds) + " s"));

        // A fresh tape takes the length of the kept clip; a set one stays.
        if (c.tape == SeamsTape::fresh)
        {
            EXPECT_NEAR (tapeLength(), track.getEnd(), 0.001);
            EXPECT_FALSE (processor.isLinearTapeMode());
        }
        else
        {
            EXPECT_FLOAT_EQ (tapeLength(), lengthBefore);
            EXPECT_FALSE (processor.isLinearTapeMode());
        }
    }

    if (c.keeps == SeamsKeeps::capturedInput || c.keeps == SeamsKeeps::capturedInPlace)
    {
        // The take file failed: the recorded input is the clip, kept where the
        // notice says, and the saved state names it.
        const auto kept = juce::File (track.getLocation().path);
        EXPECT_EQ (kept, failures[0].keptCapture);
        EXPECT_TRUE (kept.existsAsFile());
        EXPECT_TRUE (notice.contains ("\"" + kept.getFullPathName() + "\""));
        EXPECT_TRUE (notice.contains ("Saving a cassette keeps it with the patch"));

        if (c.keeps == SeamsKeeps::capturedInput)
            EXPECT_TRUE (kept.isAChildOf (getRecordingsFolder()));
        else
            EXPECT_EQ (kept.getParentDirectory(), juce::File::getSpecialLocation (juce::File::tempDirectory));

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->toString().contains (kept.getFullPathName()));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (kept), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_NEAR ((double) reader->lengthInSamples / reader->sampleRate, clipSeconds, 0.001);

        if (c.keeps == SeamsKeeps::capturedInPlace)
            kept.deleteFile();
    }

    // With the disk back, the next take is recorded whole.
    const auto failedTakeFiles = getRecordingsFolder().findChildFiles (juce::File::findFiles, true, "Take *.flac").size();
    EXPECT_EQ (failedTakeFiles, c.keeps == SeamsKeeps::partOfTheTake ? 1 : 0);

    events[0].started = events[0].finished = events[0].renderStarted = events[0].renderFinished = events[0].loadFailed = 0;
    startRecording ({1});
    const auto from = inputIndex;
    renderSeconds (0.5);
    const auto to = inputIndex;
    stopRecordingAndWait ({1});

    EXPECT_EQ (track.getFailedTakeCount(), 1);
    EXPECT_TRUE (processor.takeRecordingFailures().empty());
    const auto take = takeFileOf (1);
    ASSERT_TRUE (take.hasFileExtension ("flac"));
    const auto audio = readAll (take);
    const auto loopFrames = processor.isLinearTapeMode() ? 0 : (int) std::llround (tapeLength() * sampleRate);
    EXPECT_TRUE (holdsInput (audio, from, to, loopFrames)) << audio.getNumSamples() << " " << loopFrames << " " << from << " " << to << " " << track.getStart() << " " << track.getEnd();
}

namespace
{
    std::string seamsCaseName (const ::testing::TestParamInfo<SeamsCase>& paramInfo)
    {
        std::string name;

        switch (paramInfo.param.fault)
        {
            case SeamsFault::captureDiskFills:
                name = "CaptureDiskFills";
                break;
            case SeamsFault::captureFailsAfterBytes:
                name = "CaptureFileFailsAfterSomeBytes";
                break;
            case SeamsFault::takeFileFailsAfterBytes:
                name = "TakeFileFailsAfterSomeBytes";
                break;
            case SeamsFault::unwritableTemporaryFolder:
                name = "UnwritableTemporaryFolder";
                break;
            case SeamsFault::fileSizeLimit:
                name = "FileSizeLimit";
                break;
            case SeamsFault::fullRecordingsFolder:
                name = "FullRecordingsFolder";
                break;
            case SeamsFault::recordingsFolderIsAFile:
                name = "RecordingsFolderIsAFile";
                break;
        }

        return name + (paramInfo.param.tape == SeamsTape::fresh ? "OnAFreshTape" : "OnASetTape");
    }

    std::vector<SeamsCase> seamsCases()
    {
        struct Row
        {
            SeamsFault fault;
            SeamsKeeps keeps;
            bool failsWhileRecording;
            const char* opening;
        };

        const Row rows[]{
            {SeamsFault::captureDiskFills, SeamsKeeps::capturedInput, true,
             "Track 1 stopped recording: the recording could not be written to disk (write error), and then the take file could not be written. The track plays the take as it was recorded ("},
            {SeamsFault::captureFailsAfterBytes, SeamsKeeps::partOfTheTake, true,
             "Track 1 stopped recording: the recording could not be written to disk (write error). The take keeps what reached the disk: the track's clip is now "},
            {SeamsFault::takeFileFailsAfterBytes, SeamsKeeps::capturedInput, false,
             "Track 1's take could not be saved: the take file could not be written to disk (write error). The track plays the take as it was recorded ("},
            {SeamsFault::unwritableTemporaryFolder, SeamsKeeps::nothing, true,
             "Track 1 could not record: the temporary recording file could not be created ("},
            {SeamsFault::fileSizeLimit, SeamsKeeps::partOfTheTake, true,
             "Track 1 stopped recording: the recording could not be written to disk (File too large). The take keeps what reached the disk: the track's clip is now "},
            {SeamsFault::fullRecordingsFolder, SeamsKeeps::capturedInput, false,
             "Track 1's take could not be saved: the take file could not be written to disk (No space left on device). The track plays the take as it was recorded ("},
            {SeamsFault::recordingsFolderIsAFile, SeamsKeeps::capturedInPlace, false,
             "Track 1's take could not be saved: no take file could be created in the recordings folder. The track plays the take as it was recorded ("},
        };

        std::vector<SeamsCase> cases;

        for (const auto& row : rows)
            for (auto tape : {SeamsTape::fresh, SeamsTape::set})
                cases.push_back ({row.fault, tape, row.keeps, row.failsWhileRecording, row.opening});

        return cases;
    }
} // namespace

INSTANTIATE_TEST_SUITE_P (Seams, RecordingFailureSeams, ::testing::ValuesIn (seamsCases()), seamsCaseName);
