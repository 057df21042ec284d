/*
 * Exercises the timeline's markers and ruler by feeding mouse events straight to the locator
 * widgets, the end marker, the play head strip and the ruler, then checking parameter values, undo
 * steps, host gestures and tick layout. Each test starts from a 10 s WAV clip at 2-12 s on track
 * 1, a 300 s loop and 10 px/s, so a time t sits at lane x t * 10 + 15. The transport only acts on
 * a seek or play request once render() runs an audio block, so tests alternate rendering and timer
 * callbacks. TearDown turns snapping back on because some cases switch it off.
 */
#include "TapeEditorTestSupport.h"

#include "core/Preferences.h"
#include "views/TimeRuler.h"

using namespace tape_editor_testing;

namespace
{
    /** A WAV clip from 2 to 12 s on track 1, at 10 px/s. */
    struct TimelineMarkers : TapeEditorFixture
    {
        // A temporary file turned into a directory in SetUp to hold the clip's WAV, and deleted
        // with its contents in TearDown.
        juce::TemporaryFile folder;

        void SetUp() override
        {
            TapeEditorFixture::SetUp();
            folder.getFile().createDirectory();
            loopOf (300.0f);
            loadClip (1, folder.getFile(), 2.0f, 12.0f);
            loopOf (300.0f);
            openEditor();
            // At 10 px/s, one second is 10 px: the scale behind every x and drag distance below.
            zoomTo (10.0f);
        }

        void TearDown() override
        {
            TapeEditorFixture::TearDown();
            // The snap preference is shared state, and the snap test turns it off, so later tests
            // would otherwise run unsnapped.
            getSharedPreferences()->setSnapEnabled (true);
            folder.getFile().deleteRecursively();
        }

        TimeLinePane& pane() { return editor->getTimeLine(); }

        /** Press at pane x, drag to each x in turn, release at the last. */
        template <typename Widget>
        void drag (Widget& widget, float y, float from, std::initializer_list<float> path)
        {
            // Every event keeps the same y. With an empty path the release lands at the press
            // point.
            widget.mouseDown (eventOn (widget, from, y));
            float x = from;

            for (const float to : path)
            {
                x = to;
                widget.mouseDrag (eventOn (widget, x, y));
            }

            widget.mouseUp (eventOn (widget, x, y));
        }
    };
} // namespace

TEST_F (TimelineMarkers, LocatorDragIsOneNamedUndoStepAndOneGesture)
{
    set ("locator_pos_1", 20.0f);
    processor.getUndoManager().clearUndoHistory();
    auto& locator = pane().getLocatorWidget (0);
    GestureCounter gestures (parameter ("locator_pos_1"));
    // Locator 1 at 20 s: 20 * 10 + 15 = 215.
    const float x = 20.0f * 10.0f + 15.0f;

    // Guards that the press lands on the locator's grab area, so a failure below is about the drag
    // and not a missed press.
    ASSERT_TRUE (locator.hitTest ((int) x, 15 + 5));
    // The intermediate point at +40 px shows that a multi-step drag still opens and closes one
    // gesture. The release at +100 px is 10 s later, so 20 s becomes 30 s.
    drag (locator, 20.0f, x, {x + 40.0f, x + 100.0f});

    EXPECT_NEAR (valueOf ("locator_pos_1"), 30.0f, 1.0e-3f);
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);
    EXPECT_EQ (undo().getUndoDescription(), "Change Locator 1 Position");
    EXPECT_FALSE (editor->getTimeDisplay().isVisible());

    ASSERT_TRUE (undo().undo());
    EXPECT_NEAR (valueOf ("locator_pos_1"), 20.0f, 1.0e-3f);
    // No second step to undo, so the whole drag was recorded as one undo step.
    EXPECT_FALSE (undo().canUndo());

    // Limited to the tape: 0 .. 900 s.
    drag (locator, 20.0f, x, {x - 1000.0f});
    // 1000 px left of 20 s would be -80 s; the value is clamped to 0.
    EXPECT_FLOAT_EQ (valueOf ("locator_pos_1"), 0.0f);
    // Pressing at x 15 (0 s) and moving 10000 px (1000 s) is clamped at the 900 s upper limit.
    drag (locator, 20.0f, 15.0f, {15.0f + 10000.0f});
    EXPECT_FLOAT_EQ (valueOf ("locator_pos_1"), 900.0f);
}

