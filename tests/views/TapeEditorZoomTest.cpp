/*
 * Exercises the tape editor's zoom on a 300 s loop in a 752 px view, where the span in seconds is
 * 752 divided by px/s. The fixture advances a fake clock and calls timerCallback by hand, so
 * animations move in fixed time slices: 110 ms reaches the middle of one and 220 ms ends it. The
 * tests cover how relayout clamps, the In and Out buttons, geometric interpolation, anchored
 * factor zooms and the edge auto-scroll used while dragging.
 */
#include "TapeEditorTestSupport.h"

#include "views/TimelineMaths.h"

using namespace tape_editor_testing;

namespace
{
    struct TapeEditorZoom : TapeEditorFixture
    {
        void SetUp() override
        {
            TapeEditorFixture::SetUp();
            loopOf (300.0f);
            openEditor();
        }

        // Subtracts the scroll position from the play head's timeline x, giving its position
        // within the visible pane.
        float playHeadInView() { return editor->getTimeLine().getPlayHead().getX() - (float) editor->getViewX(); }

        // Adds 220 ms to the fake clock, fires one timer tick and fails the test if the editor is
        // still animating.
        void finishAnimation()
        {
            clockMs += 220.0;
            editor->timerCallback();
            ASSERT_FALSE (editor->isAnimating());
        }
    };
} // namespace

TEST_F (TapeEditorZoom, RelayoutKeepsTheSpanBetweenOneSecondAndTheMaximum)
{
    // A 10 s span over 752 px gives 75.2 px/s.
    editor->relayout (10.0f, 0.0f);
    EXPECT_FLOAT_EQ (editor->getPxPerSec(), 75.2f);

    // 0.2 s is below the one-second minimum, so the span clamps to 1 s (752 px/s) and the slider
    // sits at its top.
    editor->relayout (0.2f, 0.0f);
    EXPECT_FLOAT_EQ (editor->getPxPerSec(), 752.0f);
    EXPECT_FLOAT_EQ ((float) editor->getZoomSlider().getValue(), 1.0f);

    editor->relayout (100000.0f, 0.0f);
    EXPECT_FLOAT_EQ (editor->getPxPerSec(), 752.0f / editor->getMaxVisibleSeconds());
    EXPECT_FLOAT_EQ ((float) editor->getZoomSlider().getValue(), 0.0f);
    EXPECT_EQ (editor->getTimeLine().getWidth(), (int) std::lround (editor->getTimelineLength() * editor->getPxPerSec()) + 65);
}

TEST_F (TapeEditorZoom, InZoomsToOneSecondAroundThePlayHead)
{
    seek (100.0f);
    editor->getInButton().triggerClick();
    flushMessages();
    ASSERT_TRUE (editor->isAnimating());

    // 110 ms is half of the run, so the animation must still be going.
    clockMs += 110.0;
    editor->timerCallback();
    EXPECT_TRUE (editor->isAnimating());

    finishAnimation();
    EXPECT_FLOAT_EQ (editor->getPxPerSec(), 752.0f);
    // 376 is half of 752, so the play head ends centred in the one-second view.
    EXPECT_NEAR (playHeadInView(), 376.0f, 1.0f);
}

TEST_F (TapeEditorZoom, OutAlternatesBetweenTheContentAndTheWholeTape)
{
    const float content = timeline::toVisibleSeconds (300.0f, 752);
    const float whole = timeline::toVisibleSeconds (900.0f, 752);
    // From a 20 s view scrolled to 2000, presses go to the 300 s content span, then the 900 s
    // span, then back, each scrolled to 0.
    editor->relayout (20.0f, 2000.0f);

    for (const float expected : {content, whole, content})
    {
        editor->getOutButton().triggerClick();
        flushMessages();
        finishAnimation();
        EXPECT_NEAR (752.0f / editor->getPxPerSec(), expected, 0.01f);
        EXPECT_EQ (editor->getViewX(), 0);
    }

    // A linear tape shows everything each time.
    processor.setTapeLengthMode (1, false);
    flushMessages();

    for (int press = 0; press < 2; ++press)
    {
        editor->getOutButton().triggerClick();
        flushMessages();
        finishAnimation();
        // On a linear tape every press goes to the maximum span, which is at least the 900 s span.
        EXPECT_NEAR (752.0f / editor->getPxPerSec(), editor->getMaxVisibleSeconds(), 0.01f);
        EXPECT_GE (editor->getMaxVisibleSeconds(), whole - 0.01f);
    }
}

