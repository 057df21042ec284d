// A disk that stops answering for one pass's file while the tape records:
// the other tracks' passes write on and their takes land, and ending the
// take, disarming and destroying the processor never wait for it; the writer
// lets go of the file once its write returns, and a take the processor's end
// cut short keeps its input beside the take files. Each call is shown to return
// while the disk still holds the write (the seam lets it go only afterwards).
// Run under ThreadSanitizer (CTest label "tsan").

#include "RecordingFixture.h"

#include "common/LeavableThread.h"
#include "common/ModulePin.h"
#include "engine/recording/CaptureWriterThread.h"
#include "support/RecordingFaults.h"

using namespace recordingTests;

namespace
{
    using RecordingStalledDisk = RecordingFixture;

    /** The bytes of a capture file's audio: 16-bit stereo frames. */
    juce::int64 stalledDiskAudioBytes (double seconds)
    {
        return (juce::int64) (seconds * ProcessorFixture::sampleRate) * 4;
    }

    /** The longest a call that must not wait for the disk (ending a take,
        disarming, destroying the processor, each with the message rounds
        that act on it) may take here. Not a speed test: the product's own
        bounds are 1 to 3 s (a held writer thread handed over after 500 ms,
        the render thread's stop, the last writer's 1000 ms wait), a loaded
        machine under a sanitizer may take several times that, and a call
        that waited for the disk would wait for the seam's whole hold. */
    constexpr double stalledDiskCallBoundSeconds = 20.0;
    static_assert (stalledDiskCallBoundSeconds * 1000.0 * 4.0 < testing_support::HeldCaptureStream::holdMs,
                   "the bound must stay well below the seam's hold");

    /** The wall-clock seconds call takes. */
    template <typename Call>
    double stalledDiskSecondsTaken (Call&& call)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        call();
        return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    }
} // namespace

TEST_F (RecordingStalledDisk, OtherTracksWriteOnAndTheTakesEndAtOnceWhileOnePassIsHeldInTheDisk)
{
    processor.setNonRealtime (false);
    testing_support::ScopedOneStalledCaptureFile disk;
    auto& one = processor.getTrack (1);
    auto& two = processor.getTrack (2);

    // Track 1 records alone until the disk holds its file's writes.
    startRecording ({1});
    renderSeconds (0.1);
    ASSERT_TRUE (disk.gate->entered.wait (20000));

    // Track 2 records as well. Its pass waits behind the writer held in
    // track 1's file until its FIFO is half full; then it goes on without
    // it: its file grows while track 1's write is held.
    setParameter ("rec_enabled_2", 1.0f);
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return events[1].started == 1; },
                                             20000));
    renderSeconds (1.1);
    EXPECT_TRUE (testing_support::pumpUntil ([&]
                                             { return disk.gate->longestOther.load() >= stalledDiskAudioBytes (1.0); },
                                             20000));
    EXPECT_TRUE (disk.isHolding());

    // Disarming track 1 ends its take at once.
    EXPECT_LT (stalledDiskSecondsTaken ([&]
                                        {
                                            setParameter ("rec_enabled_1", 0.0f);
                                            EXPECT_TRUE (testing_support::pumpUntil ([&]
                                                                                     { return !one.isRecordingTake(); },
                                                                                     20000)); }),
               stalledDiskCallBoundSeconds);
    EXPECT_TRUE (disk.isHolding());

    renderSeconds (0.6);
    EXPECT_TRUE (testing_support::pumpUntil ([&]
                                             { return disk.gate->longestOther.load() >= stalledDiskAudioBytes (1.6); },
                                             20000));
    EXPECT_TRUE (disk.isHolding());

    // Ending the take with Record ends track 2's at once.
    EXPECT_LT (stalledDiskSecondsTaken ([&]
                                        {
                                            processor.getTransport().toggleRecord (true);
                                            renderBlock();
                                            EXPECT_TRUE (testing_support::pumpUntil ([&]
                                                                                     { return !two.isRecordingTake(); },
                                                                                     20000)); }),
               stalledDiskCallBoundSeconds);
    EXPECT_TRUE (disk.isHolding());

    // Once the disk answers, both takes land with all they recorded.
    disk.release();
    const auto landed = [&]
    { return events[0].finished == 1 && events[1].finished == 1 && !processor.isAnyTrackRecording(); };

    for (int i = 0; i < 3000 && !landed(); ++i)
    {
        testing_support::runMessageLoop (10);
        renderBlock (false);
    }

    ASSERT_TRUE (landed());
    EXPECT_EQ (one.getFailedTakeCount(), 0);
    EXPECT_EQ (two.getFailedTakeCount(), 0);
    EXPECT_GE (readAll (takeFileOf (1)).getNumSamples(), (int) (1.1 * sampleRate));
    EXPECT_GE (readAll (takeFileOf (2)).getNumSamples(), (int) (1.6 * sampleRate));

    // The thread the disk held gave its pass back and ended.
    EXPECT_TRUE (testing_support::pumpUntil ([]
                                             { return CaptureWriterThread::getRunningCount() <= 1; },
                                             20000));
}

