// A take whose take file cannot be written, or that cannot be rendered, keeps
// its recorded input as "Take N.wav". With the temporary folder and the
// recordings on one file system that fills at whichever moment of the take,
// that file states exactly the frames that reached the disk, a plain RIFF
// parse and the framework read it at that length, the track plays it sample
// for sample and the notice gives that length. A take shorter than the
// shortest clip keeps nothing and changes nothing. No two takes share a
// number, and none is overwritten. A take whose tape jumped while it was
// captured (a later punch captured on into a held pass) plays only its first
// stretch, where it was recorded; a file whose header cannot be corrected is
// kept whole and the track says it could not take it.

#include "RecordingFixture.h"

#include "core/RecordingFailureReport.h"
#include "engine/recording/RecordingTakeFileAllocator.h"
#include "engine/recording/TakeCapture.h"
#include "support/PlainRiff.h"
#include "support/RecordingFaults.h"

using namespace recordingTests;

namespace
{
    enum class KeptCaptureFault
    {
        diskFillsDuringTheTake, // the capture stops where the disk filled; then the take file finds no room
        diskFillsAtTheTakeFile, // the capture reaches the disk whole; the take file fills it
        renderRunsOutOfMemory
    };

    struct KeptCaptureCase
    {
        const char* name;
        KeptCaptureFault fault;
        juce::int64 room;    // bytes left on the disk as the take starts
        const char* opening; // how the notice begins
    };

    void PrintTo (const KeptCaptureCase& c, std::ostream* os) { *os << c.name; }

    struct RecordingKeptCapture : RecordingFixture
    {
        juce::File temporaryFolder() const { return folders.getFile().getChildFile ("tmp"); }
        juce::File dayFolder() const { return getRecordingsFolder().getChildFile (juce::Time::getCurrentTime().formatted ("%Y-%m-%d")); }

        /** The temporary folder beside the recordings, on their file system. */
        testing_support::ScopedTemporaryFolder temporary{temporaryFolder()};

        void forgetTakeEvents()
        {
            events[0].started = events[0].finished = events[0].renderStarted = events[0].renderFinished = events[0].loadFailed = 0;
        }

        /** Whether the temporary folder is empty (a pass's file goes once the pass lets go of it). */
        bool temporaryFolderEmpties()
        {
            return testing_support::pumpUntil ([&]
                                               { return temporaryFolder().findChildFiles (juce::File::findFiles, false).isEmpty(); },
                                               testing_support::workBoundMilliseconds);
        }
    };

    struct RecordingKeptCaptureTable : RecordingKeptCapture,
                                       ::testing::WithParamInterface<KeptCaptureCase>
    {
    };

    /** Holds the render thread in a job of its own until released (or destroyed). */
    struct KeptCaptureRenderGate
    {
        explicit KeptCaptureRenderGate (RenderThread& thread)
        {
            thread.addJob ([open = released] (int)
                           { open->wait (60000); },
                           0);
        }

        ~KeptCaptureRenderGate() { release(); }
        void release() { released->signal(); }

        std::shared_ptr<juce::WaitableEvent> released = std::make_shared<juce::WaitableEvent> (true);
    };

    /** Counts the recording ends the transport delivers on the message thread. */
    struct KeptCaptureEdges : TapeTransport::Listener
    {
        void recordingStateChanged (bool recording) override
        {
            if (!recording)
                ++stops;
        }

        int stops = 0;
    };

    /** Where the header of the kept input cannot be written. */
    enum class KeptHeaderReadOnly
    {
        temporaryFolder, // where the capture lies: the file beside the takes takes the header
        everywhere
    };

    struct KeptHeaderCase
    {
        const char* name;
        KeptHeaderReadOnly readOnly;
    };

    void PrintTo (const KeptHeaderCase& c, std::ostream* os) { *os << c.name; }

    struct RecordingKeptHeaderTable : RecordingKeptCapture,
                                      ::testing::WithParamInterface<KeptHeaderCase>
    {
    };
} // namespace

