#include "TapeEditorTestSupport.h"

using namespace tape_editor_testing;

namespace
{
    struct TimelineGestures : TapeEditorFixture
    {
        void SetUp() override
        {
            TapeEditorFixture::SetUp();
            loopOf (300.0f);
            openEditor();
            zoomTo (10.0f);
            editor->getViewport().setViewPosition (500, 0);
        }

        /** A pointer event on the pane at a local position and time. */
        juce::MouseEvent at (float x, float y, juce::int64 ms)
        {
            auto& pane = editor->getTimeLine();
            const juce::Time time (ms);
            return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {x, y}, juce::ModifierKeys::leftButtonModifier,
                                     1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &pane, &pane, time, {x, y}, time, 1, false);
        }

        juce::Point<float> screen (float x, float y) { return editor->getTimeLine().localPointToGlobal (juce::Point<float> (x, y)); }
    };
} // namespace

TEST_F (TimelineGestures, VerticalDragZoomsAroundThePressAndHorizontalDragScrolls)
{
    auto& pane = editor->getTimeLine();

    // Down by 10 px in 10 ms: factor 1.5 around the pressed time.
    pane.mouseDown (at (815.0f, 100.0f, 1000));
    pane.mouseDrag (at (815.0f, 110.0f, 1010));
    pane.mouseUp (at (815.0f, 110.0f, 1010));
    EXPECT_FLOAT_EQ (editor->getPxPerSec(), 15.0f);
    EXPECT_EQ (editor->getViewX(), 500 + 400); // 80 s stays 300 px into the view

    // Sideways: the content follows the pointer.
    const int viewX = editor->getViewX();
    pane.mouseDown (at (1000.0f, 100.0f, 2000));
    pane.mouseDrag (at (1030.0f, 101.0f, 2010));
    pane.mouseDrag (at (1030.0f, 101.0f, 2010)); // no time passed: ignored
    pane.mouseUp (at (1030.0f, 101.0f, 2010));
    EXPECT_EQ (editor->getViewX(), viewX - 30);
    EXPECT_FLOAT_EQ (editor->getPxPerSec(), 15.0f);
}

TEST_F (TimelineGestures, TwoFingersPinchToZoomOrMoveTogetherToPan)
{
    auto& pane = editor->getTimeLine();

    pane.touchDown (0, screen (600.0f, 100.0f), 0);
    pane.touchDown (1, screen (700.0f, 100.0f), 0);
    EXPECT_TRUE (pane.isGestureActive());
    EXPECT_FALSE (pane.isSinglePointerDragAllowed());

    pane.touchDrag (0, screen (595.0f, 100.0f), 10); // 5 px apart: undecided
    pane.touchDrag (1, screen (705.0f, 100.0f), 20); // 10 px apart, centre still: pinch
    EXPECT_FLOAT_EQ (editor->getPxPerSec(), 10.0f);
    pane.touchDrag (1, screen (760.0f, 100.0f), 30); // 110 -> 165 px: zoom by 1.5
    EXPECT_FLOAT_EQ (editor->getPxPerSec(), 15.0f);

    // After a pinch the last finger alone does nothing.
    pane.touchUp (1, 40);
    const int viewX = editor->getViewX();
    pane.touchDrag (0, screen (640.0f, 100.0f), 50);
    EXPECT_EQ (editor->getViewX(), viewX);
    pane.touchUp (0, 60);
    EXPECT_FALSE (pane.isGestureActive());

    // Both fingers sideways by 15 px: a pan.
    pane.touchDown (0, screen (600.0f, 100.0f), 100);
    pane.touchDown (1, screen (700.0f, 100.0f), 100);
    pane.touchDrag (0, screen (615.0f, 100.0f), 110);
    pane.touchDrag (1, screen (715.0f, 100.0f), 120);
    EXPECT_EQ (editor->getViewX(), viewX - 15);

    // The other finger's moves count only once the panning one rests for 50 ms.
    pane.touchDrag (0, screen (625.0f, 100.0f), 130);
    EXPECT_EQ (editor->getViewX(), viewX - 15);
    pane.touchDrag (0, screen (635.0f, 100.0f), 171);
    EXPECT_EQ (editor->getViewX(), viewX - 25);
    pane.touchUp (0, 180);
    pane.touchUp (1, 180);
}
