/*
 * Tests the level fader's mouse handling: holding versus jumping on a press, detents and fine
 * Shift drags, a refused interaction controller, ending a gesture on hide, disable or destroy,
 * Ctrl-click and double-click resets, and modifier changes reported by the timer. The fixture
 * wraps one shared cap image in a ParameterHMFader or a TrackLevelFader. Each test drives the
 * inner HMFader with synthetic mouse events, then checks the parameter value, gesture counts, undo
 * history and the handler's event log. The parameter is set before the fader is built, so the cap
 * starts at that value.
 */
#include "EditorTestSupport.h"

#include "editor/TrackLevelFader.h"

using namespace editor_testing;

namespace
{
    // Records each callback as "grab N", "release N" or "modifiers N" in call order, so a test can
    // check the whole sequence with one StringArray comparison.
    struct HandlerLog : TrackLevelFaderHandler
    {
        void trackFaderDragStarted (int track) override { events.add ("grab " + juce::String (track)); }
        void trackFaderDragEnded (int track) override { events.add ("release " + juce::String (track)); }
        void trackFaderModifiersChanged (int track) override { events.add ("modifiers " + juce::String (track)); }
        juce::StringArray events;
    };

    struct FaderTest : EditorFixture
    {
        // A 20 x 33 cap (drawn size) grabbing from 1 px below its top for 33 px.
        FaderCap cap{makeImage (40, 66), 1, 33};

        std::unique_ptr<ParameterHMFader> makeFader (const juce::String& id)
        {
            // The 100 is the pixel range that values map onto: 100 plus the 33 px cap gives the
            // 133 px height checked below, and one pixel of drag is 0.01.
            return std::make_unique<ParameterHMFader> (cap, &parameter (id), 100, &undo(), &tree());
        }

        // A press here falls inside the grab zone, so it holds the value instead of jumping.
        static float capCentreY (HMFader& f) { return f.getCapBounds().getCentreY(); }
    };
} // namespace

TEST_F (FaderTest, GrabZoneHoldsAndAClickAboveJumps)
{
    auto& level = parameter ("master_level");
    level.setValueNotifyingHost (0.5f);
    auto fader = makeFader ("master_level");
    auto& f = fader->getFader();
    ASSERT_EQ (f.getHeight(), 133);
    // At 0.5 the cap top sits at (1 - 0.5) * 100 = 50.
    EXPECT_EQ (f.getCapBounds(), juce::Rectangle<float> (0, 50, 20, 33));

    f.mouseDown (mouseAt (f, {10, 60})); // on the cap
    EXPECT_FLOAT_EQ (level.getValue(), 0.5f);
    f.mouseUp (mouseAt (f, {10, 60}));

    f.mouseDown (mouseAt (f, {10, 30})); // 20 px above the cap
    // A press outside the cap jumps, centring the cap on the pointer. The cap top becomes 30 -
    // 16.5 = 13.5, so the value is 1 - 0.135 = 0.865.
    EXPECT_NEAR (level.getValue(), 1.0f - (30.0f - 16.5f) / 100.0f, 1e-6);
    EXPECT_NEAR (f.getValue(), level.getValue(), 1e-6);
    f.mouseUp (mouseAt (f, {10, 30}));
}

TEST_F (FaderTest, DetentHoldsFivePixelsEachWay)
{
    auto& level = parameter ("master_level");
    level.setValueNotifyingHost (0.7079449892f);
    auto fader = makeFader ("master_level");
    auto& f = fader->getFader();
    // The detent sits exactly at the current value, so the drag starts inside it.
    f.addDetent (0.7079449892);

    const float y = capCentreY (f);
    f.mouseDown (mouseAt (f, {10, y}));
    f.mouseDrag (mouseAt (f, {10, y - 5.0f}));
    EXPECT_NEAR (level.getValue(), 0.7079449892f, 1e-6);
    f.mouseDrag (mouseAt (f, {10, y + 5.0f}));
    EXPECT_NEAR (level.getValue(), 0.7079449892f, 1e-6);
    // 7 px is 2 px past the 5 px hold, giving 0.7079 + 0.02.
    f.mouseDrag (mouseAt (f, {10, y - 7.0f}));
    EXPECT_NEAR (level.getValue(), 0.7279449892f, 1e-5);

    // Shift: 8 times less, and full speed again from where it is.
    modifiers.set (juce::ModifierKeys::shiftModifier);
    // With Shift, 8 more px count as 1 px, adding 0.01.
    f.mouseDrag (mouseAt (f, {10, y - 15.0f}));
    EXPECT_NEAR (level.getValue(), 0.7379449892f, 1e-5);
    modifiers.set ({});
    // Without Shift, the 2 px move counts in full from the Shift-reached value, adding 0.02.
    f.mouseDrag (mouseAt (f, {10, y - 17.0f}));
    EXPECT_NEAR (level.getValue(), 0.7579449892f, 1e-5);
    f.mouseUp (mouseAt (f, {10, y - 17.0f}));
}