TEST_P (RecordingKeptCaptureTable, TheKeptInputStatesWhatReachedTheDiskAndTheTrackPlaysIt)
{
    const auto& c = GetParam();
    auto& track = processor.getTrack (1);

    juce::int64 capturedBytes = 0; // what reached the disk of the capture file, its header included

    {
        std::optional<testing_support::ScopedFillingDisk> disk;
        std::optional<testing_support::ScopedTakeRenderOutOfMemory> memory;

        if (c.room > 0)
            disk.emplace (c.room);

        if (c.fault == KeptCaptureFault::renderRunsOutOfMemory)
            memory.emplace();

        startRecording ({1});
        renderSeconds (3.0);
        stopRecordingAndWait ({1});

        if (disk.has_value())
        {
            EXPECT_EQ (disk->disk->room.load(), 0); // the disk is full
            capturedBytes = disk->disk->largestCapture.load();
        }
    }

    const auto failures = processor.takeRecordingFailures();
    ASSERT_EQ (failures.size(), 1u);
    const auto notice = RecordingFailureReport::compose (failures);
    SCOPED_TRACE (notice);
    EXPECT_TRUE (notice.startsWith (c.opening));

    // The recorded input lies beside the takes with the take's number, and is the clip.
    const auto kept = failures[0].keptCapture;
    ASSERT_TRUE (kept.existsAsFile());
    EXPECT_TRUE (failures[0].besideRecordings);
    EXPECT_EQ (kept, dayFolder().getChildFile ("Take 1.wav"));
    EXPECT_EQ (juce::File (track.getLocation().path), kept);
    EXPECT_TRUE (notice.contains ("\"" + kept.getFullPathName() + "\""));
    EXPECT_TRUE (dayFolder().findChildFiles (juce::File::findFiles, false, "*.flac").isEmpty());
    EXPECT_TRUE (temporaryFolderEmpties());

    // Its header states the whole frames on the disk; a frame cut short is cut off.
    const auto riff = testing_support::readPlainRiff (kept);
    ASSERT_TRUE (riff.valid);
    EXPECT_EQ (riff.format, 1);
    EXPECT_EQ (riff.channels, 2);
    EXPECT_EQ (riff.bits, 16);
    EXPECT_EQ (riff.sampleRate, (juce::int64) sampleRate);
    EXPECT_EQ (riff.dataStart + riff.dataSize, riff.fileSize);
    EXPECT_EQ (riff.riffSize, riff.fileSize - 8);
    const auto frames = riff.statedFrames();

    if (c.fault == KeptCaptureFault::diskFillsDuringTheTake)
    {
        // Every whole frame the room held (the other tracks' passes took a header's room each); the one cut short is gone.
        EXPECT_NE ((capturedBytes - riff.dataStart) % riff.bytesPerFrame, 0);
        EXPECT_EQ (frames, (capturedBytes - riff.dataStart) / riff.bytesPerFrame);
        EXPECT_LT (frames, (juce::int64) (2.0 * sampleRate));
    }
    else
    {
        EXPECT_GE (frames, (juce::int64) (3.0 * sampleRate) - hostBlock); // the whole take

        if (capturedBytes > 0)
        {
            EXPECT_EQ (riff.fileSize, capturedBytes);
        }
    }

    // The framework reads it at that length: the track's input, without a gap.
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (kept), true));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, frames);
    juce::AudioBuffer<float> onDisk (2, (int) frames);
    ASSERT_TRUE (reader->read (&onDisk, 0, (int) frames, 0, true, true));
    EXPECT_GE (findInInput (onDisk, 1, 0, (int) frames), 0);

    // The clip plays it whole, sample for sample, and the notice tells its length.
    const auto sample = track.getSampleReader().getSample();
    ASSERT_NE (sample, nullptr);
    ASSERT_EQ (sample->buffer.getNumChannels(), 2);
    ASSERT_EQ (sample->buffer.getNumSamples(), frames);
    int different = 0;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < (int) frames; ++i)
            different += sample->buffer.getSample (ch, i) != onDisk.getSample (ch, i) ? 1 : 0;

    EXPECT_EQ (different, 0);
    const auto seconds = (double) frames / sampleRate;
    EXPECT_NEAR (track.getEnd() - track.getStart(), seconds, 1.0e-4);
    EXPECT_NEAR (failures[0].keptSeconds, seconds, 1.0e-4);
    EXPECT_TRUE (notice.contains ("(" + RecordingFailureReport::formatSeconds (seconds) + " s)"));
}