TEST_F (TimelineMarkers, DropsSnapToClipEdgesUnlessCtrlOrPreferenceSaySo)
{
    struct Case
    {
        bool snapPreference;
        bool ctrl;
        float expected;
    };

    // Snapping on without ctrl pulls 12.9 s onto the clip's end at 12 s. Ctrl, or the preference
    // off, leaves the unsnapped 12.9 s.
    const Case cases[]{{true, false, 12.0f}, {true, true, 12.9f}, {false, false, 12.9f}};

    for (const auto& c : cases)
    {
        set ("locator_pos_2", 20.0f);
        getSharedPreferences()->setSnapEnabled (c.snapPreference);
        modifiers.set (c.ctrl ? juce::ModifierKeys::ctrlModifier : juce::ModifierKeys());
        auto& locator = pane().getLocatorWidget (1);
        drag (locator, 12.0f, 215.0f, {215.0f - 71.0f}); // 20 s - 7.1 s = 12.9 s
        EXPECT_NEAR (valueOf ("locator_pos_2"), c.expected, 1.0e-3f) << c.snapPreference << c.ctrl;
        // Cleared so the next case, and later tests, start with no held modifier.
        modifiers.set ({});
    }
}

TEST_F (TimelineMarkers, EndMarkerSetsALoopInOneStepThatUndoesToLinear)
{
    processor.setTapeLengthMode (1, false);
    set ("tape_length", 50.0f);
    processor.getUndoManager().clearUndoHistory();
    // Delivers pending messages so the end marker stands at 50 s before it is hit-tested.
    flushMessages();

    auto& marker = pane().getEndMarker();
    // 50 s is at x 515. The press is 3 px left of it, and the release at x + 97 lies 100 px (10 s)
    // further on, so the length becomes 60 s.
    const float x = 50.0f * 10.0f + 15.0f;
    ASSERT_TRUE (marker.hitTest ((int) x - 3, 16));

    GestureCounter gestures (parameter ("tape_length"));
    drag (marker, 16.0f, x - 3.0f, {x + 97.0f});

    EXPECT_NEAR (valueOf ("tape_length"), 60.0f, 1.0e-2f);
    EXPECT_FALSE (processor.isLinearTapeMode());
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);
    EXPECT_EQ (undo().getUndoDescription(), "Change Tape Length");

    // A single undo restores both the linear mode and the 50 s length, so the mode switch and the
    // length change form one step.
    ASSERT_TRUE (undo().undo());
    EXPECT_TRUE (processor.isLinearTapeMode());
    EXPECT_NEAR (valueOf ("tape_length"), 50.0f, 1.0e-2f);

    // Never below 0.1 s.
    processor.setTapeLengthMode (0, false);
    // 2000 px is 200 s left of 50 s, far below zero; the length stops at 0.1 s.
    drag (marker, 16.0f, x - 3.0f, {x - 2000.0f});
    EXPECT_NEAR (valueOf ("tape_length"), 0.1f, 1.0e-4f);
}

