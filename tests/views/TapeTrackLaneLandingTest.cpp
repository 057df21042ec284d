// A lane drag on a track whose take lands meanwhile (the take ended while
// another track records on, and lands while the mouse is held): the take
// replaced the clip whole, so the drag ends there, and neither its preview
// nor its release lays the geometry of the clip before over the take.

#include "TapeEditorTestSupport.h"

#include "core/RecordingFixture.h"
#include "core/TrackClipState.h"
#include "support/RecordingFaults.h"
#include "widgets/GUIAssets.h"

using namespace recordingTests;

namespace
{
    struct LaneLandingFixture : RecordingFixture
    {
        EditorDefaultLookAndFeel::Scope fonts;
        ScopedUnboundedMouseMovementOverride noPointerMoves{false};
        ScopedModifierKeysOverride modifiers{{}};
        GUIAssets::ScopedArchiveOverride archive{juce::File (DRAVOLUNE_RESOURCE_ARCHIVE)};
        RecordingWarningBlinker blinker{processor, processor.getTransport()};
        std::unique_ptr<TapeEditor> editor;

        void TearDown() override
        {
            editor.reset();
            RecordingFixture::TearDown();
        }

        ClipState treeClip (int t) { return ClipState::fromValueTree (processor.getSampleTree (t)); }

        static ClipState withoutFileTime (ClipState clip)
        {
            clip.location.modificationTime = {};
            return clip;
        }
    };
} // namespace

TEST_F (LaneLandingFixture, ADragBegunBeforeATakeLandedEndsAtTheLandingAndCommitsNothing)
{
    // Track 2 holds a 3 s tone at 0-3 s of the 10 s loop, in the tree as on the track.
    ASSERT_NO_FATAL_FAILURE (loadTone (2, 3.0));
    auto node = processor.getSampleTree (2);
    clipStateOf (processor.getTrack (2)).writeTo (node, nullptr);

    editor = std::make_unique<TapeEditor> (processor, processor.getParameterTree(), blinker);
    tape_editor_testing::flushMessages();
    editor->updateTimelineLength (0.0f);
    editor->relayout ((float) editor->getViewWidth() / 100.0f, 0.0f);
    ASSERT_NEAR (editor->getPxPerSec(), 100.0f, 1.0e-3f);
    auto& lane = editor->getTimeLine().getLane (1);

    ASSERT_NO_FATAL_FAILURE (startRecording ({1, 2}));
    renderSeconds (1.0);

    // Track 2's take ends while track 1 records on; its render waits.
    auto& transport = processor.getTransport();
    auto& two = processor.getTrack (2);
    testing_support::ScopedHeldRenderThread heldRenders (transport.getRenderThread());
    setParameter ("rec_enabled_2", 0.0f);
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             {
                                                 renderBlock();
                                                 return !two.isRecordingTake(); },
                                             20000));
    processor.getUndoManager().clearUndoHistory();
    const auto before = treeClip (2);

    // The body of the clip before the take is dragged half a second right.
    lane.mouseDown (editor_testing::mouseAt (lane, {150.0f, 30.0f}));
    lane.mouseDrag (editor_testing::mouseAt (lane, {200.0f, 30.0f}));
    ASSERT_NEAR (two.getStart(), before.start + 0.5f, 0.02f);

    // The take lands, the mouse still held.
    heldRenders.release();
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             {
                                                 renderBlock();
                                                 return events[1].finished == 1; },
                                             20000));
    const auto landed = withoutFileTime (clipStateOf (two));
    ASSERT_NE (landed.location.path, before.location.path);
    EXPECT_TRUE (treeClip (2) == landed);

    // Dragging on and letting go change nothing: the track, the tree and
    // the history hold the take as it landed.
    lane.mouseDrag (editor_testing::mouseAt (lane, {260.0f, 30.0f}));
    lane.mouseUp (editor_testing::mouseAt (lane, {260.0f, 30.0f}));
    tape_editor_testing::flushMessages();

    EXPECT_TRUE (withoutFileTime (clipStateOf (two)) == landed);
    EXPECT_TRUE (treeClip (2) == landed);
    EXPECT_EQ (processor.getUndoManager().getUndoDescriptions(), juce::StringArray ("Record Audio"));
}