INSTANTIATE_TEST_SUITE_P (
    OneDisk, RecordingKeptCaptureTable,
    ::testing::Values (
        // The room ends inside a frame of the capture: its last frame is cut short.
        KeptCaptureCase{"DiskFillsDuringTheTake", KeptCaptureFault::diskFillsDuringTheTake, 300001,
                        "Track 1 stopped recording: the recording could not be written to disk (write error), and then the take file could not be written. The track plays the take as it was recorded ("},
        KeptCaptureCase{"DiskFillsAtTheTakeFile", KeptCaptureFault::diskFillsAtTheTakeFile, 640000,
                        "Track 1's take could not be saved: the take file could not be written to disk (write error). The track plays the take as it was recorded ("},
        KeptCaptureCase{"RenderRunsOutOfMemory", KeptCaptureFault::renderRunsOutOfMemory, 0,
                        "Track 1's take could not be saved: there was not enough memory to render the take. The track plays the take as it was recorded ("}),
    [] (const ::testing::TestParamInfo<KeptCaptureCase>& paramInfo)
    { return std::string (paramInfo.param.name); });

TEST_F (RecordingKeptCapture, ATakeShorterThanTheShortestClipChangesNothing)
{
    auto& track = processor.getTrack (1);

    // A clip of the track's own first, with values no take gives a clip.
    startRecording ({1});
    renderSeconds (0.5);
    stopRecordingAndWait ({1});
    ASSERT_TRUE (processor.takeRecordingFailures().empty());

    auto edited = track.getClip();
    edited.fadeIn = 0.05f;
    edited.fadeOutCurve = 0.8f;
    edited.pitch = 1.25f;
    ASSERT_TRUE (processor.commitClipState (1, edited, "Edit Clip"));
    const auto before = track.getClip();
    const auto storedBefore = ClipState::fromValueTree (processor.getSampleTree (1));
    ASSERT_EQ (before.pitch, 1.25f);
    const auto recordingsBefore = getRecordingsFolder().findChildFiles (juce::File::findFiles, true);

    // A take of a few milliseconds whose take file fails.
    forgetTakeEvents();

    {
        testing_support::ScopedFullRecordingsDisk full;
        blockFrames = 64;
        startRecording ({1});
        stopRecordingAndWait ({1});
        blockFrames = hostBlock;
    }

    const auto failures = processor.takeRecordingFailures();
    ASSERT_EQ (failures.size(), 1u);
    const auto notice = RecordingFailureReport::compose (failures);
    EXPECT_TRUE (notice.endsWith ("Nothing of the take could be kept: the track keeps the clip it had before the take.")) << notice;
    EXPECT_EQ (failures[0].keptCapture, juce::File());

    // The clip, its values and its location as they were, in the track and in the state.
    EXPECT_EQ (track.getClip(), before);
    EXPECT_EQ (ClipState::fromValueTree (processor.getSampleTree (1)), storedBefore);
    EXPECT_FALSE (track.isSampleMissing());

    // No file is left of the take.
    EXPECT_EQ (getRecordingsFolder().findChildFiles (juce::File::findFiles, true), recordingsBefore);
    EXPECT_TRUE (temporaryFolderEmpties());
}