TEST_F (TapeEditorZoom, AnimationMovesTheSpanGeometrically)
{
    editor->relayout (2.0f, 0.0f);
    // From 2 s to 32 s, the halfway span is the geometric mean sqrt(2 × 32) = 8 s, not the linear
    // 17 s.
    editor->startZoomAnimation (32.0f, 0, 0.0f, false);
    clockMs += 110.0; // u = 0.5
    editor->timerCallback();
    EXPECT_NEAR (752.0f / editor->getPxPerSec(), 8.0f, 0.01f);
    finishAnimation();
    EXPECT_NEAR (752.0f / editor->getPxPerSec(), 32.0f, 0.01f);
}

TEST_F (TapeEditorZoom, ZoomByFactorKeepsTheAnchorInPlaceAndEndsTheAnimation)
{
    // The anchor at timeline x 1300 lies at (1300 − 15) / 10 = 128.5 s and 300 px into the view.
    editor->relayout (75.2f, 1000.0f); // 10 px/s
    const int anchor = 1300;
    const float timeAtAnchor = ((float) anchor - 15.0f) / editor->getPxPerSec();
    const int onScreen = anchor - editor->getViewX();

    editor->startZoomAnimation (300.0f, 0, 0.0f, false);
    ASSERT_EQ (editor->getViewX(), 1000);
    editor->zoomByFactor (2.0f, anchor);
    EXPECT_FALSE (editor->isAnimating());
    EXPECT_FLOAT_EQ (editor->getPxPerSec(), 20.0f);
    // At 20 px/s the view must move to 2300; the time under the anchor then lands at 128.5 × 20 +
    // 15 − 2300 = 285 px, within 15 px of 300.
    EXPECT_EQ (2 * anchor - editor->getViewX(), onScreen); // the pane point under the anchor stays put
    EXPECT_NEAR (timeAtAnchor * 20.0f + 15.0f - (float) editor->getViewX(), (float) onScreen, 15.0f);

    editor->zoomByFactor (1000.0f, anchor);
    // An oversized factor clamps at the one-second span.
    EXPECT_FLOAT_EQ (editor->getPxPerSec(), 752.0f);

    // A magnify gesture on the pane zooms the same way.
    editor->getTimeLine().mouseMagnify (eventOn (editor->getTimeLine(), 100.0f, 100.0f), 0.5f);
    EXPECT_FLOAT_EQ (editor->getPxPerSec(), 376.0f);
}

TEST_F (TapeEditorZoom, EdgeAutoScrollRampsWithTheClock)
{
    editor->relayout (75.2f, 500.0f);

    struct Case
    {
        float x;
        int firstStep, fullStep;
    };

    // In the 752 px view, x 722 is 30 px from the right edge and x 742 is 10 px; the nearer point
    // takes larger steps, and after 5.5 s both steps reach full size.
    for (const auto& c : {Case{722.0f, 2, 138}, Case{742.0f, 14, 213}})
    {
        editor->relayout (75.2f, 500.0f);
        editor->resetAutoScroll();
        EXPECT_EQ (editor->autoScrollForDrag (c.x, false), c.firstStep);
        clockMs += 5500.0;
        EXPECT_EQ (editor->autoScrollForDrag (c.x, false), c.fullStep);

        // Leaving the zone restarts the ramp.
        EXPECT_EQ (editor->autoScrollForDrag (300.0f, false), 0);
        EXPECT_EQ (editor->autoScrollForDrag (c.x, false), c.firstStep);
    }

    // Leftwards the view stops at 0.
    editor->relayout (75.2f, 5.0f);
    // The view is only 5 px from 0, so the step is cut to −5, and the next step has nothing left
    // to scroll.
    EXPECT_EQ (editor->autoScrollForDrag (10.0f, false), -5);
    EXPECT_EQ (editor->getViewX(), 0);
    EXPECT_EQ (editor->autoScrollForDrag (10.0f, false), 0);
}

TEST_F (TapeEditorZoom, OnlyAGrowthAllowedRightwardDragLengthensTheTimeline)
{
    editor->relayout (75.2f, 0.0f);
    const float length = editor->getTimelineLength();
    const int end = editor->getTimeLine().getWidth() - editor->getViewWidth();
    editor->getViewport().setViewPosition (end, 0);

    EXPECT_EQ (editor->autoScrollForDrag (742.0f, false), 0);
    EXPECT_FLOAT_EQ (editor->getTimelineLength(), length);

    // At the timeline's end, the drag can scroll only when growth is allowed; then it lengthens
    // the timeline and the view moves the whole 14 px step.
    EXPECT_EQ (editor->autoScrollForDrag (742.0f, true), 14);
    EXPECT_GT (editor->getTimelineLength(), length);
    EXPECT_EQ (editor->getViewX(), end + 14);
}
