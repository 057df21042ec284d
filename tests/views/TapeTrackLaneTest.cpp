/*
 * Drives one TapeTrackLane through drags, hovers, menus and file drops, checking the track the
 * engine plays, the clip stored in the state tree and the undo history. Most cases lay a 4 s clip
 * at 2-6 s at 100 px/s, so time t sits at x 15 + 100 t: the start edge at 215, the end at 615,
 * 0.01 s per pixel. A press picks its mode from its row (y 10, 30 or 50), its distance to an edge,
 * Alt and touch input.
 */
#include "TapeTrackLaneTestSupport.h"

#include "core/RecordingFixture.h"
#include "editor/MenuTestSupport.h"
#include "support/DroppedNames.h"

using namespace lane_testing;

namespace
{
    using Mode = TapeTrackLane::DragMode;

    // Builds a horizontal drag path with one point per x, all at height y.
    std::vector<juce::Point<float>> along (float y, std::initializer_list<float> xs)
    {
        std::vector<juce::Point<float>> path;

        for (const float x : xs)
            path.push_back ({x, y});

        return path;
    }

    /** The clip after a drag; unnamed fields keep the 2-6 s clip as it was laid. */
    struct Expected
    {
        // A source loop of 0-4 s matches the 4 s clip at pitch 1, and 0.5 is the fade-in curve the
        // snapping case returns to.
        float start = 2.0f, end = 6.0f, offset = 2.0f, pitch = 1.0f, loopStart = 0.0f, loopEnd = 4.0f;
        float fadeIn = 0.0f, fadeOut = 0.0f, fadeInCurve = 0.5f;
    };

    struct DragCase
    {
        const char* name;
        LaneFixture::Clip clip;
        juce::Point<float> press;
        std::vector<juce::Point<float>> path;
        Expected expected;
        const char* undoName; // empty: the drag leaves no undo step
        // Held for the whole drag, for example Alt to turn a top-row edge press into a repitch.
        juce::ModifierKeys held = {};
    };

    using Clip = LaneFixture::Clip;
    // One-second fades: the fade in ends at x 315 and the fade out begins at x 515.
    const Clip faded{.fadeIn = 1.0f, .fadeOut = 1.0f};
    const Clip overlappingFades{.fadeIn = 2.0f, .fadeOut = 1.875f}; // both handles at x 415
    const Clip curved{.fadeIn = 2.0f, .fadeInCurve = 0.2f};         // the curve passes (315, 18)
} // namespace