TEST_F (RecordingKeptCapture, NoTwoTakesShareANumberAndNoneIsOverwritten)
{
    auto& track = processor.getTrack (1);

    // An earlier session kept a take's input in today's folder.
    const auto earlier = dayFolder().getChildFile ("Take 1.wav");
    ASSERT_TRUE (dayFolder().createDirectory().wasOk());
    ASSERT_TRUE (earlier.replaceWithText ("an earlier session's take"));

    struct Take
    {
        juce::File file;
        juce::MemoryBlock bytes;
    };

    std::vector<Take> takes;

    // A failure's kept input, then a good take, then another failure.
    for (const bool takeFileFails : {true, false, true})
    {
        SCOPED_TRACE (takes.size());
        forgetTakeEvents();

        {
            std::optional<testing_support::ScopedFullRecordingsDisk> full;

            if (takeFileFails)
                full.emplace();

            startRecording ({1});
            renderSeconds (0.5);
            stopRecordingAndWait ({1});
        }

        EXPECT_EQ (processor.takeRecordingFailures().size(), takeFileFails ? 1u : 0u);
        Take take;
        take.file = juce::File (track.getLocation().path);
        ASSERT_EQ (take.file.getParentDirectory(), dayFolder());
        ASSERT_TRUE (take.file.hasFileExtension (takeFileFails ? "wav" : "flac")) << take.file.getFileName();
        ASSERT_TRUE (take.file.loadFileAsData (take.bytes));
        takes.push_back (take);
    }

    // Every number differs from the others and from the earlier one, each after the one before.
    int previous = RecordingTakeFileAllocator::parseTakeNumber (earlier);

    for (const auto& take : takes)
    {
        const auto number = RecordingTakeFileAllocator::parseTakeNumber (take.file);
        EXPECT_GT (number, previous) << take.file.getFileName();
        previous = number;
    }

    // Nothing was overwritten.
    EXPECT_EQ (earlier.loadFileAsString(), "an earlier session's take");

    for (const auto& take : takes)
    {
        juce::MemoryBlock now;
        EXPECT_TRUE (take.file.loadFileAsData (now));
        EXPECT_TRUE (now == take.bytes) << take.file.getFileName();
    }

    // A later session's first take comes after them all.
    RecordingTakeFileAllocator later;
    EXPECT_EQ (RecordingTakeFileAllocator::findHighestTakeNumber(), previous);
    EXPECT_GT (later.allocateTakeFile().takeNumber, previous);
}

