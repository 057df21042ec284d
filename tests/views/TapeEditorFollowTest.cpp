/*
 * Tests a tape editor that follows the play head while a recording defines the tape length. The
 * fixture builds the warning blinker before the editor that is given it, destroys them in the
 * reverse order, and hands the editor a clock that the test advances by hand, so zoom animations
 * finish on demand. The helpers turn pixels into seconds using a 15 px left offset.
 */
#include "core/RecordingFixture.h"

#include "editor/EditorTestSupport.h"
#include "views/TapeEditor.h"
#include "views/TimelineMaths.h"
#include "widgets/EditorDefaultLookAndFeel.h"
#include "widgets/EditorHelpers.h"
#include "widgets/RecordingWarningBlinker.h"

namespace
{
    /** A tape editor watching a recording on an empty linear tape. */
    struct TapeEditorFollow : recordingTests::RecordingFixture
    {
        EditorDefaultLookAndFeel::Scope fonts;
        ScopedUnboundedMouseMovementOverride noPointerMoves{false};
        std::unique_ptr<RecordingWarningBlinker> blinker;
        std::unique_ptr<TapeEditor> editor;
        double clockMs = 5000.0;

        void SetUp() override
        {
            RecordingFixture::SetUp();
            processor.setTapeLengthMode (1, false);
            blinker = std::make_unique<RecordingWarningBlinker> (processor, processor.getTransport());
            editor = std::make_unique<TapeEditor> (processor, processor.getParameterTree(), *blinker);
            editor->setClock ([this]
                              { return clockMs; });
        }

        void TearDown() override
        {
            // The editor goes first because it was built with a reference to *blinker.
            editor.reset();
            blinker.reset();
            RecordingFixture::TearDown();
        }

        // Seconds in view are the view width less 65 px, divided by pixels per second.
        float contentSeconds() const { return ((float) editor->getViewWidth() - 65.0f) / editor->getPxPerSec(); }
        // This is the head's x inside the view: its position in pixels, plus the 15 px offset,
        // minus the scroll position.
        float headInView() { return processor.getTransport().getPosition() * editor->getPxPerSec() + 15.0f - (float) editor->getViewX(); }
    };
} // namespace

TEST_F (TapeEditorFollow, ALengthDefiningRecordingZoomsOutAtEightyPercent)
{
    startRecording ({1});
    auto& transport = processor.getTransport();
    ASSERT_EQ (transport.isRecordingTapeLength(), 1);

    // 12 s into the take, 8 s of content in view with the play head in the middle.
    renderSeconds (12.0);
    ASSERT_TRUE (transport.isRecording());
    ASSERT_EQ (transport.isRecordingTapeLength(), 1) << transport.getPosition();
    const float px = 752.0f / timeline::toVisibleSeconds (8.0f, 752);
    // Subtracting 376, half of 752, scrolls the view so the head sits in its middle.
    editor->relayout (timeline::toVisibleSeconds (8.0f, 752), transport.getPosition() * px + 15.0f - 376.0f);
    ASSERT_NEAR (contentSeconds(), 8.0f, 1.0e-3f);
    editor->followPlayHead();
    EXPECT_TRUE (editor->isFollowing());
    EXPECT_FALSE (editor->isAnimating());

    // Blocks are rendered until the head reaches 0.8 × 752 = 601.6 px; the 20 s assertion stops a
    // run that never gets there.
    while (headInView() < 0.8f * 752.0f)
    {
        renderBlock();
        ASSERT_LT (transport.getPosition(), 20.0f);
    }

    // Past 80% the editor starts an animated zoom. Advancing the clock 220 ms and firing one timer
    // tick ends it, with the view doubled from 8 s to 16 s and the head at 0.65 × 752 ≈ 489 px.
    editor->followPlayHead();
    ASSERT_TRUE (editor->isAnimating());
    clockMs += 220.0;
    editor->timerCallback();
    EXPECT_FALSE (editor->isAnimating());
    EXPECT_NEAR (contentSeconds(), 16.0f, 0.01f);
    EXPECT_NEAR (headInView(), 0.65f * 752.0f, 1.0f);

    // The recording locks the tape length: the end marker is hidden and takes no press.
    auto& end = editor->getTimeLine().getEndMarker();
    ASSERT_TRUE (transport.isTapeLengthLocked());
    editor->followPlayHead();
    EXPECT_FALSE (end.isVisible());
    // The end marker's x is the tape length in pixels plus 15, and the press lands 3 px left of
    // it.
    const int endX = (int) std::lround (transport.getTapeLength() * editor->getPxPerSec() + 15.0f);
    EXPECT_FALSE (end.hitTest (endX - 3, 16));
    editor_testing::GestureCounter gestures (*processor.getParameterTree().getParameter ("tape_length"));
    end.mouseDown (editor_testing::mouseAt (end, {(float) endX - 3.0f, 16.0f}));
    EXPECT_FALSE (end.isDragging());
    EXPECT_EQ (gestures.begun, 0);

    // A zoom by the user ends the following until the recording ends.
    editor->zoomByFactor (1.5f, 100);
    EXPECT_FALSE (editor->isFollowing());
    editor->followPlayHead();
    EXPECT_FALSE (editor->isFollowing());
}
