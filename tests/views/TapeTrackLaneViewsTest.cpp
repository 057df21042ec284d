// The lanes' drawing: the waveform overview built on the lane's worker, the
// loading bar, and the recording preview's numbering of passes.

#include "TapeEditorTestSupport.h"
#include "ViewsTestSupport.h"

#include "views/LaneThumbnailer.h"
#include "views/TapeTrackLaneClipView.h"
#include "views/TapeTrackLaneRecordingPreview.h"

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