TEST_F (RecordingKeptCapture, AKeptTakeOfHeldPunchesPlaysOnlyWhereItsInputWasRecorded)
{
    auto& track = processor.getTrack (1);
    auto& transport = processor.getTransport();
    KeptCaptureEdges edges;
    transport.addListener (&edges);
    setParameter ("rec_enabled_1", 1.0f);

    // With the render thread held, passes made and let go while the tape
    // stands bring the track to its bound: its next take is held at each
    // punch-out and captures on at the next punch-in.
    KeptCaptureRenderGate gate (transport.getRenderThread());

    for (int i = 0; i < TrackRecorder::maximumWaitingPasses; ++i)
    {
        transport.toggleRecord (true);
        transport.toggleRecord (true);
    }

    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return track.getWaitingPassCount() == TrackRecorder::maximumWaitingPasses; },
                                             20000));

    struct Punch
    {
        juce::int64 input = 0, length = 0;
        double position = 0.0;
    };

    const auto punch = [&] (Punch& p)
    {
        transport.toggleRecord (true);

        for (int b = 0; b < 50 && !transport.isRecording(); ++b)
            renderBlock();

        ASSERT_TRUE (transport.isRecording());
        p.input = inputIndex;
        p.position = transport.getBlockStartPosition();
        renderSeconds (0.5);
        p.length = inputIndex - p.input;

        const auto stops = edges.stops;
        transport.toggleRecord (true);
        renderBlock();
        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return edges.stops > stops; },
                                                 20000));
    };

    transport.requestPlay (true);
    renderSeconds (0.2);
    Punch first, second;
    punch (first);
    renderSeconds (0.6); // the tape runs on, nothing captured
    punch (second);
    transport.removeListener (&edges);

    // One held take of both punches, not ended yet; it fails as it renders
    // and its input is kept.
    ASSERT_EQ (events[0].started, 1);
    ASSERT_EQ (events[0].finished, 0);

    {
        testing_support::ScopedTakeRenderOutOfMemory memory;
        gate.release();

        for (int i = 0; i < 2000 && events[0].finished < 1; ++i)
        {
            testing_support::runMessageLoop (10);
            renderBlock (false);
        }

        ASSERT_EQ (events[0].finished, 1);
    }

    const auto failures = processor.takeRecordingFailures();
    ASSERT_EQ (failures.size(), 1u);
    const auto notice = RecordingFailureReport::compose (failures);
    SCOPED_TRACE (notice);

    // The file holds both punches; the notice names it and says the track plays the first.
    const auto kept = failures[0].keptCapture;
    ASSERT_TRUE (kept.existsAsFile());
    EXPECT_EQ (juce::File (track.getLocation().path), kept);
    const auto riff = testing_support::readPlainRiff (kept);
    ASSERT_TRUE (riff.valid);
    const auto slack = 2.0 * hostBlock;
    EXPECT_NEAR ((double) riff.statedFrames(), (double) (first.length + second.length), slack);
    EXPECT_TRUE (failures[0].onlyFirstStretch);
    EXPECT_NEAR (failures[0].capturedSeconds, (double) riff.statedFrames() / sampleRate, 1.0e-4);
    EXPECT_TRUE (notice.contains ("\"" + kept.getFullPathName() + "\""));
    EXPECT_TRUE (notice.contains ("holds all " + RecordingFailureReport::formatSeconds (failures[0].capturedSeconds) + " s of the recorded input, but only the first stretch is on the track"));

    // The clip lies where the first punch was recorded, as long as it.
    const auto startFrame = (double) track.getStart() * sampleRate;
    const auto clipFrames = (double) (track.getEnd() - track.getStart()) * sampleRate;
    EXPECT_NEAR (startFrame, first.position * sampleRate, slack);
    EXPECT_NEAR (clipFrames, (double) first.length, slack);
    EXPECT_NEAR (failures[0].keptSeconds, clipFrames / sampleRate, 1.0e-4);

    // What the track plays on the tape: the first punch's input where it was
    // recorded, frame for frame, and nothing anywhere else (above all not
    // where the second was recorded, nor right after the first).
    juce::AudioBuffer<float> tape (2, (int) (10.0 * sampleRate));
    tape.clear();
    track.renderClipImage (tape, sampleRate, 10.0f);

    const auto clipBegin = (int) std::floor (startFrame);
    const auto clipEnd = (int) std::ceil (startFrame + clipFrames);
    ASSERT_GE (second.position * sampleRate, clipEnd + slack); // the second punch lies after the clip
    int soundingElsewhere = 0;

    for (int i = 0; i < tape.getNumSamples(); ++i)
        if ((i < clipBegin || i > clipEnd) && std::abs (tape.getSample (0, i)) > 1.0e-6f)
            ++soundingElsewhere;

    EXPECT_EQ (soundingElsewhere, 0);

    // Within the clip, tape frame f holds the input from first.input + (f -
    // the clip's start) on, within the block the tape position is known to
    // (the clip reads between frames: a frame's slope of the input apart).
    constexpr int compared = 256;
    const auto holdsFirstPunch = [&] (int frame)
    {
        const auto index = first.input + (juce::int64) std::llround ((double) frame - startFrame);

        for (int shift = -2 * hostBlock; shift <= 2 * hostBlock; ++shift)
        {
            bool same = true;

            for (int k = 0; k < compared && same; ++k)
                same = std::abs (tape.getSample (0, frame + k) - inputSample (1, index + shift + k, 0, sampleRate)) < 0.03f;

            if (same)
                return true;
        }

        return false;
    };

    for (auto frame = clipBegin + 8; frame + compared + 8 <= clipEnd; frame += 2048)
        EXPECT_TRUE (holdsFirstPunch (frame)) << "tape frame " << frame;

    EXPECT_TRUE (holdsFirstPunch (clipEnd - compared - 8)) << "the clip's last frames";
}