TEST_F (TimelineMarkers, StripClickSeeksAtMouseUpAndTheHeadWaitsForTheTape)
{
    auto& strip = pane().getPlayHeadStrip();
    auto& head = pane().getPlayHead();
    const float x = 50.0f * 10.0f + 15.0f;

    // The press only shows the time display at 50 s; the transport stays at 0 until the release.
    strip.mouseDown (eventOn (strip, x, 5.0f));
    EXPECT_TRUE (editor->getTimeDisplay().isVisible());
    EXPECT_FLOAT_EQ (editor->getTimeDisplay().getTime(), 50.0f);
    EXPECT_FLOAT_EQ (processor.getTransport().getPosition(), 0.0f);
    strip.mouseUp (eventOn (strip, x, 5.0f));

    // The seek waits for the audio thread; the head shows 50 s meanwhile.
    head.timerCallback();
    EXPECT_FLOAT_EQ (head.getX(), x);
    // The audio block is where the requested seek is applied to the transport.
    render();
    EXPECT_NEAR (processor.getTransport().getPosition(), 50.0f, 0.01f);
    head.timerCallback();
    EXPECT_NEAR (head.getX(), x, 0.5f);

    // The handle can be grabbed while the tape stands, not while it moves.
    EXPECT_TRUE (head.hitTest ((int) x, 26));
    processor.getTransport().requestPlay (true);

    // Playback starts inside an audio block, so blocks are rendered until the tape moves, giving
    // up after 100.
    for (int i = 0; i < 100 && !processor.getTransport().isTapeMoving(); ++i)
        render();

    ASSERT_TRUE (processor.getTransport().isTapeMoving());
    // The hit test uses the head's x for the transport's current position, since the head has
    // moved on from 50 s.
    EXPECT_FALSE (head.hitTest ((int) std::lround (editor->getTimeLine().getPlayHead().timeToX (processor.getTransport().getPosition())), 26));
}

TEST_F (TimelineMarkers, MarkerHiddenMidDragEndsItsGesture)
{
    auto& locator = pane().getLocatorWidget (2);
    GestureCounter gestures (parameter ("locator_pos_3"));
    const float x = locator.getPositionSeconds() * 10.0f + 15.0f;

    locator.mouseDown (eventOn (locator, x, 5.0f));
    locator.mouseDrag (eventOn (locator, x + 30.0f, 5.0f));
    // Mid-drag, so the locator's host gesture is still open when the patch starts loading.
    EXPECT_TRUE (gestures.isOpen());

    editor->patchAboutToLoad();
    // Hiding a marker mid-drag must close its gesture; otherwise the begin would stay unmatched.
    EXPECT_FALSE (gestures.isOpen());
    EXPECT_FALSE (editor->getTimeDisplay().isVisible());

    // Patch loading hides the markers, never the lanes.
    EXPECT_FALSE (locator.isVisible());
    EXPECT_FALSE (pane().getPlayHead().isVisible());
    EXPECT_FALSE (pane().getEndMarker().isVisible());

    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (pane().getLane (i).isVisible());

    // Only the locator and end marker are checked as shown again after the patch.
    editor->patchChanged();
    EXPECT_TRUE (locator.isVisible());
    EXPECT_TRUE (pane().getEndMarker().isVisible());
}

TEST_F (TimelineMarkers, RulerLabelsStayClearOfTheLocatorFlagsWhereverTheyStand)
{
    auto& ruler = pane().getRuler();
    // getFlagBounds is a callable member; an empty one would throw when called below.
    ASSERT_TRUE (static_cast<bool> (ruler.getFlagBounds));
    const auto font = TimeRuler::getLabelFont();

    struct Case
    {
        float l1, l2, l3;                 // seconds; at 10 px/s a label every 10 s
        juce::String firstLabelMovedPast; // the flag the "0:00.00" label must clear, if any
    };

    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, "L2"},  // all three at the start
        {20.0f, 0.0f, 0.0f, "L2"}, // L2 and L3 on "0:00.00"
        {0.0f, 1.0f, 2.5f, "L3"},  // a flag over the label's end pushes it past the next
        {10.0f, 10.0f, 10.0f, ""}, // L1 sits below the labels; L2 and L3 push "0:10.00"
        {0.0f, 30.0f, 29.8f, ""},
        {900.0f, 900.0f, 900.0f, ""}, // beyond the view
    };

    for (const auto& c : cases)
    {
        set ("locator_pos_1", c.l1);
        set ("locator_pos_2", c.l2);
        set ("locator_pos_3", c.l3);
        testing_support::runMessageLoop (40); // the markers take their positions

        const auto flags = ruler.getFlagBounds();
        ASSERT_EQ (flags.size(), 3u);
        // Ticks for the first 600 px at 10 px/s, which is 60 s with a label every 10 s. Their
        // labels are then pushed clear of the three flags within that span.
        auto ticks = TimeRuler::layoutTicks (10.0f, pane().getWidth(), 0, 600);
        TimeRuler::moveLabelsClearOf (ticks, flags, {0, 600});

        int labels = 0;

        for (const auto& tick : ticks)
        {
            if (tick.label.isEmpty())
                continue;

            ++labels;
            // The label's box is taken from where the label now starts, with the font's width of
            // the text.
            const juce::Rectangle<int> text (tick.labelX, 0, font.getStringWidth (tick.label), TimeRuler::labelHeight);

            for (const auto& flag : flags)
                EXPECT_FALSE (text.intersects (flag)) << tick.label << " under " << flag.toString() << " (L1 " << c.l1 << ", L2 " << c.l2 << ", L3 " << c.l3 << ")";

            // Never further than past the flags it met.
            EXPECT_LE (tick.labelX, juce::roundToInt (tick.x) + 2 + 2 * 22) << tick.label;
        }

        // 600 px covers 0:00 to 0:50, so at least five labels must survive the moving.
        EXPECT_GE (labels, 5);

        if (c.firstLabelMovedPast.isNotEmpty())
        {
            // The case names the flag, L2 or L3, mapped to locator widget 1 or 2.
            const auto& widget = pane().getLocatorWidget (c.firstLabelMovedPast == "L2" ? 1 : 2);
            ASSERT_EQ (ticks.front().label, "0:00.00");
            EXPECT_GT (ticks.front().labelX, widget.getFlagBounds().getRight());
        }
    }
}

