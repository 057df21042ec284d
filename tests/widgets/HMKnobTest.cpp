/*
 * Tests HMKnob, a 127-frame filmstrip knob bound to a parameter with undo, by feeding it
 * synthesized mouse events. makeKnob sets 150 pixels per full range, and press and drag keep x at
 * 10 so only vertical travel from y = 100 counts; drag reads the value right after each move. The
 * tests cover detents, fine movement with shift, resets by ctrl-click and double click, frames of
 * a discrete parameter, circular dragging, repaint coalescing under automation from another
 * thread, undo grouping beside a button, and the value bubble on press.
 */
#include "editor/EditorTestSupport.h"

#include "widgets/ContentWrapper.h"
#include "widgets/HMButton.h"
#include "widgets/HMKnob.h"

#include <thread>

using namespace editor_testing;

namespace
{
    struct KnobTest : EditorFixture
    {
        std::unique_ptr<HMKnob> makeKnob (const juce::String& id)
        {
            // With 150 pixels per range, 15 pixels of travel move the value by 0.1.
            auto knob = std::make_unique<HMKnob> (makeFilmstrip (makeImage (60, 60 * 127), 127), &parameter (id), &undo(), &tree());
            knob->pixelsPerRange = 150;
            return knob;
        }

        /** Presses at y = 100 and drags to 100 - up; returns the value there. */
        float drag (HMKnob& knob, float up)
        {
            knob.mouseDrag (mouseAt (knob, {10.0f, 100.0f - up}));
            return knob.getParameter()->getValue();
        }

        void press (HMKnob& knob) { knob.mouseDown (mouseAt (knob, {10.0f, 100.0f})); }
        void release (HMKnob& knob) { knob.mouseUp (mouseAt (knob, {10.0f, 100.0f})); }
    };
} // namespace

TEST_F (KnobTest, DetentHoldsThenPasses)
{
    auto knob = makeKnob ("master_level");
    knob->addDetent (0.5);
    parameter ("master_level").setValueNotifyingHost (0.5f);

    press (*knob);
    EXPECT_FLOAT_EQ (drag (*knob, 7.5f), 0.5f);    // holds for 7.5 px up
    // 9 px less the 7.5 px hold leaves 1.5 px, and 1.5 / 150 is the 0.01 step to 0.51.
    EXPECT_NEAR (drag (*knob, 9.0f), 0.51f, 1e-4); // then moves at once
    EXPECT_FLOAT_EQ (drag (*knob, -7.5f), 0.5f);   // and 7.5 px down
    EXPECT_NEAR (drag (*knob, -9.0f), 0.49f, 1e-4);
    release (*knob);

    // Coming from below, passing the detent takes 15 px of extra travel.
    parameter ("master_level").setValueNotifyingHost (0.4f);
    press (*knob);
    // From 0.4, 15 px reach 0.5; travel up to 30 px is the hold, and 1.5 px beyond it give 0.51.
    EXPECT_NEAR (drag (*knob, 15.0f), 0.5f, 1e-6);
    EXPECT_NEAR (drag (*knob, 30.0f), 0.5f, 1e-6);
    EXPECT_NEAR (drag (*knob, 31.5f), 0.51f, 1e-4);
    release (*knob);
}

TEST_F (KnobTest, TwoDetentsMakeTheSweep180Pixels)
{
    // Each detent adds 15 px of hold to the 150 px range, so from 0 the value reaches 1 after 150
    // + 2 x 15 = 180 px and is still below it at 178.
    auto knob = makeKnob ("master_level");
    knob->addDetent (0.7);
    knob->addDetent (0.3);
    // Detents come back sorted whatever order they were added in.
    EXPECT_EQ (knob->getDetents(), (std::vector<double>{0.3, 0.7}));
    parameter ("master_level").setValueNotifyingHost (0.0f);

    press (*knob);
    EXPECT_LT (drag (*knob, 178.0f), 1.0f);
    EXPECT_FLOAT_EQ (drag (*knob, 180.0f), 1.0f);
    EXPECT_FLOAT_EQ (drag (*knob, 400.0f), 1.0f);
    EXPECT_LT (drag (*knob, 398.0f), 1.0f); // clamped travel: moving back starts at once
    release (*knob);
}

