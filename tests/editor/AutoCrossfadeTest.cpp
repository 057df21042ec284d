/*
 * Checks the auto crossfade handler, which keeps the levels of tracks whose auto fader switch is
 * on in balance with one held level, and the interaction controller that decides who may set a
 * level. Each test first sets switches and levels, then builds the handler over the fixture's tree
 * and undo manager, then moves the held level through writeParameter the way a fader drag would.
 * Followers are checked by value or by their gain weights. Controller ownership is checked through
 * the gesture begin and end events it sends.
 */
#include "EditorTestSupport.h"

#include "editor/AutoCrossfadeHandler.h"
#include "widgets/ParameterEdits.h"

using namespace editor_testing;

namespace
{
    struct CrossfadeTest : EditorFixture
    {
        // Level parameters are looked up by id, from level_1 to level_4 in these tests.
        juce::RangedAudioParameter& level (int t) { return parameter ("level_" + juce::String (t)); }

        // Sets the switch to 1 or 0 and then the level; in most tests this happens before any
        // handler exists, so it is the starting state a handler sees.
        void setTrack (int t, bool autoFader, float value)
        {
            parameter ("auto_fader_" + juce::String (t)).setValueNotifyingHost (autoFader ? 1.0f : 0.0f);
            level (t).setValueNotifyingHost (value);
        }

        /** Moves a held level as a fader drag does. */
        void move (int t, float value) { writeParameter (level (t), value, &tree(), nullptr); }
    };
} // namespace

TEST_F (CrossfadeTest, TwoTracksAtUnity)
{
    setTrack (1, true, 0.707945f);
    setTrack (2, true, 0.707945f);
    setTrack (3, false, 0.707945f);
    setTrack (4, false, 0.707945f);

    // The {1} list names the held track. The checks show that the held track is not managed, track
    // 2 is, and track 3, whose switch is off, is not.
    AutoCrossfadeHandler handler (&tree(), &undo(), false, {1}, nullptr);
    EXPECT_TRUE (handler.isManagingTrack (2));
    EXPECT_FALSE (handler.isManagingTrack (1));
    EXPECT_FALSE (handler.isManagingTrack (3));

    // Pairs of held value and expected follower value. Each pair keeps the sum of the two squared
    // levels near 2 × 0.707945² ≈ 1.0024; for a held 0.9 that is 0.81 + 0.4386² ≈ 1.0024. A held 0
    // leaves the follower at 1, and a held 1 leaves it at 0.
    const std::pair<float, float> cases[] = {{0.0f, 1.0f}, {0.9f, 0.4386f}, {0.99f, 0.1492f}, {1.0f, 0.0f}, {0.707945f, 0.707945f}};

    for (const auto& [held, follower] : cases)
    {
        move (1, held);
        EXPECT_NEAR (level (2).getValue(), follower, 2e-4) << held;
        EXPECT_NEAR (level (3).getValue(), 0.707945f, 1e-6); // switch off: not touched
    }
}

TEST_F (CrossfadeTest, FollowersKeepTheirProportionsAndSilentTracksStaySilent)
{
    // 0.707945 × √0.5, so this level squared is half of track 4's level squared.
    const float halfWeight = 0.707945f * std::sqrt (0.5f);
    setTrack (1, true, 0.707945f);
    setTrack (2, true, halfWeight);
    setTrack (3, true, halfWeight);
    setTrack (4, true, 0.707945f);

    {
        AutoCrossfadeHandler handler (&tree(), &undo(), false, {1}, nullptr);

        for (const float held : {0.3f, 0.6f, 0.8f})
        {
            move (1, held);
            const auto w2 = AutoCrossfadeHandler::getGainWeight (level (2).getValue());
            const auto w3 = AutoCrossfadeHandler::getGainWeight (level (3).getValue());
            const auto w4 = AutoCrossfadeHandler::getGainWeight (level (4).getValue());
            // Tracks 2 and 3 each keep half of track 4's gain weight at every held value.
            EXPECT_NEAR (w2 / w4, 0.5f, 1e-3) << held;
            EXPECT_NEAR (w3 / w4, 0.5f, 1e-3) << held;
            // The three follower weights plus the held track's weight stay at 3 as the held level
            // moves.
            EXPECT_NEAR (w2 + w3 + w4 + AutoCrossfadeHandler::getGainWeight (held), 3.0f, 2e-3) << held;
        }
    }

    // Track 4 is made nearly silent before the second handler is built; that handler leaves it out
    // and never sets it.
    setTrack (4, true, 0.0005f);
    AutoCrossfadeHandler second (&tree(), &undo(), false, {1}, nullptr);
    EXPECT_FALSE (second.isManagingTrack (4));
    move (1, 0.1f);
    EXPECT_FLOAT_EQ (level (4).getValue(), 0.0005f);
}

