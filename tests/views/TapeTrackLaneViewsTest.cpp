// The lanes' drawing: the waveform overview built on the lane's worker, the
// loading bar, and the recording preview across a jump of the tape.

#include "TapeEditorTestSupport.h"
#include "ViewsTestSupport.h"

#include "core/RecordingFixture.h"
#include "views/LaneThumbnailer.h"
#include "views/TapeTrackLaneClipView.h"
#include "views/TapeTrackLaneRecordingPreview.h"
#include "widgets/EditorDefaultLookAndFeel.h"
#include "widgets/RecordingWarningBlinker.h"

using namespace tape_editor_testing;

namespace
{
    struct LaneViews : views_testing::TemporaryDataFolders, TapeEditorFixture
    {
        juce::TemporaryFile folderFile;
        juce::File folder;

        void SetUp() override
        {
            TapeEditorFixture::SetUp();
            folder = folderFile.getFile();
            folder.createDirectory();
        }

        void TearDown() override
        {
            TapeEditorFixture::TearDown();
            flushMessages();
            folder.deleteRecursively();
        }

        TapeTrackLane& lane (int track) { return editor->getTimeLine().getLane (track - 1); }

        bool settle (int track)
        {
            return pumpUntil ([this, track]
                              { return lane (track).getThumbnailer().isIdle(); });
        }

        /** The largest alpha the clip view's own paint leaves on a clear image. */
        int paintedAlpha (int track)
        {
            auto& view = lane (track).getClipView();
            juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
            juce::Graphics g (image);
            view.paint (g);
            int alpha = 0;

            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    alpha = juce::jmax (alpha, (int) image.getPixelAt (x, y).getAlpha());

            return alpha;
        }
    };
} // namespace

TEST_F (LaneViews, RequestsDuringABuildGiveOneMoreBuildAndReversingRebuilds)
{
    loadClip (1, folder, 2.0f, 6.0f);
    openEditor();
    auto& thumbnailer = lane (1).getThumbnailer();
    ASSERT_TRUE (settle (1));
    const auto first = thumbnailer.getThumbnail();
    ASSERT_NE (first, nullptr);
    const auto built = thumbnailer.getGeneration();

    // One build starts; the four requests during it only mark a rebuild.
    for (int i = 0; i < 5; ++i)
        lane (1).refreshThumbnailAsync();

    EXPECT_EQ (thumbnailer.getGeneration(), built + 1);
    EXPECT_TRUE (thumbnailer.isPending());
    ASSERT_TRUE (settle (1));
    EXPECT_EQ (thumbnailer.getGeneration(), built + 2);
    ASSERT_NE (thumbnailer.getThumbnail(), nullptr);

    // Reversing the clip builds the overview again from the reversed sample.
    const auto beforeReverse = thumbnailer.getThumbnail();
    processor.reverseClip (1);
    ASSERT_TRUE (settle (1));
    EXPECT_EQ (thumbnailer.getGeneration(), built + 3);
    EXPECT_NE (thumbnailer.getThumbnail(), beforeReverse);
    EXPECT_FALSE (lane (1).getProgressBar().isVisible());
}

// The overview reads the very sample the clips hold (the message thread's, the
// audio thread's) and keeps none of it: a replaced sample is freed once the
// overview is rebuilt and the clip the audio thread let go of is collected.
TEST_F (LaneViews, TheOverviewSharesTheClipsSampleAndKeepsNoneOfAReplacedOne)
{
    loadClip (1, folder, 0.0f, 2.0f);
    openEditor();
    auto& thumbnailer = lane (1).getThumbnailer();
    ASSERT_TRUE (settle (1));
    auto& track = processor.getTrack (1);
    render();

    std::weak_ptr<const SampleData> replaced;

    {
        const auto sample = track.getSampleReader().getSample();
        ASSERT_NE (sample, nullptr);
        EXPECT_EQ (thumbnailer.getBuildSource(), sample);
        EXPECT_EQ (track.getPlayingSampleReader().getSample(), sample);
        EXPECT_EQ (track.getPlayedClip().reader.getSample(), sample);
        replaced = sample;
    }

    const auto file = testing_support::writeSineWav (folder.getChildFile ("Other.wav"), 660.0, 1.0);
    processor.loadSample (1, {SampleLocation::file, {}, file.getFullPathName()});
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                render();
                                const auto& now = track.getSampleReader().getSample();
                                return !track.isLoading() && now != nullptr && track.getSampleLengthInSeconds() < 1.5f // the new one
                                       && thumbnailer.isIdle() && thumbnailer.getBuildSource() == now && replaced.expired(); }));
    EXPECT_TRUE (replaced.expired());
}