// A 4 s clip at 2-6 s, 100 px/s: start edge x 215, end edge x 615.
TEST_F (LaneFixture, DragsPreviewBoundAndCommitOneNamedStep)
{
    // x 205 is 10 px left of the start edge and x 620 is 5 px right of the end. Traces: "move"
    // covers 50 px, so start, end and offset each gain 0.5 s; "repitch start" fits 4 s of source
    // into 3.5 s, a pitch of 4/3.5; "pitch at most 4" stops the end at 3 s; "repitch scales the
    // fades" cuts the length to 3 s, so 1 s fades become 0.75; a 3.5 s fade in leaves 0.5 s of the
    // clip for the fade out.
    const DragCase cases[] = {
        {"move", {}, {415, 30}, along (30, {440, 465}), {.start = 2.5f, .end = 6.5f, .offset = 2.5f}, "Move Clip"},
        {"under 3 px nothing happens", {}, {415, 30}, along (30, {417}), {}, ""},
        {"moved end stops at 900 s", {}, {415, 30}, along (30, {200000}), {.start = 896.0f, .end = 900.0f, .offset = 896.0f}, "Move Clip"},
        {"resize start", {}, {205, 10}, along (10, {255}), {.start = 2.5f}, "Resize/Loop Clip"},
        {"start stops 0.01 s before the end", {}, {205, 10}, along (10, {1000}), {.start = 5.99f}, "Resize/Loop Clip"},
        {"resize end", {}, {620, 10}, along (10, {670}), {.end = 6.5f}, "Resize/Loop Clip"},
        {"end stops at a length of 0.01 s", {}, {620, 10}, along (10, {100}), {.end = 2.01f}, "Resize/Loop Clip"},
        {"resized end stops at 900 s", {}, {620, 10}, along (10, {200000}), {.end = 900.0f}, "Resize/Loop Clip"},
        {"resize keeps the fades inside", faded, {620, 10}, along (10, {370}), {.end = 3.5f, .fadeIn = 0.75f, .fadeOut = 0.75f}, "Resize/Loop Clip"},
        {"trim loop start", {}, {205, 30}, along (30, {255}), {.start = 2.5f, .offset = 2.5f, .loopStart = 0.5f}, "Trim Loop Region"},
        {"trim loop end", {}, {620, 30}, along (30, {570}), {.end = 5.5f, .loopEnd = 3.5f}, "Trim Loop Region"},
        {"repitch start", {}, {205, 50}, along (50, {255}), {.start = 2.5f, .offset = 2.5f, .pitch = 4.0f / 3.5f}, "Repitch Clip"},
        {"Alt repitches at the top row", {}, {205, 10}, along (10, {255}), {.start = 2.5f, .offset = 2.5f, .pitch = 4.0f / 3.5f}, "Repitch Clip", juce::ModifierKeys::altModifier},
        {"pitch at most 4", {}, {620, 50}, along (50, {0}), {.end = 3.0f, .pitch = 4.0f}, "Repitch Clip"},
        {"pitch at least 1/4", {}, {620, 50}, along (50, {100000}), {.end = 18.0f, .pitch = 0.25f}, "Repitch Clip"},
        {"repitch scales the fades", faded, {620, 50}, along (50, {520}), {.end = 5.0f, .pitch = 4.0f / 3.0f, .fadeIn = 0.75f, .fadeOut = 0.75f}, "Repitch Clip"},
        {"fade in", faded, {320, 10}, along (10, {420}), {.fadeIn = 2.0f, .fadeOut = 1.0f}, "Adjust Fade In"},
        {"fade in over the fade out shortens it", faded, {320, 10}, along (10, {570}), {.fadeIn = 3.5f, .fadeOut = 0.5f}, "Adjust Fade In"},
        {"fade in stops at the clip's length", faded, {320, 10}, along (10, {2000}), {.fadeIn = 4.0f, .fadeOut = 0.0f}, "Adjust Fade In"},
        {"fade out", faded, {509, 10}, along (10, {459}), {.fadeIn = 1.0f, .fadeOut = 1.5f}, "Adjust Fade Out"},
        {"undecided fade dragged right", overlappingFades, {420, 10}, along (10, {470}), {.fadeIn = 2.0f, .fadeOut = 1.375f}, "Adjust Fade Out"},
        {"undecided fade dragged left", overlappingFades, {420, 10}, along (10, {370}), {.fadeIn = 1.5f, .fadeOut = 1.875f}, "Adjust Fade In"},
        {"undecided fade under 3 px", overlappingFades, {420, 10}, along (10, {422}), {.fadeIn = 2.0f, .fadeOut = 1.875f}, ""},
        {"fade curve", curved, {315, 18}, {{315, 28}, {315, 48}}, {.fadeIn = 2.0f, .fadeInCurve = 0.8f}, "Adjust Fade In Curve"},
        {"curve near 0.5 snaps to 0.5", curved, {315, 18}, {{315, 28}, {315, 32}}, {.fadeIn = 2.0f, .fadeInCurve = 0.5f}, "Adjust Fade In Curve"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setClip (1, c.clip);
        zoomTo (100.0f);
        // Modifiers are cleared right after the drag, so the checks and the next case run without
        // them.
        modifiers.set (c.held);
        drag (lane(), c.press, c.path);
        modifiers.set ({});

        const auto& e = c.expected;
        auto& t = track();
        EXPECT_NEAR (t.getStart(), e.start, 1.0e-3f);
        EXPECT_NEAR (t.getEnd(), e.end, 1.0e-3f);
        EXPECT_NEAR (t.getOffset(), e.offset, 1.0e-3f);
        EXPECT_NEAR (t.getPitch(), e.pitch, 1.0e-4f);
        EXPECT_NEAR (t.getSourceLoopStart(), e.loopStart, 1.0e-4f);
        EXPECT_NEAR (t.getSourceLoopEnd(), e.loopEnd, 1.0e-4f);
        EXPECT_NEAR (t.getFadeIn(), e.fadeIn, 1.0e-3f);
        EXPECT_NEAR (t.getFadeOut(), e.fadeOut, 1.0e-3f);
        EXPECT_FLOAT_EQ (t.getFadeInCurve(), e.fadeInCurve);
        // Every drag, committed or not, ends with no active mode and the time display hidden.
        EXPECT_EQ (lane().getDragMode(), Mode::none);
        EXPECT_FALSE (editor->getTimeDisplay().isVisible());

        // The state tree holds what the track plays, in one named step.
        const auto s = stored();
        // Exact equality: the tree holds the very values the track plays.
        EXPECT_EQ (s.start, t.getStart());
        EXPECT_EQ (s.end, t.getEnd());
        EXPECT_EQ (s.pitch, t.getPitch());
        EXPECT_EQ (s.fadeInCurve, t.getFadeInCurve());
        EXPECT_EQ (undo().getUndoDescription(), juce::String (c.undoName));

        // One undo that leaves nothing further to undo shows the drag made exactly one step.
        if (undo().canUndo())
        {
            undo().undo();
            EXPECT_FALSE (undo().canUndo());
        }
    }
}

TEST_F (LaneFixture, TheTreeWaitsForMouseUpAndUndoRestoresTreeAndEngine)
{
    auto& l = lane();
    l.mouseDown (eventOn (l, 415, 30));
    EXPECT_EQ (l.getDragMode(), Mode::move);
    EXPECT_TRUE (editor->getTimeDisplay().isVisible());

    for (const float x : {440.0f, 465.0f, 515.0f})
    {
        l.mouseDrag (eventOn (l, x, 30));
        // The engine follows each step at once, at 0.01 s per pixel, while the tree and the
        // history wait.
        EXPECT_NEAR (track().getStart(), 2.0f + (x - 415.0f) / 100.0f, 1.0e-4f); // the engine hears it at once
        EXPECT_EQ (stored().start, 2.0f);
        EXPECT_FALSE (undo().canUndo());
    }

    // Even after pending messages are delivered, the tree keeps the old start until mouseUp.
    flushMessages();
    EXPECT_EQ (stored().start, 2.0f);
    l.mouseUp (eventOn (l, 515, 30));
    // 515 − 415 = 100 px, one second, so start and offset both become 3.
    EXPECT_NEAR (stored().start, 3.0f, 1.0e-4f);
    EXPECT_NEAR (stored().offset, 3.0f, 1.0e-4f);

    // One undo restores both the tree and the engine's start, end and offset.
    ASSERT_TRUE (undo().undo());
    EXPECT_FALSE (undo().canUndo());
    EXPECT_EQ (stored().start, 2.0f);
    EXPECT_EQ (track().getStart(), 2.0f);
    EXPECT_EQ (track().getEnd(), 6.0f);
    EXPECT_EQ (track().getOffset(), 2.0f);
}

TEST_F (LaneFixture, ASecondFingerPutsTheClipBack)
{
    auto& l = lane();
    auto& pane = editor->getTimeLine();
    l.mouseDown (eventOn (l, 620, 10));
    l.mouseDrag (eventOn (l, 670, 10));
    ASSERT_NEAR (track().getEnd(), 6.5f, 1.0e-4f);

    // A second touch on the pane starts a gesture that cancels the drag: the end falls back from
    // 6.5 s to 6 s and the lane leaves drag mode.
    pane.touchDown (1, {900.0f, 300.0f}, 0);
    ASSERT_TRUE (pane.isGestureActive());
    l.mouseDrag (eventOn (l, 700, 10));
    EXPECT_EQ (track().getEnd(), 6.0f);
    EXPECT_EQ (l.getDragMode(), Mode::none);
    EXPECT_FALSE (editor->getTimeDisplay().isVisible());

    pane.touchUp (1, 10);
    // When both touches end, the clip is as it was and there is no undo step.
    l.mouseUp (eventOn (l, 700, 10));
    EXPECT_FALSE (pane.isGestureActive());
    EXPECT_EQ (track().getEnd(), 6.0f);
    EXPECT_FALSE (undo().canUndo());
}

TEST_F (LaneFixture, ZonesChooseTheModeAndTheCursor)
{
    struct ZoneCase
    {
        juce::Point<float> at;
        Mode mode;
        juce::ModifierKeys held = {};
        bool touch = false;
    };

    // Rows y 10, 30 and 50 pick resize, loop trim and repitch. Alt turns the top-row resize into a
    // repitch but leaves the trim row unchanged. x 199 is 16 px out from the start edge:
    // background for a mouse, resizeStart for touch.
    const ZoneCase cases[] = {
        {{205, 10}, Mode::resizeStart},
        {{205, 30}, Mode::trimLoopStart},
        {{205, 50}, Mode::repitchStart},
        {{205, 10}, Mode::repitchStart, juce::ModifierKeys::altModifier},
        {{205, 30}, Mode::trimLoopStart, juce::ModifierKeys::altModifier},
        {{620, 10}, Mode::resizeEnd},
        {{620, 10}, Mode::repitchEnd, juce::ModifierKeys::altModifier},
        {{620, 30}, Mode::trimLoopEnd},
        {{620, 50}, Mode::repitchEnd},
        {{415, 30}, Mode::move},
        {{100, 30}, Mode::background},
        {{199, 10}, Mode::background},
        {{199, 10}, Mode::resizeStart, {}, true}, // touch areas reach 18 px out
    };

    // Both resizeStart and trimLoopEnd use the left-edge cursor, and both resizeEnd and
    // trimLoopStart use the right-edge one. Repitch modes use the lane's own cursor, background
    // uses a dragging hand, and the rest use the normal cursor.
    const auto cursorFor = [this] (Mode mode) -> juce::MouseCursor
    {
        switch (mode)
        {
            case Mode::resizeStart:
            case Mode::trimLoopEnd:
                return juce::MouseCursor::LeftEdgeResizeCursor;
            case Mode::resizeEnd:
            case Mode::trimLoopStart:
                return juce::MouseCursor::RightEdgeResizeCursor;
            case Mode::repitchStart:
            case Mode::repitchEnd:
                return lane().getRepitchCursor();
            case Mode::background:
                return juce::MouseCursor::DraggingHandCursor;
            case Mode::none:
            case Mode::move:
            case Mode::fade:
            case Mode::fadeIn:
            case Mode::fadeOut:
            case Mode::fadeInCurve:
            case Mode::fadeOutCurve:
                break;
        }

        return juce::MouseCursor::NormalCursor;
    };

    // The lane's repitch and curve cursors must differ from the normal one, or a hover check could
    // pass with the wrong mode.
    ASSERT_NE (lane().getRepitchCursor(), juce::MouseCursor::NormalCursor);
    ASSERT_NE (lane().getCurveCursor(), juce::MouseCursor::NormalCursor);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.at.x << ", " << c.at.y << (c.held.isAltDown() ? " Alt" : "") << (c.touch ? " touch" : ""));
        modifiers.set (c.held);
        lane().setTouchInput (c.touch);
        // Hovering must show the cursor of the mode that a press at the same point then takes.
        lane().mouseMove (eventOn (lane(), c.at.x, c.at.y));
        EXPECT_EQ (lane().getMouseCursor(), cursorFor (c.mode));
        lane().mouseDown (eventOn (lane(), c.at.x, c.at.y));
        EXPECT_EQ (lane().getDragMode(), c.mode);
        lane().mouseUp (eventOn (lane(), c.at.x, c.at.y));
        EXPECT_EQ (lane().getDragMode(), Mode::none);
    }

    lane().setTouchInput (false);
    modifiers.set ({});
    // Presses released without moving change nothing.
    EXPECT_FALSE (undo().canUndo());
    EXPECT_EQ (track().getStart(), 2.0f);
}