TEST_F (TimelineMarkers, EveryRulerLabelIsWholeAtTheTapeEndAtEveryZoomStep)
{
    auto& ruler = pane().getRuler();
    int viewsChecked = 0, labelsBeforeTheirTick = 0;

    // Tapes whose end falls on, just before and just after a label's time, with
    // a locator flag near the end as well; the clip ends at 12 s.
    for (const float tape : {12.3f, 19.9f, 30.0f, 37.9f, 57.0f, 300.0f, 899.5f})
    {
        loopOf (tape);
        set ("locator_pos_2", tape - 0.1f);
        flushMessages();
        // Recomputes the timeline length for the new tape and locator before the zoom sweep.
        editor->updateTimelineLength (0.0f);

        for (int step = 0; step <= 100; ++step)
        {
            // Slider values 0 to 1 in 101 steps, sent synchronously so the new zoom is applied
            // before the checks.
            editor->getZoomSlider().setValue (step / 100.0, juce::sendNotificationSync);

            for (const bool atTheEnd : {false, true})
            {
                // A position past the content is clamped by the viewport, which shows the
                // timeline's end.
                editor->getViewport().setViewPosition (atTheEnd ? pane().getWidth() : 0, 0);
                testing_support::runMessageLoop (0);

                const int vx = editor->getViewX(), vw = editor->getViewport().getViewWidth();
                // Labels must end before both the ruler's end and the view's right edge, whichever
                // comes first.
                const int right = std::min (ruler.getWidth(), vx + vw);
                const auto context = "tape " + juce::String (tape) + " s, zoom step " + juce::String (step) + (atTheEnd ? " at the end, " : " at the start, ") + juce::String (editor->getPxPerSec()) + " px/s";
                ASSERT_EQ (ruler.getWidth(), pane().getWidth());

                // What is drawn: every label whole inside the ruler and the view, the last one included.
                const TimeRuler::Tick* last = nullptr;

                for (const auto& tick : ruler.getShownTicks())
                {
                    if (tick.label.isEmpty())
                        continue;

                    last = &tick;
                    EXPECT_GE (tick.labelX, vx) << tick.label << ", " << context;
                    EXPECT_LE (tick.labelX + TimeRuler::getLabelWidth (tick.label), right) << tick.label << ", " << context;
                }

                ASSERT_NE (last, nullptr) << context;

                // Away from the flags, a tick with room for its label right of it keeps it there; one
                // without may carry it on its left, ending before the tick.
                for (const auto& tick : TimeRuler::layoutTicks (editor->getPxPerSec(), ruler.getWidth(), vx, vw))
                {
                    // Only major ticks whose line is drawn are checked.
                    if (!tick.major || !tick.lineDrawn)
                        continue;

                    // A tick with no label is measured with "0:00.00".
                    const int width = TimeRuler::getLabelWidth (tick.label.isNotEmpty() ? tick.label : "0:00.00");

                    // The preferred label position is 2 px right of the tick.
                    const int besideTick = (int) std::lround (tick.x + 2.0f);

                    if (besideTick + width <= right)
                    {
                        EXPECT_TRUE (tick.label.isNotEmpty()) << "tick at " << tick.x << ", " << context;
                        EXPECT_EQ (tick.labelX, besideTick) << context;
                    }
                    else if (tick.label.isNotEmpty())
                    {
                        // A label with no room on the right must end at least 1 px before its
                        // tick.
                        EXPECT_LE (tick.labelX + width, tick.x - 1.0f) << context;
                        ++labelsBeforeTheirTick;
                    }
                }

                ++viewsChecked;
            }
        }
    }

    // 7 tapes × 101 zoom steps × 2 view positions = 1414 views.
    EXPECT_EQ (viewsChecked, 7 * 101 * 2);
    EXPECT_GT (labelsBeforeTheirTick, 0); // some views end just after a tick
}