TEST_P (RecordingKeptHeaderTable, AHeaderThatCannotBeCorrectedIsSaidSoAndTheFileKeptWhole)
{
    const auto& c = GetParam();
    auto& track = processor.getTrack (1);

    // A clip of the track's own first.
    startRecording ({1});
    renderSeconds (0.5);
    stopRecordingAndWait ({1});
    ASSERT_TRUE (processor.takeRecordingFailures().empty());
    const auto before = track.getClip();
    const auto storedBefore = ClipState::fromValueTree (processor.getSampleTree (1));

    // The disk fills during the take: its capture stops there with a header
    // that states less than the file holds, and no take file finds room, so
    // the input is kept. Where the disk is read-only, that header cannot be
    // corrected.
    forgetTakeEvents();
    juce::int64 capturedBytes = 0;

    {
        TakeCapture::ScopedReadOnlyFolder readOnly (c.readOnly == KeptHeaderReadOnly::everywhere ? folders.getFile() : temporaryFolder());
        testing_support::ScopedFillingDisk disk (300001);
        startRecording ({1});
        renderSeconds (2.0);
        stopRecordingAndWait ({1});
        capturedBytes = disk.disk->largestCapture.load();
    }

    const auto failures = processor.takeRecordingFailures();
    ASSERT_EQ (failures.size(), 1u);
    const auto notice = RecordingFailureReport::compose (failures);
    SCOPED_TRACE (notice);

    // The input lies beside the takes, whole, and the notice names it.
    const auto kept = failures[0].keptCapture;
    ASSERT_TRUE (kept.existsAsFile());
    EXPECT_EQ (kept.getParentDirectory(), dayFolder());
    EXPECT_TRUE (notice.contains ("\"" + kept.getFullPathName() + "\""));
    EXPECT_TRUE (temporaryFolderEmpties());

    const auto riff = testing_support::readPlainRiff (kept);
    ASSERT_TRUE (riff.valid);
    const auto framesOnDisk = (capturedBytes - riff.dataStart) / riff.bytesPerFrame;
    EXPECT_GT (framesOnDisk, (juce::int64) sampleRate);

    if (c.readOnly == KeptHeaderReadOnly::everywhere)
    {
        // Its header still states what it did as the disk filled (the
        // writer's last rewrite of it: no more than the file holds), and
        // every byte the capture left is there: the track could not take it
        // and keeps its clip, in the track and in the state, and says so.
        EXPECT_EQ (riff.fileSize, capturedBytes);
        EXPECT_LE (riff.statedFrames(), framesOnDisk);
        EXPECT_FALSE (failures[0].keptAnything());
        EXPECT_NEAR (failures[0].capturedSeconds, (double) framesOnDisk / sampleRate, 1.0e-4);
        // Then what the track did not record after the failed write, up to the stop.
        const auto notRecorded = failures[0].lostAnything() ? " Not recorded: " + RecordingFailureReport::formatSeconds (failures[0].lostSeconds) + " s of input." : juce::String();
        EXPECT_TRUE (notice.endsWith (" (" + RecordingFailureReport::formatSeconds (failures[0].capturedSeconds) + " s), but its header could not be rewritten to state that length (Read-only file system), so it does not read"
                                                                                                                   " at its length: the track could not take it and keeps the clip it had before the take." +
                                      notRecorded));
        EXPECT_EQ (track.getClip(), before);
        EXPECT_EQ (ClipState::fromValueTree (processor.getSampleTree (1)), storedBefore);
        EXPECT_FALSE (track.isSampleMissing());
        EXPECT_EQ (track.getFailedTakeCount(), 1);
    }
    else
    {
        // Beside the takes its header is corrected: the track plays it whole.
        EXPECT_EQ (riff.statedFrames(), framesOnDisk);
        EXPECT_EQ (riff.dataStart + riff.dataSize, riff.fileSize);
        EXPECT_EQ (juce::File (track.getLocation().path), kept);
        EXPECT_NEAR (track.getEnd() - track.getStart(), (double) framesOnDisk / sampleRate, 1.0e-4);
        EXPECT_TRUE (notice.contains (" The track plays the take as it was recorded (" + RecordingFailureReport::formatSeconds (failures[0].keptSeconds) + " s)"));
        EXPECT_FALSE (notice.contains ("header"));
    }
}

INSTANTIATE_TEST_SUITE_P (
    ReadOnlyDisks, RecordingKeptHeaderTable,
    ::testing::Values (KeptHeaderCase{"ReadOnlyTemporaryFolder", KeptHeaderReadOnly::temporaryFolder},
                       KeptHeaderCase{"ReadOnlyEverywhere", KeptHeaderReadOnly::everywhere}),
    [] (const ::testing::TestParamInfo<KeptHeaderCase>& paramInfo)
    { return std::string (paramInfo.param.name); });