TEST_F (LaneFixture, WrappedClipEditsItsWrappedPart)
{
    // A 4 s clip at 28-32 s on a 30 s loop: its last 2 s play from tape time 0.
    setClip (1, {.start = 28.0f, .end = 32.0f});
    zoomTo (20.0f); // start x 575, the wrapped part's end x 55

    // At 20 px/s the wrapped part covers x 15-55: x 30 is inside it, x 60 is 5 px past its end,
    // and x 10 is 5 px before tape time 0.
    EXPECT_EQ (lane().getDragModeAt ({30, 30}, false), Mode::move);
    EXPECT_EQ (lane().getDragModeAt ({60, 10}, false), Mode::resizeEnd);
    EXPECT_EQ (lane().getDragModeAt ({10, 10}, false), Mode::resizeStart);

    // The end edge of the wrapped part drags the clip's end.
    dragX (lane(), {60, 10}, {70, 80});
    // 60 → 80 is 20 px, 1 s at 20 px/s, so the end moves from 32 s to 33 s.
    EXPECT_NEAR (track().getEnd(), 33.0f, 1.0e-3f);
    EXPECT_EQ (undo().getUndoDescription(), "Resize/Loop Clip");
}

TEST_F (LaneFixture, AStartDraggedPastZeroWrapsOnlyWhereTheEndStaysOnTheTape)
{
    struct WrapCase
    {
        const char* name;
        bool linear;
        float start, end;
    };

    const WrapCase cases[] = {
        {"a loop: the start wraps round to the loop's end", false, 29.95f, 36.0f},
        {"a linear tape: the start holds at 0", true, 0.0f, 6.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor.setTapeLengthMode (c.linear ? 1 : 0, false);
        render();
        setClip (1, {});
        zoomTo (100.0f);
        modifiers.set (juce::ModifierKeys::ctrlModifier); // no snapping to 0
        // Ending at x 0 moves the start 2.05 s left, to −0.05 s. On the 30 s loop it wraps to
        // 29.95 s, with the end at 6 + 30 = 36 s; the linear tape holds it at 0.
        dragX (lane(), {205, 10}, {100, 0});
        modifiers.set ({});
        EXPECT_NEAR (track().getStart(), c.start, 1.0e-3f);
        EXPECT_NEAR (track().getEnd(), c.end, 1.0e-3f);
        // The stored end stays within 900 s even when the wrap adds the loop's length.
        EXPECT_LE (stored().end, 900.0f);
    }
}

TEST_F (LaneFixture, AReversedClipTrimsItsLoopFromTheOtherEnd)
{
    processor.reverseClip (1);
    ASSERT_TRUE (track().isReversed());

    struct TrimCase
    {
        juce::Point<float> press;
        float to, start, end, loopStart, loopEnd;
    };

    // The clip plays the sample backwards: its start shows the loop's end.
    const TrimCase cases[] = {
        {{205, 30}, 255, 2.5f, 6.0f, 0.0f, 3.5f},
        {{620, 30}, 570, 2.0f, 5.5f, 0.5f, 4.0f},
    };

    // Reversed, 205 → 255 moves the start to 2.5 s and cuts the loop end from 4 to 3.5; 620 → 570
    // moves the end to 5.5 s and raises the loop start to 0.5.
    for (const auto& c : cases)
    {
        setClip (1, {});
        zoomTo (100.0f);
        dragX (lane(), c.press, {c.to});
        EXPECT_NEAR (track().getStart(), c.start, 1.0e-3f);
        EXPECT_NEAR (track().getEnd(), c.end, 1.0e-3f);
        EXPECT_NEAR (track().getSourceLoopStart(), c.loopStart, 1.0e-3f);
        EXPECT_NEAR (track().getSourceLoopEnd(), c.loopEnd, 1.0e-3f);
        EXPECT_EQ (undo().getUndoDescription(), "Trim Loop Region");
    }
}

TEST_F (LaneFixture, MenuOffersRemoveAndReset)
{
    using menu_testing::describe;
    using Lines = std::vector<std::string>;

    EXPECT_EQ (describe (lane (1).createPopupMenu()), (Lines{"Remove Sample", "Reset Sample Settings"}));
    // Lane 1 has a clip, while lane 3's items come back marked with ~.
    EXPECT_EQ (describe (lane (3).createPopupMenu()), (Lines{"~Remove Sample", "~Reset Sample Settings"}));

    // A right click shows it without touching the clip.
    lane().mouseDown (eventOn (lane(), 415, 30, juce::ModifierKeys::rightButtonModifier));
    // The right press opens a modal menu and starts no drag.
    EXPECT_GT (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ (lane().getDragMode(), Mode::none);
    juce::PopupMenu::dismissAllActiveMenus();
    flushMessages();

    setClip (1, {.start = 5.0f, .end = 6.0f});
    // Reset puts the 5-6 s clip back at 0 s with its full 4 s length.
    ASSERT_TRUE (menu_testing::choose (lane().createPopupMenu(), {"Reset Sample Settings"}));
    EXPECT_EQ (track().getStart(), 0.0f);
    EXPECT_NEAR (track().getEnd(), 4.0f, 1.0e-3f);

    ASSERT_TRUE (menu_testing::choose (lane().createPopupMenu(), {"Remove Sample"}));
    EXPECT_TRUE (track().getLocation().isEmpty());
    EXPECT_EQ (undo().getUndoDescription(), "Remove Sample");
    // With the sample removed, a press on the old clip body falls through to the background.
    EXPECT_EQ (lane().getDragModeAt ({215, 30}, false), Mode::background); // no sample, no clip to grab
}

TEST_F (LaneFixture, OneAudioFileDropLoadsTheSample)
{
    auto& l = lane (3);
    const auto wav = testing_support::writeSineWav (folder.getFile().getChildFile ("Drop.WAV"), 220.0, 1.0);
    const auto text = folder.getFile().getChildFile ("Notes.txt");
    ASSERT_TRUE (text.replaceWithText ("not audio"));

    // Only a single audio file interests the lane; a text file or two files are refused.
    EXPECT_TRUE (l.isInterestedInFileDrag ({wav.getFullPathName()}));
    EXPECT_FALSE (l.isInterestedInFileDrag ({text.getFullPathName()}));
    EXPECT_FALSE (l.isInterestedInFileDrag ({wav.getFullPathName(), wav.getFullPathName()}));

    // Entering highlights the overlay; dropping clears it and starts the load.
    l.fileDragEnter ({wav.getFullPathName()}, 10, 10);
    EXPECT_TRUE (l.getDropOverlay().isHighlighted());
    l.filesDropped ({wav.getFullPathName()}, 10, 10);
    EXPECT_FALSE (l.getDropOverlay().isHighlighted());

    auto& t = track (3);
    // The load completes while rendering, so the test renders until the track has stopped loading
    // and holds a clip.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                render();
                                return !t.isLoading() && t.getEnd() > 0.0f; }));
    flushMessages();
    EXPECT_EQ (t.getLocation().scheme, SampleLocation::file);
    EXPECT_EQ (t.getLocation().path, wav.getFullPathName());
    EXPECT_EQ (undo().getUndoDescription(), "Load Sample");
}

