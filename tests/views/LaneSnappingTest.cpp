/*
 * Drives a tape-track lane's mouse handlers through table-driven drags and checks where the
 * dragged clip edge or the moved clip lands once snapping has applied. The LaneSnaps fixture sets
 * the tape (loop length or linear mode), the play head and whether the tape runs. Each case then
 * sets the clip, zoom, snap preference and held modifiers, presses, drags through x positions on
 * the press row, and reads the track before releasing. All cases share one fixture, so each pass
 * restores the modifiers and the snap preference and stops a running tape before the next case.
 */
#include "TapeTrackLaneTestSupport.h"

using namespace lane_testing;

namespace
{
    struct LaneSnaps : LaneFixture
    {
        // With linear set, loopLength is ignored and the length mode is switched instead; the
        // render after either branch lets the processor take the change up.
        void tape (float loopLength, bool linear = false)
        {
            if (linear)
                processor.setTapeLengthMode (1, false);
            else
                loopOf (loopLength);

            render();
        }

        // Only a moving request waits: it renders until the transport reports the tape moving. A
        // failed assertion here returns from this helper, not from the test.
        void playHeadAt (float seconds, bool moving)
        {
            seek (seconds);

            if (moving)
            {
                processor.getTransport().requestPlay (true);
                ASSERT_TRUE (pumpUntil ([this]
                                        {
                                            render();
                                            return processor.getTransport().isTapeMoving(); }));
            }
        }

        // Stop is held only until the tape halts, then released and rendered once more, so the
        // next case starts from a stopped tape with stop not held.
        void stopTape()
        {
            auto& transport = processor.getTransport();
            transport.setStopHeld (true);
            ASSERT_TRUE (pumpUntil ([&]
                                    {
                                        render();
                                        return !transport.isTapeMoving(); }));
            transport.setStopHeld (false);
            render();
        }
    };

    // One drag: the press point picks the edge, every x in xs is dragged on the press's y, and
    // start, end and pitch are expected after the last drag, before release.
    struct SnapCase
    {
        const char* name;
        int track; // 1: a 4 s sample, 2: a 2 s sample
        LaneFixture::Clip clip;
        float tapeLength;
        float playHead;
        bool tapeMoving;
        float pxPerSec;
        juce::Point<float> press;
        std::vector<float> xs;
        float start, end, pitch;
        bool snapPreference = true;
        juce::ModifierKeys held = {};
    };

    using Clip = LaneFixture::Clip;
    const Clip fourSeconds{};
    const Clip twoSeconds{.end = 4.0f, .loopEnd = 2.0f};
    const Clip shortLoop{.loopEnd = 0.3f}; // a loop cycle every 0.3 s
} // namespace