TEST_F (KnobTest, ShiftMovesEightTimesLess)
{
    auto knob = makeKnob ("master_level");
    parameter ("master_level").setValueNotifyingHost (0.2f);

    press (*knob);
    // Both drags start at 0.2 and travel 15 px; the second holds shift through the fixture's
    // modifier override.
    const float coarse = drag (*knob, 15.0f) - 0.2f;
    release (*knob);

    parameter ("master_level").setValueNotifyingHost (0.2f);
    modifiers.set (juce::ModifierKeys::shiftModifier);
    press (*knob);
    const float fine = drag (*knob, 15.0f) - 0.2f;
    release (*knob);

    EXPECT_NEAR (coarse, 0.1f, 1e-5);
    // With shift the same 15 px give 0.1 / 8 = 0.0125.
    EXPECT_NEAR (fine * 8.0f, coarse, 1e-5);
}

TEST_F (KnobTest, CtrlClickAndDoubleClickResetInOneStepEach)
{
    auto& level = parameter ("master_level");
    auto knob = makeKnob ("master_level");
    GestureCounter gestures (level);

    level.setValueNotifyingHost (0.1f);
    undo().clearUndoHistory();
    // With ctrl held the press alone sets the default; press, drag and release make one gesture
    // and one undo step.
    modifiers.set (juce::ModifierKeys::ctrlModifier);
    press (*knob);
    EXPECT_FLOAT_EQ (level.getValue(), level.getDefaultValue());
    EXPECT_FLOAT_EQ (drag (*knob, 50.0f), level.getDefaultValue()); // the drag is ignored
    release (*knob);
    modifiers.set ({});

    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);
    EXPECT_EQ (undo().getUndoDescription(), "Change Master Level");
    EXPECT_TRUE (undo().undo());
    EXPECT_FLOAT_EQ (level.getValue(), 0.1f);
    EXPECT_FALSE (undo().canUndo());

    // A double click resets in its own gesture and undo step, undone back to 0.1 like the
    // ctrl-click.
    knob->mouseDoubleClick (mouseAt (*knob, {10, 10}));
    EXPECT_FLOAT_EQ (level.getValue(), level.getDefaultValue());
    EXPECT_EQ (gestures.begun, 2);
    EXPECT_EQ (gestures.ended, 2);
    EXPECT_TRUE (undo().undo());
    EXPECT_FLOAT_EQ (level.getValue(), 0.1f);
}

TEST_F (KnobTest, DiscreteParameterShowsTheStepBelow)
{
    auto knob = makeKnob ("output_mode_1");
    parameter ("output_mode_1").setValueNotifyingHost (0.74f);
    // Frame 84 is 2/3 of 126, the step below 0.74, not 0.74 x 126, about 93; 1.0 shows the last
    // frame.
    EXPECT_EQ (knob->getCurrentFrame(), 84);

    parameter ("output_mode_1").setValueNotifyingHost (1.0f);
    EXPECT_EQ (knob->getCurrentFrame(), 126);
}

TEST_F (KnobTest, CircularDragCrossesSixOClockSmoothly)
{
    auto knob = makeKnob ("master_level"); // 30 x 30, centre (15, 15)
    auto preferences = Preferences::getInstance();
    const bool before = preferences->isCircularMode();
    preferences->setCircularMode (true);
    parameter ("master_level").setValueNotifyingHost (0.5f);

    // From just left of straight down to just right of it: a small turn.
    knob->mouseDown (mouseAt (*knob, {14.0f, 40.0f}));
    // Both points are 25 px below the centre and 1 px to either side, so each lies atan2(1, 25)
    // from straight down and the turn between them is twice that.
    knob->mouseDrag (mouseAt (*knob, {16.0f, 40.0f}));
    const float v = parameter ("master_level").getValue();
    release (*knob);
    preferences->setCircularMode (before);

    const double turn = 2.0 * std::atan2 (1.0, 25.0); // counter-clockwise through 6 o'clock
    // The small turn lowers the value by its angle over circularRange; crossing six o'clock must
    // not count as nearly a full turn.
    EXPECT_NEAR (v, 0.5 - turn / HMKnob::circularRange, 1e-4);
}