TEST_F (LaneFixture, DroppedNamesThatAreNotStrictUtf8AreIgnored)
{
    auto& l = lane (2);
    const auto names = testing_support::malformedDroppedNames (".wav");
    const auto before = track (2).getLocation();

    // Each malformed name must be refused, and if dropped anyway it must neither start a load nor
    // change the location.
    for (size_t i = 0; i < names.size(); ++i)
    {
        EXPECT_FALSE (l.isInterestedInFileDrag ({names[i]})) << i;
        l.filesDropped ({names[i]}, 10, 10);
        EXPECT_FALSE (track (2).isLoading()) << i;
        EXPECT_TRUE (track (2).getLocation() == before) << i;
    }

    EXPECT_FALSE (l.getDropOverlay().isHighlighted());
}

//==============================================================================
namespace
{
    /** A lane whose track records a take. */
    struct RecordingLane : recordingTests::RecordingFixture
    {
        EditorDefaultLookAndFeel::Scope fonts;
        ScopedUnboundedMouseMovementOverride noPointerMoves{false};
        ScopedModifierKeysOverride modifiers{{}};
        // Both are created in SetUp after the recording fixture's own SetUp, since both take its
        // processor.
        std::unique_ptr<RecordingWarningBlinker> blinker;
        std::unique_ptr<TapeEditor> editor;

