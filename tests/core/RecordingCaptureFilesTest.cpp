// The temporary capture files of the processor's passes: a pass that
// captured nothing leaves no file once STOP completed it, even while the
// recordings folder does not answer and holds every take behind it (should
// the process end then, nothing empty is left in the temporary folder).

#include "RecordingFixture.h"

#include "engine/recording/CaptureWavHeader.h"
#include "engine/recording/RecordingTakeFileAllocator.h"
#include "engine/recording/TapeRecorderRenderer.h"
#include "support/HeldCalls.h"
#include "support/RecordingFaults.h"

using namespace recordingTests;

namespace
{
    struct RecordingCaptureFiles : RecordingFixture
    {
        juce::File temporaryFolder() const { return folders.getFile().getChildFile ("tmp"); }

        /** The temporary folder of the test's own. */
        testing_support::ScopedTemporaryFolder temporary{temporaryFolder()};

        juce::Array<juce::File> captureFiles() const
        {
            return temporaryFolder().findChildFiles (juce::File::findFiles, false, "Dravolune recording*");
        }
    };
} // namespace

TEST_F (RecordingCaptureFiles, PassesThatCapturedNothingLeaveNoFileWhileTheRecordingsFolderDoesNotAnswer)
{
    // The recordings folder holds the first take's reservation of its take
    // file, and with it the render thread.
    const auto held = std::make_shared<testing_support::HeldCall>();
    RecordingTakeFileAllocator::ScopedReservationHold hangingFolder ([held]
                                                                     { held->hold(); });
    struct Release
    {
        std::shared_ptr<testing_support::HeldCall> call;
        ~Release() { call->released.signal(); }
    } release{held};

    const auto stopAndRenderUntil = [&] (auto&& done)
    {
        processor.getTransport().toggleRecord (true);
        return testing_support::pumpUntil ([&]
                                           {
                                               renderBlock (false);
                                               return done(); },
                                           20000);
    };

    startRecording ({1});
    renderSeconds (0.5);
    ASSERT_TRUE (stopAndRenderUntil ([&]
                                     { return held->entered.wait (0); }));

    // Record again while the take waits: track 1 records, every other track
    // holds a pass while Record is on and captures nothing; the jobs that
    // follow their stop wait behind the held one.
    processor.getTransport().toggleRecord (true);
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             {
                                                 renderBlock();
                                                 return processor.getTransport().isRecording(); },
                                             20000));
    renderSeconds (0.3);
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return captureFiles().size() == 5; },
                                             20000))
        << captureFiles().size() << " capture files";

    // Once the writer completed the passes, only track 1's two inputs are left.
    EXPECT_TRUE (stopAndRenderUntil ([&]
                                     { return captureFiles().size() == 2; }))
        << captureFiles().size() << " capture files";

    // The folder answers again: the takes land, and their inputs go.
    held->released.signal();
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             {
                                                 renderBlock (false);
                                                 return events[0].finished >= 2; },
                                             20000));
    EXPECT_TRUE (takeFileOf (1).existsAsFile());
    EXPECT_TRUE (testing_support::pumpUntil ([&]
                                             { return captureFiles().isEmpty(); },
                                             20000));
}

TEST_F (RecordingCaptureFiles, EveryPassesHeaderIsOnTheDiskAsItOpensSoThatACrashLeavesNoFileOfUnknownOwner)
{
    // Track 1 records; the other tracks hold passes that capture nothing.
    // Should the process end now, however it ends, the next start knows each
    // file for an empty capture of its own by its header (and removes it):
    // none is an empty file that could be anybody's.
    startRecording ({1});
    renderSeconds (0.2);

    const auto headersOnDisk = [&]
    {
        const auto files = captureFiles();

        if (files.size() != 4)
            return false;

        for (const auto& file : files)
        {
            const auto layout = CaptureWavHeader::read (file);

            if (!layout.has_value() || !CaptureWavHeader::couldBeCapture (*layout, TapeRecorderRenderer::maximumTakeSeconds))
                return false;
        }

        return true;
    };

    EXPECT_TRUE (testing_support::pumpUntil ([&]
                                             {
                                                 renderBlock();
                                                 return headersOnDisk(); },
                                             20000))
        << captureFiles().size() << " capture files";

    // STOP: the take lands and every capture goes, before the test's folders do.
    processor.getTransport().toggleRecord (true);
    EXPECT_TRUE (testing_support::pumpUntil ([&]
                                             {
                                                 renderBlock();
                                                 return captureFiles().isEmpty(); },
                                             20000));
}