TEST_F (FaderTest, RefusedControllerStillMovesWithoutGestureOrUndo)
{
    auto& level = parameter ("level_1");
    level.setValueNotifyingHost (0.5f);
    undo().clearUndoHistory();
    ParameterInteractionController controller (level);
    int otherOwner = 0;
    // A strong owner already holds the controller, so the fader's own claim is refused.
    ASSERT_TRUE (controller.acquire (&otherOwner, ParameterInteractionController::strong));

    GestureCounter gestures (level);
    auto fader = makeFader ("level_1");
    fader->setInteractionController (&controller);
    auto& f = fader->getFader();

    const float y = capCentreY (f);
    f.mouseDown (mouseAt (f, {10, y}));
    f.mouseDrag (mouseAt (f, {10, y - 10.0f}));
    f.mouseUp (mouseAt (f, {10, y - 10.0f}));

    // The 10 px drag still moves the value by 0.1, but no host gesture opens and no undo step is
    // recorded.
    EXPECT_NEAR (level.getValue(), 0.6f, 1e-5);
    EXPECT_EQ (gestures.begun, 0);
    EXPECT_EQ (gestures.ended, 0);
    EXPECT_FALSE (undo().canUndo());
    // The refused fader must leave the other owner's claim in place.
    EXPECT_TRUE (controller.isOwner (&otherOwner));
    controller.release (&otherOwner);
}

TEST_F (FaderTest, HidingDisablingOrDestroyingEndsTheGesture)
{
    auto& level = parameter ("master_level");
    GestureCounter gestures (level);
    HandlerLog handler;

    for (const auto* how : {"hide", "disable", "destroy"})
    {
        SCOPED_TRACE (how);
        const int endedBefore = gestures.ended;
        auto fader = std::make_unique<TrackLevelFader> (2, cap, &level, 100, &undo(), &handler, nullptr, &tree());
        auto& f = fader->getParameterFader().getFader();

        f.mouseDown (mouseAt (f, {10, capCentreY (f)}));
        ASSERT_TRUE (gestures.isOpen());

        if (juce::String (how) == "hide")
            f.setVisible (false);
        if (juce::String (how) == "disable")
            f.setEnabled (false);
        if (juce::String (how) == "destroy")
            fader.reset();

        EXPECT_FALSE (gestures.isOpen());
        EXPECT_EQ (gestures.ended, endedBefore + 1);

        // After "destroy", f refers to a deleted component, so it is only checked while the fader
        // exists.
        if (fader != nullptr)
        {
            EXPECT_FALSE (f.isPressed());
            f.mouseUp (mouseAt (f, {10, 10})); // ignored
            EXPECT_EQ (gestures.ended, endedBefore + 1);
        }
    }

    // Hiding and disabling each report a release, but destroying reports only the grab, even
    // though the parameter gesture still ends.
    EXPECT_EQ (handler.events, juce::StringArray ({"grab 2", "release 2", "grab 2", "release 2", "grab 2"}));
}

TEST_F (FaderTest, CtrlClickOnATrackFaderResetsInOneStepAndReportsGrabAndRelease)
{
    auto& level = parameter ("level_3");
    level.setValueNotifyingHost (0.2f);
    undo().clearUndoHistory();
    HandlerLog handler;
    ParameterInteractionController controller (level);
    TrackLevelFader fader (3, cap, &level, 100, &undo(), &handler, &controller, &tree());
    auto& f = fader.getParameterFader().getFader();

    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);
    // The Ctrl press resets the value to its default instead of jumping, and the drag that follows
    // changes nothing.
    f.mouseDown (mouseAt (f, {10, 5}, ctrl));
    f.mouseDrag (mouseAt (f, {10, 0}, ctrl)); // ignored after a reset press
    f.mouseUp (mouseAt (f, {10, 0}));

    EXPECT_FLOAT_EQ (level.getValue(), level.getDefaultValue());
    EXPECT_EQ (handler.events, juce::StringArray ({"grab 3", "release 3"}));
    // The reset is a single undo step named after the track number.
    EXPECT_EQ (undo().getUndoDescription(), "Change Channel 3 Level");
    EXPECT_TRUE (undo().undo());
    EXPECT_FLOAT_EQ (level.getValue(), 0.2f);
    EXPECT_FALSE (undo().canUndo());

    // A double-click reports a start and an end around its reset.
    handler.events.clear();
    // The double-click lands on the already reset default, so only the handler log is meaningful
    // here.
    f.mouseDoubleClick (mouseAt (f, {10, 5}));
    EXPECT_EQ (handler.events, juce::StringArray ({"grab 3", "release 3"}));
    EXPECT_FLOAT_EQ (level.getValue(), level.getDefaultValue());
}

TEST_F (FaderTest, ModifierChangeWhileHeldStillIsReportedByTheTimer)
{
    auto& level = parameter ("level_1");
    HandlerLog handler;
    TrackLevelFader fader (1, cap, &level, 100, &undo(), &handler, nullptr, &tree());
    auto& f = fader.getParameterFader().getFader();
    const float y = capCentreY (f);

    f.mouseDown (mouseAt (f, {10, y}));
    f.mouseDrag (mouseAt (f, {10, y - 2.0f}));
    modifiers.set (juce::ModifierKeys::altModifier);
    // No mouse event carries the Alt change, so the timer's tick is called directly, and it alone
    // reports the change.
    static_cast<WidgetTicker::Client&> (f).tick();
    modifiers.set ({});
    f.mouseUp (mouseAt (f, {10, y - 2.0f}));

    EXPECT_EQ (handler.events, juce::StringArray ({"grab 1", "modifiers 1", "release 1"}));
}