namespace
{
    /** A processor of its own (so that a test can destroy it) recording
        tracks 1 and 2 from its stereo input in real time, with its
        recordings and the system's temporary folder in folders of their own
        and the writes of one capture file held in its disk. */
    struct RecordingStalledDiskTeardown : ::testing::Test
    {
        static constexpr double sampleRate = ProcessorFixture::sampleRate;

        testing_support::TestFolder folders; // kept when the test fails
        juce::File recordingsFolder = makeFolder ("data");
        DataFolders::ScopedOverride recordings{recordingsFolder};
        juce::File temporary = makeFolder ("tmp");
        testing_support::ScopedTemporaryFolder temporaryFolder{temporary};
        testing_support::ScopedOneStalledCaptureFile disk;
        TakeEvents events[2];

        std::unique_ptr<VornakiteAudioProcessor> processor = std::make_unique<VornakiteAudioProcessor>();
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;

        void SetUp() override
        {
            auto layout = processor->getBusesLayout();
            layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
            ASSERT_TRUE (processor->setBusesLayout (layout));
            processor->prepareToPlay (sampleRate, ProcessorFixture::hostBlock);
            processor->setNonRealtime (false);
            buffer.setSize (juce::jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels()),
                            ProcessorFixture::hostBlock);

            for (int t = 1; t <= 2; ++t)
                processor->getTrack (t).addListener (&events[t - 1]);
        }

        juce::File makeFolder (const char* name)
        {
            const auto folder = folders.getFile().getChildFile (name);
            folder.createDirectory();
            return folder;
        }

        /** One host block of a steady tone on every input channel. */
        void render()
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (c, i, 0.25f * std::sin (0.05f * (float) i));

            processor->processBlock (buffer, midi);
        }

        void renderSeconds (double seconds)
        {
            for (int b = 0; b < (int) (seconds * sampleRate / ProcessorFixture::hostBlock); ++b)
                render();
        }

        void arm (int track)
        {
            auto* armed = processor->findParameter ("rec_enabled_" + juce::String (track));
            ASSERT_NE (armed, nullptr);
            armed->setValueNotifyingHost (1.0f);
        }

        /** Track 1 alone records until the disk holds its pass's writes (well within the FIFO's two seconds). */
        void recordTrackOneUntilTheDiskHolds()
        {
            arm (1);
            processor->getTransport().toggleRecord (true);
            processor->getTransport().requestPlay (true);

            for (int b = 0; b < 150 && !disk.gate->entered.wait (0); ++b)
            {
                render();
                testing_support::runMessageLoop (1);
            }

            ASSERT_TRUE (disk.gate->entered.wait (20000));
            ASSERT_TRUE (processor->isTrackRecording (1));
        }

        int countCaptureFiles() const
        {
            return temporary.findChildFiles (juce::File::findFiles, false, "Dravolune recording*").size();
        }

        /** Recorded inputs kept beside the take files ("Take N.wav"). */
        int countKeptInputs() const
        {
            return recordingsFolder.findChildFiles (juce::File::findFiles, true, "Take *.wav").size();
        }
    };
} // namespace