TEST_F (LaneSnaps, EdgesSnapToTheirTargets)
{
    // An edge moves by the pixel delta over pxPerSec, then snaps. Press 620 and drag to 666 at 100
    // px/s: end 6.0 + 0.46 = 6.46, pulled to the 6.5 s tape end unless snapping is off or Ctrl is
    // held. On track 2, 325 takes the end to 3.05, snapped to 3.0, so the 2 s sample plays in 1 s
    // at pitch 2. A 0.3 s loop puts targets 30 px apart at 100 px/s, so 633 gives 6.13, snapped to
    // 6.2; at 50 px/s the same 0.13 s stays.
    const SnapCase cases[] = {
        {"resize end onto the tape end", 1, fourSeconds, 6.5f, 0.0f, false, 100, {620, 10}, {666}, 2.0f, 6.5f, 1.0f},
        {"not with the preference off", 1, fourSeconds, 6.5f, 0.0f, false, 100, {620, 10}, {666}, 2.0f, 6.46f, 1.0f, false},
        {"not with Ctrl held", 1, fourSeconds, 6.5f, 0.0f, false, 100, {620, 10}, {666}, 2.0f, 6.46f, 1.0f, true, juce::ModifierKeys::ctrlModifier},
        {"resize end onto the stopped play head", 1, fourSeconds, 30.0f, 6.3f, false, 100, {620, 10}, {646}, 2.0f, 6.3f, 1.0f},
        {"no play-head target while the tape moves", 1, fourSeconds, 30.0f, 6.3f, true, 100, {620, 10}, {646}, 2.0f, 6.26f, 1.0f},
        {"resize end onto a repeat of the play head", 1, fourSeconds, 6.0f, 0.3f, false, 100, {620, 10}, {646}, 2.0f, 6.3f, 1.0f},
        {"resize end to one tape length plus 5 ms", 1, fourSeconds, 3.5f, 0.0f, false, 100, {620, 10}, {575}, 2.0f, 5.505f, 1.0f},
        {"resize start to one tape length plus 5 ms", 1, fourSeconds, 3.5f, 0.0f, false, 100, {205, 10}, {250}, 2.495f, 6.0f, 1.0f},
        {"resize start onto tape time 0", 1, fourSeconds, 30.0f, 3.0f, false, 100, {205, 10}, {10}, 0.0f, 6.0f, 1.0f},
        {"repitch end to pitch 2", 2, twoSeconds, 30.0f, 0.0f, false, 100, {420, 50}, {325}, 2.0f, 3.0f, 2.0f},
        {"repitch end to pitch 1", 2, twoSeconds, 30.0f, 0.0f, false, 100, {420, 50}, {430, 424}, 2.0f, 4.0f, 1.0f},
        {"repitch end to pitch 0.5", 2, twoSeconds, 30.0f, 0.0f, false, 100, {420, 50}, {614}, 2.0f, 6.0f, 0.5f},
        {"repitch start to pitch 2", 2, twoSeconds, 30.0f, 0.0f, false, 100, {205, 50}, {312}, 3.0f, 4.0f, 2.0f},
        {"loop cycle at 30 px per period", 1, shortLoop, 30.0f, 0.0f, false, 100, {620, 10}, {633}, 2.0f, 6.2f, 1.0f},
        {"no loop cycle at 15 px per period", 1, shortLoop, 30.0f, 0.0f, false, 50, {320, 10}, {326.5f}, 2.0f, 6.13f, 1.0f},
        {"loop cycle leaving 0.1 s", 1, {.end = 2.4f, .loopEnd = 0.3f}, 30.0f, 0.0f, false, 100, {210, 10}, {238}, 2.3f, 2.4f, 1.0f},
        {"no loop cycle leaving under 0.01 s", 1, {.end = 2.305f, .loopEnd = 0.3f}, 30.0f, 0.0f, false, 100, {210, 10}, {238}, 2.28f, 2.305f, 1.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tape (c.tapeLength);
        setClip (c.track, c.clip);
        playHeadAt (c.playHead, c.tapeMoving);
        zoomTo (c.pxPerSec);
        getSharedPreferences()->setSnapEnabled (c.snapPreference);
        modifiers.set (c.held);

        std::vector<juce::Point<float>> path;

        for (const float x : c.xs)
            path.push_back ({x, c.press.y});

        auto& l = lane (c.track);
        l.mouseDown (eventOn (l, c.press.x, c.press.y));
        // A press that misses the clip starts a background drag, in which none of the expectations
        // below would hold.
        ASSERT_NE (l.getDragMode(), TapeTrackLane::DragMode::background);

        for (const auto p : path)
            l.mouseDrag (eventOn (l, p.x, p.y));

        EXPECT_NEAR (track (c.track).getStart(), c.start, 1.0e-3f);
        EXPECT_NEAR (track (c.track).getEnd(), c.end, 1.0e-3f);
        EXPECT_NEAR (track (c.track).getPitch(), c.pitch, 1.0e-3f);
        l.mouseUp (eventOn (l, path.back().x, path.back().y));

        // Modifiers and the snap preference are shared by all cases and go back to their defaults
        // here.
        modifiers.set ({});
        getSharedPreferences()->setSnapEnabled (true);

        if (c.tapeMoving)
            stopTape();
    }
}

// Moving the whole clip left past tape time 0: without Ctrl the start holds at 0 over a stretch of
// drag and then wraps to the tape's far end; with Ctrl it wraps at once. For example, Ctrl at x
// 210 gives -0.05 s, wrapped on the 30 s loop to 29.95, with the end at 33.95.
TEST_F (LaneSnaps, AClipMovedOntoTapeTimeZeroHoldsThenWraps)
{
    struct Step
    {
        float x, start;
    };

    struct MoveCase
    {
        const char* name;
        bool linear;
        bool ctrl;
        std::vector<Step> steps;
        float end;
    };

    // Pressed at x 415 on the 2-6 s clip at 100 px/s: x 210 puts its start at -0.05 s.
    const MoveCase cases[] = {
        {"loop: holds for 20 px, then wraps", false, false, {{210, 0.0f}, {195, 0.0f}, {185, 29.75f}}, 33.75f},
        {"loop: held, then released to the right", false, false, {{210, 0.0f}, {225, 0.0f}, {235, 0.25f}}, 4.25f},
        {"loop: Ctrl passes through", false, true, {{210, 29.95f}}, 33.95f},
        {"linear tape: wraps to the tape end, never past 900 s", true, false, {{210, 0.0f}, {195, 0.0f}, {185, 896.0f}}, 900.0f},
        {"linear tape with Ctrl", true, true, {{210, 896.0f}, {200, 896.0f}}, 900.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // For linear cases the 30 is ignored; their wrap is bounded at 900 s.
        tape (30.0f, c.linear);
        setClip (1, {});
        zoomTo (100.0f);
        modifiers.set (c.ctrl ? juce::ModifierKeys::ctrlModifier : juce::ModifierKeys());
        auto& l = lane();
        // A press at x 415 lands inside the clip, so the drag moves start and end together.
        l.mouseDown (eventOn (l, 415, 30));

        for (const auto& step : c.steps)
        {
            l.mouseDrag (eventOn (l, step.x, 30));
            EXPECT_NEAR (track().getStart(), step.start, 1.0e-3f) << step.x;
            EXPECT_LE (track().getEnd(), 900.0f);
        }

        l.mouseUp (eventOn (l, c.steps.back().x, 30));
        modifiers.set ({});
        // After release, stored() must match the last live start and the case's end.
        EXPECT_NEAR (stored().start, c.steps.back().start, 1.0e-3f);
        EXPECT_NEAR (stored().end, c.end, 1.0e-3f);
    }
}