TEST_F (TimelineMarkers, AScrolledViewShowsTheTimeOfTheTickJustLeftOfItWholeAtItsLeftEdge)
{
    auto& ruler = pane().getRuler();

    for (const auto* id : {"locator_pos_1", "locator_pos_2", "locator_pos_3"})
        set (id, 250.0f); // their flags far to the right
    testing_support::runMessageLoop (40);

    // At 10 px/s a label every 10 s: the 0:10 tick at 115 lies just left of a view from 130.
    editor->getViewport().setViewPosition (130, 0);
    testing_support::runMessageLoop (0);
    // Confirms the viewport did not clamp the 130 px position.
    ASSERT_EQ (editor->getViewX(), 130);

    const TimeRuler::Tick* first = nullptr;
    const auto shown = ruler.getShownTicks();

    for (const auto& tick : shown)
    {
        if (tick.label.isNotEmpty())
        {
            first = &tick;
            break;
        }
    }

    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->label, "0:10.00");
    // 10 s * 10 + 15 = 115, left of the view's 130 px edge, so the tick's line is not drawn and
    // its label is pinned to the view's edge.
    EXPECT_FLOAT_EQ (first->x, 115.0f);
    EXPECT_FALSE (first->lineDrawn);
    EXPECT_EQ (first->labelX, 130);

    // Drawn there: ink in the label's band from the view's edge, none left of it.
    const auto width = TimeRuler::getLabelWidth (first->label);
    // The snapshot starts at ruler x 100, so image x 30 is the view's left edge at 130.
    const auto image = ruler.createComponentSnapshot ({100, 0, 30 + width, TimeRuler::labelHeight}, false, 1.0f);
    int inkInView = 0, inkLeftOfView = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                ++(x >= 30 ? inkInView : inkLeftOfView);

    EXPECT_GT (inkInView, 20);
    EXPECT_EQ (inkLeftOfView, 0);
}

TEST_F (TimelineMarkers, TheHeadRepaintsOnlyWhenWhatItShowsChanges)
{
    auto& head = pane().getPlayHead();
    // The first callback moves the head into place and may repaint. Only the count after it is
    // taken as the baseline.
    head.timerCallback(); // the first tick places it
    const int placed = head.getRepaintCount();

    for (int i = 0; i < 30; ++i)
        head.timerCallback();

    EXPECT_EQ (head.getRepaintCount(), placed) << "a standing tape asks for no repaint";

    processor.getTransport().requestPlay (true);

    for (int i = 0; i < 100 && !processor.getTransport().isTapeMoving(); ++i)
        render();

    ASSERT_TRUE (processor.getTransport().isTapeMoving());
    int moved = 0;

    for (int i = 0; i < 10; ++i)
    {
        const float before = head.getX();
        render();
        const int repaints = head.getRepaintCount();
        head.timerCallback();
        moved += head.getX() != before ? 1 : 0;
        // Each timer tick must repaint exactly once when the head moved, or on the first pass
        // after playback started, and not at all otherwise.
        EXPECT_EQ (head.getRepaintCount() - repaints, head.getX() != before || i == 0 ? 1 : 0);
    }

    EXPECT_GT (moved, 0);
}