TEST_F (CrossfadeTest, AUserGrabTakesAFollowerOverWithoutAGap)
{
    setTrack (1, true, 0.707945f);
    setTrack (2, true, 0.707945f);

    juce::StringArray sequence;
    struct Recorder : juce::AudioProcessorParameter::Listener
    {
        explicit Recorder (juce::StringArray& s)
            : events (s)
        {
        }
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }
        juce::StringArray& events;
    } recorder (sequence);
    level (2).addListener (&recorder);

    // The controller outlives the handler, which reaches it only through the lookup callback and
    // only for track 2.
    ParameterInteractionController controller (level (2));
    {
        AutoCrossfadeHandler handler (&tree(), &undo(), false, {1}, [&] (int t)
                                      { return t == 2 ? &controller : nullptr; });
        move (1, 0.5f);
        const float driven = level (2).getValue();
        // Lowering the held track from 0.707945 to 0.5 raises the follower above its starting
        // value.
        EXPECT_GT (driven, 0.707945f);

        int user = 0;
        // A strong acquire by the user takes the level away from the handler.
        EXPECT_TRUE (controller.acquire (&user, ParameterInteractionController::strong));
        move (1, 0.2f); // the handler no longer sets track 2
        EXPECT_FLOAT_EQ (level (2).getValue(), driven);
        controller.release (&user);
    }

    level (2).removeListener (&recorder);
    // Four events: the handler's hold begins a gesture, the user's strong grab ends it and begins
    // its own, and the user's release ends that one. This is the same pattern the ownership test
    // spells out.
    EXPECT_EQ (sequence, juce::StringArray ({"begin", "end", "begin", "end"}));
}

TEST_F (CrossfadeTest, ControllerOwnershipRules)
{
    GestureCounter gestures (level (1));
    ParameterInteractionController controller (level (1));
    int weak = 0, strong = 0, other = 0;

    EXPECT_TRUE (controller.acquire (&weak, ParameterInteractionController::weak));
    // A second weak owner is refused while another owner holds the parameter.
    EXPECT_FALSE (controller.acquire (&other, ParameterInteractionController::weak));
    EXPECT_TRUE (controller.acquire (&strong, ParameterInteractionController::strong));
    // A strong acquire displaces the weak owner.
    EXPECT_FALSE (controller.isOwner (&weak));
    EXPECT_FALSE (controller.acquire (&other, ParameterInteractionController::strong));
    // The strong owner may acquire again. The holds nest, so one release leaves it the owner and a
    // second release frees the parameter.
    EXPECT_TRUE (controller.acquire (&strong, ParameterInteractionController::strong));
    controller.release (&strong);
    EXPECT_TRUE (controller.isOwner (&strong));
    controller.release (&weak); // not the owner: nothing
    controller.release (&strong);
    EXPECT_FALSE (controller.isOwner (&strong));
    // Once the parameter is free, a new weak owner is accepted.
    EXPECT_TRUE (controller.acquire (&other, ParameterInteractionController::weak));
    controller.release (&other);

    // weak: begin; strong takes over: end, begin; release: end; other: begin, end.
    EXPECT_EQ (gestures.begun, 3);
    EXPECT_EQ (gestures.ended, 3);
}
