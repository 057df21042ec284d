// A disk that stops answering for one pass's file while the tape records:
// the other tracks' passes write on, and ending the take, disarming and
// destroying the processor never wait for it; the writer lets go of the file
// once its write returns. Each call is shown to return while the disk still
// holds the write (the seam lets it go only afterwards). Run under
// ThreadSanitizer (CTest label "tsan").

#include "RecordingFixture.h"

#include "common/ModulePin.h"
#include "engine/CaptureWriterThread.h"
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
    setParameter ("rec_enabled_1", 0.0f);
    EXPECT_TRUE (testing_support::pumpUntil ([&]
                                             { return !one.isRecordingTake(); },
                                             20000));
    EXPECT_TRUE (disk.isHolding());

    renderSeconds (0.6);
    EXPECT_TRUE (testing_support::pumpUntil ([&]
                                             { return disk.gate->longestOther.load() >= stalledDiskAudioBytes (1.6); },
                                             20000));
    EXPECT_TRUE (disk.isHolding());

    // Ending the take with Record ends track 2's at once.
    processor.getTransport().toggleRecord (true);
    renderBlock();
    EXPECT_TRUE (testing_support::pumpUntil ([&]
                                             { return !two.isRecordingTake(); },
                                             20000));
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

TEST (RecordingStalledDiskTeardown, DestroyingTheProcessorNeverWaitsForTheDiskAndTheWriterLetsGoOfTheFileWhenItsWriteReturns)
{
    juce::TemporaryFile folders;
    folders.getFile().createDirectory();
    const DataFolders::ScopedOverride recordings (folders.getFile().getChildFile ("data"));
    const auto temporary = folders.getFile().getChildFile ("tmp");
    const testing_support::ScopedTemporaryFolder temporaryFolder (temporary);
    testing_support::ScopedOneStalledCaptureFile disk;

    auto processor = std::make_unique<VornakiteAudioProcessor>();
    auto layout = processor->getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (processor->setBusesLayout (layout));
    processor->prepareToPlay (ProcessorFixture::sampleRate, ProcessorFixture::hostBlock);
    processor->setNonRealtime (false);

    juce::AudioBuffer<float> buffer (juce::jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels()),
                                     ProcessorFixture::hostBlock);
    juce::MidiBuffer midi;
    const auto render = [&]
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, 0.25f * std::sin (0.05f * (float) i));

        processor->processBlock (buffer, midi);
    };

    auto* armed = processor->findParameter ("rec_enabled_1");
    ASSERT_NE (armed, nullptr);
    armed->setValueNotifyingHost (1.0f);
    processor->getTransport().toggleRecord (true);
    processor->getTransport().requestPlay (true);

    // Records until the disk holds the pass's writes (well within the FIFO's two seconds).
    for (int b = 0; b < 150 && !disk.gate->entered.wait (0); ++b)
    {
        render();
        testing_support::runMessageLoop (1);
    }

    ASSERT_TRUE (disk.gate->entered.wait (20000));
    ASSERT_TRUE (processor->isTrackRecording (1));

    // Destroyed while the disk holds the write: it returns without waiting for it.
    const auto pinsBefore = ModulePin::getRequestCount();
    processor.reset();
    EXPECT_TRUE (disk.isHolding());

    // The writer thread left in the disk keeps the library mapped (here the
    // code is the program's own, so there is no library to pin).
    EXPECT_GT (ModulePin::getRequestCount(), pinsBefore);
    EXPECT_FALSE (ModulePin::isHeld());

    // Once the write returns, the writer completes the file, removes it (its
    // take went with the processor) and ends.
    disk.release();
    EXPECT_TRUE (CaptureWriterThread::waitUntilNoneRuns (60000));
    EXPECT_EQ (temporary.findChildFiles (juce::File::findFiles, false, "Dravolune recording*").size(), 0);
}