TEST_F (KnobTest, ManyChangesCostOneRepaint)
{
    // Every repaint request of a component reaches its cached image first:
    // this one only counts them.
    struct RepaintCounter : juce::CachedComponentImage
    {
        explicit RepaintCounter (int& c)
            : count (c)
        {
        }
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override
        {
            ++count;
            return false;
        }
        bool invalidate (const juce::Rectangle<int>&) override
        {
            ++count;
            return false;
        }
        void releaseResources() override {}
        int& count;
    };

    auto knob = makeKnob ("master_level");
    knob->setVisible (true);
    int repaints = 0;
    knob->setCachedComponentImage (new RepaintCounter (repaints));
    knob->setTicking (false); // the test plays the ticks itself
    // Only requests made after this point are counted.
    repaints = 0;

    // Joining before the check makes all 100 changes, 0.00 to 0.99, happen before the count is
    // read.
    std::thread automation ([this]
                            {
                                for (int i = 0; i < 100; ++i)
                                    parameter ("master_level").setValueNotifyingHost ((float) i / 100.0f); });
    automation.join();
    EXPECT_EQ (repaints, 0); // no repaint from the callbacks themselves

    auto& ticked = static_cast<WidgetTicker::Client&> (*knob);
    // Two ticks stand in for the ticker; 100 changes yield one repaint, showing the last value's
    // frame, 0.99 x 126 = 124.74, rounded to 125.
    ticked.tick();
    ticked.tick();
    EXPECT_EQ (repaints, 1);
    EXPECT_EQ (knob->getCurrentFrame(), (int) std::lround (0.99 * 126));
    knob->setCachedComponentImage (nullptr);
}

TEST_F (KnobTest, KnobThenQuickButtonMakeTwoUndoSteps)
{
    auto& level = parameter ("master_level");
    auto& delayOn = parameter ("delay_on");
    level.setValueNotifyingHost (0.2f);
    delayOn.setValueNotifyingHost (0.0f);
    // Lets the tree's timer file the starting values before the history is cleared, so neither
    // undo step holds them.
    testing_support::runMessageLoop (20);
    undo().clearUndoHistory();

    auto knob = makeKnob ("master_level");
    press (*knob);
    // 30 px up from 0.2 give 0.4, since 30 / 150 = 0.2.
    drag (*knob, 30.0f);
    release (*knob);

    // Well within the tree's 20 to 500 ms filing delay.
    HMButton button (makeFilmstrip (makeImage (40, 60), 3), &delayOn, &undo(), &tree());
    button.mouseDown (mouseAt (button, {5, 5}));
    button.mouseUp (mouseAt (button, {5, 5}));
    EXPECT_FLOAT_EQ (delayOn.getValue(), 1.0f);

    testing_support::runMessageLoop (600); // let the tree's timer run: it must find nothing left

    // Two steps in order: the button's on top, then the knob's drag from 0.2 to 0.4 below it.
    EXPECT_EQ (undo().getUndoDescription(), "Change Delay On");
    ASSERT_TRUE (undo().undo());
    EXPECT_FLOAT_EQ (delayOn.getValue(), 0.0f);
    EXPECT_NEAR (level.getValue(), 0.4f, 1e-5);

    EXPECT_EQ (undo().getUndoDescription(), "Change Master Level");
    ASSERT_TRUE (undo().undo());
    EXPECT_NEAR (level.getValue(), 0.2f, 1e-5);
    EXPECT_FALSE (undo().canUndo());
}

TEST_F (KnobTest, ValueBubbleOnPressFollowsThePreference)
{
    auto preferences = Preferences::getInstance();
    const bool before = preferences->areTooltipsEnabled();

    ContentWrapper wrapper;
    wrapper.setBounds (0, 0, 400, 300);
    auto knob = makeKnob ("master_level");
    knob->showsPopupOnPress = true;
    wrapper.addAndMakeVisible (*knob);
    knob->setTopLeftPosition (200, 100);
    knob->setTicking (false); // its tick would take the bubble away from a synthesized press

    // With tooltips off a press shows no bubble, even after the loop has run.
    preferences->setTooltipsEnabled (false);
    press (*knob);
    release (*knob);
    testing_support::runMessageLoop (50);
    EXPECT_EQ (knob->getTooltipComponent(), nullptr);

    preferences->setTooltipsEnabled (true);
    press (*knob);
    // The bubble appears asynchronously, so the loop runs until it exists; it must be the
    // wrapper's child and show the knob's value text.
    ASSERT_TRUE (pumpUntil ([&]
                            { return knob->getTooltipComponent() != nullptr; }));
    EXPECT_EQ (knob->getTooltipComponent()->getParentComponent(), &wrapper);
    EXPECT_EQ (knob->getTooltipComponent()->getText(), knob->getValueText());
    EXPECT_TRUE (knob->getValueText().startsWith ("Master Level: "));
    release (*knob);

    preferences->setTooltipsEnabled (before);
}