        void SetUp() override
        {
            RecordingFixture::SetUp();
            blinker = std::make_unique<RecordingWarningBlinker> (processor, processor.getTransport());
            editor = std::make_unique<TapeEditor> (processor, processor.getParameterTree(), *blinker);
        }

        void TearDown() override
        {
            // The editor was given *blinker, so it is destroyed first, then the blinker, then the
            // recording fixture.
            editor.reset();
            blinker.reset();
            RecordingFixture::TearDown();
        }
    };
} // namespace

TEST_F (RecordingLane, WhileTheTrackRecordsDropsMenusAndGrabsAreRefused)
{
    startRecording ({1});
    renderSeconds (1.0);
    ASSERT_TRUE (processor.getTrack (1).isRecordingTake());
    auto& lane = editor->getTimeLine().getLane (0);
    juce::TemporaryFile wav (".wav");
    testing_support::writeSineWav (wav.getFile(), 440.0, 0.25);

    // While track 1 records a take, its lane refuses file drags and ignores a drop.
    EXPECT_FALSE (lane.isInterestedInFileDrag ({wav.getFile().getFullPathName()}));
    lane.filesDropped ({wav.getFile().getFullPathName()}, 5, 5);

    lane.mouseDown (mouseAt (lane, {40, 30}, juce::ModifierKeys::rightButtonModifier));
    // A right click opens no menu.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    // The recording clip is not grabbed: the press goes to the timeline.
    lane.mouseDown (mouseAt (lane, {40, 30}));
    EXPECT_EQ (lane.getDragMode(), TapeTrackLane::DragMode::background);
    lane.mouseUp (mouseAt (lane, {40, 30}));

    stopRecordingAndWait ({1});
    // After recording stops, the track holds the recorded take, not the dropped file.
    EXPECT_NE (processor.getTrack (1).getLocation().path, wav.getFile().getFullPathName());
}