TEST_F (LaneViews, NothingIsDrawnBeforeTheFirstOverview)
{
    loadClip (1, folder, 0.5f, 4.5f);

    // No message delivered yet: the overview cannot have been installed.
    editor = std::make_unique<TapeEditor> (processor, tree(), blinker);
    ASSERT_EQ (lane (1).getThumbnail(), nullptr);
    EXPECT_EQ (paintedAlpha (1), 0);

    ASSERT_TRUE (settle (1));
    ASSERT_NE (lane (1).getThumbnail(), nullptr);
    EXPECT_GT (paintedAlpha (1), 0);
    EXPECT_FALSE (lane (1).getProgressBar().isVisible());
}

TEST_F (LaneViews, TheBarCoversTheLaneWhileItsTrackLoads)
{
    openEditor();
    auto& view = lane (4).getClipView();
    EXPECT_EQ (views_testing::maximumAlpha (view), 0); // an empty track draws nothing

    // The sample is swapped in only at an audio block, so it stays loading here.
    const auto file = testing_support::writeSineWav (folder.getChildFile ("Late.wav"), 330.0, 2.0);
    processor.loadSample (4, {SampleLocation::file, {}, file.getFullPathName()});
    ASSERT_TRUE (pumpUntil ([this]
                            { return lane (4).getProgressBar().isVisible(); }));
    EXPECT_GT (views_testing::maximumAlpha (view), 0);

    auto& track = processor.getTrack (4);
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                render();
                                return !track.isLoading() && lane (4).getThumbnail() != nullptr
                                       && !lane (4).getProgressBar().isVisible(); }));
}

TEST_F (LaneViews, TheViewsFollowTheVisibleAreaOfTheTimeline)
{
    openEditor();
    zoomTo (100.0f);
    auto& viewport = editor->getViewport();
    viewport.setViewPosition (300, 0);

    for (int track = 1; track <= 4; ++track)
    {
        const auto expected = juce::Rectangle<int> (viewport.getViewPositionX(), 0, viewport.getViewWidth(), 67);
        EXPECT_EQ (lane (track).getClipView().getBounds(), expected) << track;
        EXPECT_EQ (lane (track).getRecordingPreview().getBounds(), expected) << track;
    }
}

TEST_F (LaneViews, LoopedClipPastTheTapeEndIsTintedAndWrapsToTheTapeStart)
{
    loadClip (1, folder, 0.0f, 2.0f);
    loopOf (10.0f);
    auto& track = processor.getTrack (1);
    // A 2 s loop laid from 6 s to 13 s: 3 s lie past the tape end and play again from 0.
    processor.editClip (1, 6.0f, 13.0f, 6.0f, 1.0f, 0.0f, 2.0f, 0.0f, 0.0f, 0.5f, 0.5f, "Move Clip");
    openEditor();
    zoomTo (60.0f);
    ASSERT_TRUE (settle (1));
    ASSERT_FLOAT_EQ (processor.getTransport().getEffectiveTapeLength(), 10.0f);
    ASSERT_FLOAT_EQ (track.getEnd(), 13.0f);

    auto& view = lane (1).getClipView();
    const auto image = view.createComponentSnapshot (view.getLocalBounds(), false, 1.0f);
    const auto pixel = [&] (float seconds)
    { return image.getPixelAt ((int) (seconds * 60.0f) + 15 - view.getX(), 6); };

    const struct
    {
        float seconds;
        bool drawn, green;
    } probes[] = {{1.5f, true, false},  // the wrapped part at the tape start
                  {4.5f, false, false}, // between the wrapped part and the clip
                  {8.5f, true, false},  // the clip
                  {11.5f, true, true}}; // past the tape end

    for (const auto& p : probes)
    {
        const auto c = pixel (p.seconds);
        EXPECT_EQ (c.getAlpha() > 0, p.drawn) << p.seconds;
        EXPECT_EQ (c.getGreen() > c.getRed() + 20, p.green) << p.seconds;
    }
}

TEST_F (LaneViews, ATinyLoopRegionDrawsAsOnePiece)
{
    loadClip (1, folder, 0.0f, 2.0f);
    // A stored loop region of 2 microseconds under a 400 s clip.
    processor.editClip (1, 100.0f, 500.0f, 100.0f, 1.0f, 0.5f, 0.500002f, 0.0f, 0.0f, 0.5f, 0.5f, "Move Clip");
    openEditor();
    zoomTo (1.5f);
    ASSERT_TRUE (settle (1));
    EXPECT_GT (paintedAlpha (1), 0);
}

//==============================================================================
namespace
{
    /** A tape editor at 100 px/s watching track 1 record on a 10 s tape loop. */
    struct LaneRecordingPreview : recordingTests::RecordingFixture
    {
        static constexpr float pxPerSec = 100.0f;

        EditorDefaultLookAndFeel::Scope fonts;
        std::unique_ptr<RecordingWarningBlinker> blinker;
        std::unique_ptr<TapeEditor> editor;