TEST_F (RecordingStalledDiskTeardown, DestroyingTheProcessorNeverWaitsForTheDiskAndTheWriterLetsGoOfTheFileWhenItsWriteReturns)
{
    recordTrackOneUntilTheDiskHolds();

    // Destroyed while the disk holds the write: it returns without waiting for it.
    const auto pinsBefore = ModulePin::getRequestCount();
    EXPECT_LT (stalledDiskSecondsTaken ([&]
                                        { processor.reset(); }),
               stalledDiskCallBoundSeconds);
    EXPECT_TRUE (disk.isHolding());

    // The writer thread left in the disk keeps the library mapped (here the
    // code is the program's own, so there is no library to pin).
    EXPECT_GT (ModulePin::getRequestCount(), pinsBefore);
    EXPECT_FALSE (ModulePin::isHeld());

    // Once the write returns, the writer completes the file and ends, and
    // the take the close ended keeps its input beside the take files.
    disk.release();
    EXPECT_TRUE (CaptureWriterThread::waitUntilNoneRuns (60000));
    EXPECT_TRUE (LeavableThread::waitUntilNoneLeftBehind (60000));
    EXPECT_EQ (countCaptureFiles(), 0);
    EXPECT_EQ (countKeptInputs(), 1);
}

TEST_F (RecordingStalledDiskTeardown, AnotherTracksTakeLandsWhileOnePassIsHeldInTheDiskAndOutlivesTheProcessor)
{
    recordTrackOneUntilTheDiskHolds();
    auto& one = processor->getTrack (1);
    auto& two = processor->getTrack (2);

    // Track 2 records as well; a fresh writer thread writes its file on.
    arm (2);
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return events[1].started == 1; },
                                             20000));
    renderSeconds (1.1);
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return disk.gate->longestOther.load() >= stalledDiskAudioBytes (1.0); },
                                             20000));

    // Record ends both takes at once, track 1's first.
    EXPECT_LT (stalledDiskSecondsTaken ([&]
                                        {
                                            processor->getTransport().toggleRecord (true);
                                            render();
                                            EXPECT_TRUE (testing_support::pumpUntil ([&]
                                                                                     { return !one.isRecordingTake() && !two.isRecordingTake(); },
                                                                                     20000)); }),
               stalledDiskCallBoundSeconds);

    // Track 2's take lands while track 1's file is still held: its file is
    // complete, and the disk that holds track 1's holds only track 1's take.
    for (int i = 0; i < 2000 && events[1].finished == 0; ++i)
    {
        testing_support::runMessageLoop (10);
        render();
    }

    ASSERT_EQ (events[1].finished, 1);
    EXPECT_TRUE (disk.isHolding());
    EXPECT_EQ (events[0].finished, 0);
    EXPECT_EQ (two.getFailedTakeCount(), 0);

    const juce::File take (two.getLocation().path);
    EXPECT_TRUE (take.existsAsFile());
    EXPECT_TRUE (take.isAChildOf (recordingsFolder));
    EXPECT_GE (two.getSampleLengthInSeconds(), 1.0);
    EXPECT_GE (readAll (take).getNumSamples(), (int) (1.0 * sampleRate));

    // Destroyed while track 1's file is still held: without waiting for the
    // disk, and the take that landed stays.
    EXPECT_LT (stalledDiskSecondsTaken ([&]
                                        { processor.reset(); }),
               stalledDiskCallBoundSeconds);
    EXPECT_TRUE (disk.isHolding());
    EXPECT_TRUE (take.existsAsFile());

    // Once the write returns, track 1's take keeps its input beside the
    // take files; track 2's take file is still whole.
    disk.release();
    EXPECT_TRUE (CaptureWriterThread::waitUntilNoneRuns (60000));
    EXPECT_TRUE (LeavableThread::waitUntilNoneLeftBehind (60000));
    EXPECT_EQ (countCaptureFiles(), 0);
    EXPECT_EQ (countKeptInputs(), 1);
    EXPECT_GE (readAll (take).getNumSamples(), (int) (1.0 * sampleRate));
}
