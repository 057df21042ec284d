/*
 * Tests HMButton, a filmstrip-drawn switch, both bound to delay_on with undo and unbound. A table
 * drives each press through mouseDown and a mouseUp far outside the button, checking the value,
 * shown frame, host gestures, listener calls and the undo step left behind. Further tests cover
 * presses on a disabled button, latching and momentary buttons without a parameter, and that no
 * bubble appears while tooltips are off. Each strip is 40 pixels wide with 20 rows per frame.
 */
#include "editor/EditorTestSupport.h"

#include "widgets/ContentWrapper.h"
#include "widgets/HMButton.h"

using namespace editor_testing;

namespace
{
    struct ButtonCase
    {
        const char* name;
        int frames;
        bool momentary;
        bool startOn;
        float valueWhilePressed;
        int frameWhilePressed;
        float valueAfterRelease;
        int frameAfterRelease;
        bool undoStep; // one step "Change Delay On" that restores the start
    };

    struct ListenerLog : HMButton::Listener
    {
        void buttonClicked (HMButton*) override { ++clicked; }
        void buttonReleased (HMButton*) override { ++released; }
        int clicked = 0, released = 0;
    };

    struct ButtonTest : EditorFixture
    {
        Filmstrip strip (int frames) { return makeFilmstrip (makeImage (40, 20 * frames), frames); }
    };
} // namespace

TEST_F (ButtonTest, BoundButtonTable)
{
    // Every row shows frame 1 while held. Turning on happens at the press; on strips of three or
    // more frames, turning off waits for the release and the released frame is 2 for on and 0 for
    // off, while a two-frame strip turns off at the press. The momentary row sets 1 only while
    // held and leaves no undo step, the value ending where it began.
    const ButtonCase cases[] = {
        {"2 frames off", 2, false, false, 1.0f, 1, 1.0f, 1, true},
        {"2 frames on", 2, false, true, 0.0f, 1, 0.0f, 0, true},
        {"3 frames off", 3, false, false, 1.0f, 1, 1.0f, 2, true},
        {"3 frames on", 3, false, true, 1.0f, 1, 0.0f, 0, true},
        {"4 frames on", 4, false, true, 1.0f, 1, 0.0f, 0, true},
        {"momentary off", 3, true, false, 1.0f, 1, 0.0f, 0, false},
    };

    auto& delayOn = parameter ("delay_on");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each row starts from its own value with an empty history, so the undo checks see only
        // this press.
        delayOn.setValueNotifyingHost (c.startOn ? 1.0f : 0.0f);
        undo().clearUndoHistory();

        GestureCounter gestures (delayOn);
        ListenerLog log;
        HMButton button (strip (c.frames), &delayOn, &undo(), &tree());
        button.momentary = c.momentary;
        button.addListener (&log);

        button.mouseDown (mouseAt (button, {5, 5}));
        EXPECT_FLOAT_EQ (delayOn.getValue(), c.valueWhilePressed);
        EXPECT_EQ (button.getCurrentFrame(), c.frameWhilePressed);
        EXPECT_TRUE (gestures.isOpen());

        // Dragged off and released elsewhere: still a release.
        button.mouseUp (mouseAt (button, {500, 500}));
        EXPECT_FLOAT_EQ (delayOn.getValue(), c.valueAfterRelease);
        EXPECT_EQ (button.getCurrentFrame(), c.frameAfterRelease);
        EXPECT_EQ (gestures.begun, 1);
        EXPECT_EQ (gestures.ended, 1);
        EXPECT_EQ (log.clicked, 1);
        EXPECT_EQ (log.released, 1);

        // Undo names are read at once, not after the tree's timer.
        if (c.undoStep)
        {
            EXPECT_EQ (undo().getUndoDescription(), "Change Delay On");
            EXPECT_TRUE (undo().undo());
            // Undo restores the row's start value and nothing is left to undo, so the whole press
            // was one step.
            EXPECT_FLOAT_EQ (delayOn.getValue(), c.startOn ? 1.0f : 0.0f);
            EXPECT_FALSE (undo().canUndo());
        }
        else
        {
            EXPECT_FALSE (undo().canUndo());
        }
    }
}

TEST_F (ButtonTest, DisabledAndCancelledPresses)
{
    auto& delayOn = parameter ("delay_on");
    delayOn.setValueNotifyingHost (0.0f);
    GestureCounter gestures (delayOn);
    HMButton button (strip (3), &delayOn, &undo(), &tree());

    // A press on a disabled button neither presses it nor opens a gesture.
    button.setEnabled (false);
    button.mouseDown (mouseAt (button, {5, 5}));
    EXPECT_FALSE (button.isPressed());
    EXPECT_EQ (gestures.begun, 0);

    button.setEnabled (true);
    button.mouseDown (mouseAt (button, {5, 5}));
    EXPECT_TRUE (gestures.isOpen());
    button.setEnabled (false); // held while disabled: the gesture ends
    EXPECT_FALSE (gestures.isOpen());
    EXPECT_FALSE (button.isPressed());

    button.mouseUp (mouseAt (button, {5, 5})); // the later release is ignored
    EXPECT_EQ (gestures.ended, 1);
    // The value set at the press, 0 to 1, stays; only the release is dropped.
    EXPECT_FLOAT_EQ (delayOn.getValue(), 1.0f);
}

TEST_F (ButtonTest, UnboundButtons)
{
    ListenerLog log;
    // Without a parameter the button keeps its own state: one click turns a two-frame latching
    // button on.
    HMButton latching (strip (2), nullptr, nullptr);
    latching.addListener (&log);
    latching.mouseDown (mouseAt (latching, {1, 1}));
    latching.mouseUp (mouseAt (latching, {1, 1}));
    EXPECT_TRUE (latching.isOn());
    EXPECT_EQ (log.clicked, 1);

    // A momentary button shows frame 1 only while held and is off again after release.
    HMButton momentary (strip (3), nullptr, nullptr);
    momentary.momentary = true;
    momentary.mouseDown (mouseAt (momentary, {1, 1}));
    EXPECT_EQ (momentary.getCurrentFrame(), 1);
    momentary.mouseUp (mouseAt (momentary, {1, 1}));
    EXPECT_EQ (momentary.getCurrentFrame(), 0);
    EXPECT_FALSE (momentary.isOn());
}

TEST_F (ButtonTest, NoBubbleWhileTooltipsAreOff)
{
    auto preferences = Preferences::getInstance();
    const bool before = preferences->areTooltipsEnabled();
    preferences->setTooltipsEnabled (false);

    ContentWrapper wrapper;
    wrapper.setBounds (0, 0, 300, 200);
    HMButton button (strip (3), &parameter ("delay_on"), &undo(), &tree());
    // Both kinds of bubble are requested, so the null result shows the preference alone suppressed
    // them.
    button.showsTooltipOnHover = true;
    button.showsPopupOnPress = true;
    wrapper.addAndMakeVisible (button);

    button.mouseMove (mouseAt (button, {5, 5}));
    button.mouseDown (mouseAt (button, {5, 5}));
    button.mouseUp (mouseAt (button, {5, 5}));
    // Runs the message loop so a deferred bubble would have appeared before the check.
    testing_support::runMessageLoop (50);
    EXPECT_EQ (button.getTooltipComponent(), nullptr);

    preferences->setTooltipsEnabled (before);
}