        void SetUp() override
        {
            RecordingFixture::SetUp();
            blinker = std::make_unique<RecordingWarningBlinker> (processor, processor.getTransport());
            editor = std::make_unique<TapeEditor> (processor, processor.getParameterTree(), *blinker);
            editor->updateTimelineLength (0.0f);
            editor->relayout ((float) editor->getViewWidth() / pxPerSec, 0.0f);
            ASSERT_NEAR (editor->getPxPerSec(), pxPerSec, 1.0e-3f);
        }

        void TearDown() override
        {
            editor.reset();
            blinker.reset();
            RecordingFixture::TearDown();
        }

        PlayHeadWidget& playHead() { return editor->getTimeLine().getPlayHead(); }
        float laneX (float seconds) const { return seconds * pxPerSec + 15.0f; }

        /** The recording preview as the message thread paints it now, in lane coordinates. */
        juce::Image paintPreview()
        {
            auto& view = editor->getTimeLine().getLane (0).getRecordingPreview();
            juce::Image image (juce::Image::ARGB, view.getRight(), view.getHeight(), true);
            juce::Graphics g (image);
            g.setOrigin (view.getPosition());
            view.paint (g);
            return image;
        }

        /** Whether the preview draws at a lane x, in the middle of the lane. */
        static bool drawnAt (const juce::Image& preview, float x) { return preview.getPixelAt ((int) std::lround (x), 33).getAlpha() > 0; }

        /** A press and release on the play head's strip at a tape time. */
        void clickStripAt (float seconds)
        {
            auto& strip = editor->getTimeLine().getPlayHeadStrip();
            const auto at = juce::Point<float> (laneX (seconds), 5.0f);
            strip.mouseDown (mouseAt (strip, at));
            strip.mouseUp (mouseAt (strip, at));
        }
    };
} // namespace

TEST_F (LaneRecordingPreview, ARunRecordedBeforeAJumpStaysDrawnUntilTheTakeLands)
{
    auto& transport = processor.getTransport();
    auto& track = processor.getTrack (1);
    transport.locatorTriggered (2.6f);
    renderBlock (false);
    startRecording ({1});
    renderSeconds (1.4);
    playHead().updatePosition (pxPerSec);
    const auto firstRun = track.getRecordedSegments();
    ASSERT_FALSE (firstRun.empty());
    const float firstStart = firstRun.front().position, firstEnd = firstRun.back().position;
    ASSERT_NEAR (firstStart, 2.6f, 0.05f);
    ASSERT_GT (firstEnd, 3.6f);

    // A click on the strip sends the head back at once; the audio thread has
    // not recorded there yet when the lane next paints.
    clickStripAt (1.5f);
    ASSERT_FLOAT_EQ (playHead().getX(), laneX (1.5f));

    {
        SCOPED_TRACE ("before the pass records at the new place");
        const auto preview = paintPreview();

        for (const float t : {firstStart + 0.1f, 0.5f * (firstStart + firstEnd), firstEnd - 0.1f})
            EXPECT_TRUE (drawnAt (preview, laneX (t))) << t;

        for (const float t : {1.0f, firstEnd + 0.3f})
            EXPECT_FALSE (drawnAt (preview, laneX (t))) << t;
    }

    // The pass records on from 1.5 s, the head following it.
    renderSeconds (0.3);
    playHead().updatePosition (pxPerSec);
    ASSERT_TRUE (track.isRecordingTake());
    const float secondEnd = track.getRecordedSegments().back().position;
    ASSERT_GT (secondEnd, 1.7f);
    ASSERT_LT (secondEnd, firstStart - 0.5f);

    {
        SCOPED_TRACE ("both runs");
        const auto preview = paintPreview();

        for (const float t : {1.55f, secondEnd - 0.05f, firstStart + 0.1f, 0.5f * (firstStart + firstEnd), firstEnd - 0.1f})
            EXPECT_TRUE (drawnAt (preview, laneX (t))) << t;

        for (const float t : {1.0f, 0.5f * (secondEnd + firstStart), firstEnd + 0.3f})
            EXPECT_FALSE (drawnAt (preview, laneX (t))) << t;
    }

    // The newest run still ends at the head: what it recorded ahead of a head
    // that has not moved yet is not drawn.
    const float head = playHead().getX();
    float newestX = head;

    for (int b = 0; b < 40 && newestX < head + 5.0f; ++b)
    {
        renderBlock();
        newestX = laneX (track.getRecordedSegments().back().position);
    }

    ASSERT_GE (newestX, head + 5.0f);
    ASSERT_LT (newestX, head + 10.0f); // still at the head
    {
        SCOPED_TRACE ("ahead of the head");
        const auto preview = paintPreview();
        EXPECT_TRUE (drawnAt (preview, head - 3.0f));
        EXPECT_FALSE (drawnAt (preview, newestX));
        EXPECT_TRUE (drawnAt (preview, laneX (0.5f * (firstStart + firstEnd))));
    }

    stopRecordingAndWait ({1});
    EXPECT_TRUE (track.getRecordedSegments().empty());
}
