// The track strips of the tape editor: pitch readout and drags, REV, ARM,
// and what recording locks.

#include "TapeEditorTestSupport.h"
#include "ViewsTestSupport.h"

#include "views/PitchWidget.h"

#include <cmath>

using namespace tape_editor_testing;

namespace
{
    // Data folders are set up before the editor fixture; TearDown closes the editor and flushes
    // pending messages before deleting folderFile.
    struct TrackStrip : views_testing::TemporaryDataFolders, TapeEditorFixture
    {
        juce::TemporaryFile folderFile;

        void TearDown() override
        {
            TapeEditorFixture::TearDown();
            flushMessages();
            folderFile.getFile().deleteRecursively();
        }

        // Tracks are numbered from 1 here, while the editor indexes its strips from 0.
        TapeTrackControls& strip (int track) { return editor->getTrackControls (track - 1); }

        // Applies the ratio 2^(s/12) at the track's current offset, so 12 semitones gives 2.0,
        // then clears the history so each case starts with no undo steps.
        void setSemitones (int track, float semitones)
        {
            auto& t = processor.getTrack (track);
            processor.repitchTrack (track, std::pow (2.0f, semitones / 12.0f), t.getOffset());
            undo().clearUndoHistory();
        }

        // Builds a left-button event at (x, y); clicks = 2 makes it a double click.
        juce::MouseEvent at (juce::Component& c, float x, float y, int clicks = 1)
        {
            return mouseAt (c, {x, y}, juce::ModifierKeys::leftButtonModifier, {x, y}, clicks);
        }
    };
} // namespace

TEST_F (TrackStrip, PitchTextAndPaintedDigitsAgree)
{
    openEditor();
    auto& widget = strip (3).getPitchWidget();

    // Ratio 2 reads +12 and 0.5 reads −12; at ratio 1 the sign slot holds a space.
    const struct
    {
        float ratio;
        const char* text;
    } cases[] = {{2.0f, "Track 3 Pitch: +12.00"}, {0.5f, "Track 3 Pitch: -12.00"}, {1.0f, "Track 3 Pitch:  0.00"}};

    for (const auto& c : cases)
    {
        processor.repitchTrack (3, c.ratio, 0.0f);
        EXPECT_EQ (widget.getPitchText(), c.text) << c.ratio;
    }

    // Every hundredth from -24 to +24: the digits painted are those of the text.
    auto& track = processor.getTrack (3);

    // 4801 pitches, one per cent; for example n = −1205 must read "-12.05". ASSERT stops at the
    // first mismatch rather than failing thousands of times.
    for (int n = -2400; n <= 2400; ++n)
    {
        track.setPitch (std::pow (2.0f, (float) n / 1200.0f));
        const auto readout = PitchWidget::getReadout (widget.getSemitones() + widget.getDragDelta());
        // The readout leaves the sign empty at zero, so a space is put in its place to match the
        // text.
        const auto sign = readout.sign.isEmpty() ? juce::String (" ") : readout.sign;
        const auto painted = sign + juce::String (readout.semitones.getIntValue()) + "." + readout.cents;
        const auto expected = juce::String (n > 0 ? "+" : (n < 0 ? "-" : " ")) + juce::String::formatted ("%i.%02i", std::abs (n) / 100, std::abs (n) % 100);

        ASSERT_EQ (widget.getPitchText(), "Track 3 Pitch: " + expected) << n;
        ASSERT_EQ (painted, expected) << n;
    }
}

TEST_F (TrackStrip, PitchDragsMoveByTheirHalfAndCommitOnce)
{
    openEditor();
    auto& widget = strip (2).getPitchWidget();
    // The case positions depend on this 74 px width: x 10 falls in the semitone half and x 60 in
    // the cents half.
    ASSERT_EQ (widget.getWidth(), 74);

    struct Case
    {
        float x;  // 10: semitone half, 60: cents half
        float dy; // pixels upwards, in steps of one pixel
        bool ctrl;
        float semitones; // after mouse-up
    };
    const Case cases[] = {
        {10.0f, 8.0f, false, 2.0f},   // 2.25 less the half-semitone hold
        {10.0f, 1.0f, false, 0.0f},   // inside the hold
        {10.0f, 4.0f, false, 1.0f},   // 1.25 - 0.5, to whole semitones
        {10.0f, -8.0f, false, -2.0f}, // no hold downwards
        {60.0f, 10.0f, false, 0.25f}, // 0.75 - 0.5 in cents
        {60.0f, 10.0f, true, 0.5f},   // Ctrl: no hold
        {10.0f, 200.0f, false, 24.0f} // never past 24
    };

    for (const auto& c : cases)
    {
        setSemitones (2, 0.0f);
        ScopedModifierKeysOverride mods (c.ctrl ? juce::ModifierKeys (juce::ModifierKeys::ctrlModifier) : juce::ModifierKeys());
        const float y0 = 30.0f;

        // A Ctrl press resets the pitch, so Ctrl cases press with no modifier and set Ctrl only
        // for the drag.
        if (c.ctrl)
        {
            // Ctrl at the press resets; it counts during the drag only.
            mods.set ({});
            widget.mouseDown (at (widget, c.x, y0));
            mods.set (juce::ModifierKeys::ctrlModifier);
        }
        else
        {
            widget.mouseDown (at (widget, c.x, y0));
        }

        const int steps = (int) std::abs (c.dy);

        // The drag moves one pixel per event, upwards for positive dy and downwards for negative,
        // so every step passes through the widget.
        for (int i = 1; i <= steps; ++i)
            widget.mouseDrag (at (widget, c.x, y0 - (c.dy > 0 ? 1.0f : -1.0f) * (float) i));

        EXPECT_TRUE (undo().getUndoDescriptions().isEmpty()) << c.dy; // previewed only
        widget.mouseUp (at (widget, c.x, y0 - c.dy));

        EXPECT_NEAR (widget.getSemitones(), c.semitones, 0.001f) << c.x << " " << c.dy;
        // The track's ratio must be 2^(s/12) of the semitones shown.
        EXPECT_NEAR (processor.getTrack (2).getPitch(), std::pow (2.0f, c.semitones / 12.0f), 1.0e-4f) << c.dy;
        // One step per drag; a drag that ends where it began records none.
        const auto expected = c.semitones != 0.0f ? juce::StringArray ("Repitch Track") : juce::StringArray();
        EXPECT_EQ (undo().getUndoDescriptions(), expected) << c.dy;
    }
}

TEST_F (TrackStrip, DoubleClickDropsTheCentsOrThePitch)
{
    openEditor();
    auto& widget = strip (1).getPitchWidget();

    const struct
    {
        float x;
        float semitones;
    } cases[] = {{60.0f, 3.0f}, {10.0f, 0.0f}};

    for (const auto& c : cases)
    {
        // From 3.47 semitones, a double click on the cents half keeps 3 and one on the semitone
        // half returns to 0, each as a single step.
        setSemitones (1, 3.47f);
        ASSERT_NEAR (widget.getSemitones(), 3.47f, 0.001f);
        widget.mouseDown (at (widget, c.x, 20.0f, 2));
        widget.mouseUp (at (widget, c.x, 20.0f, 2));
        EXPECT_NEAR (widget.getSemitones(), c.semitones, 0.001f) << c.x;
        EXPECT_EQ (undo().getUndoDescriptions(), juce::StringArray ("Repitch Track")) << c.x;
    }

    // The last case leaves 0 semitones, which is ratio 1.
    EXPECT_FLOAT_EQ (processor.getTrack (1).getPitch(), 1.0f);
}

TEST_F (TrackStrip, ReverseButtonReversesOnRelease)
{
    openEditor();
    auto& button = strip (2).getReverseButton();
    // Pressing only shows the button as held; the clip reverses on release.
    button.mouseDown (at (button, 5.0f, 5.0f));
    EXPECT_TRUE (button.isPressed());
    EXPECT_FALSE (processor.getTrack (2).isReversed());

    // Released away from the button: still a reverse.
    button.mouseUp (at (button, 200.0f, 200.0f));
    EXPECT_FALSE (button.isPressed());
    EXPECT_TRUE (processor.getTrack (2).isReversed());
    EXPECT_EQ (undo().getUndoDescription(), "Reverse Clip");
}

TEST_F (TrackStrip, ArmButtonsFollowTheArmStateAndBlinkTogether)
{
    // The blinker reads this counter instead of real time, so adding 500 to it moves the blink
    // phase deterministically; it is set before the editor opens.
    juce::uint32 now = 1000;
    blinker.clock = [&now]
    { return now; };
    openEditor();

    strip (3).getArmButton().triggerClick();
    // The arm change reaches the processor through messages, so the test pumps until the processor
    // reports it.
    pumpUntil ([this]
               { return processor.isRecordEnabled (3); });
    EXPECT_TRUE (processor.isRecordEnabled (3));
    EXPECT_TRUE (strip (3).getArmButton().getToggleState());
    strip (3).getArmButton().triggerClick();
    pumpUntil ([this]
               { return !processor.isRecordEnabled (3); });
    EXPECT_FALSE (strip (3).getArmButton().getToggleState());

    // Recording asked for with no track armed: every arm button blinks.
    processor.getTransport().toggleRecord (true);
    blinker.update();
    ASSERT_TRUE (blinker.isArmWarningOn());

    // Three half-second steps cover both blink phases, and all four arm buttons must show the same
    // phase each time.
    for (int phase = 0; phase < 3; ++phase)
    {
        for (int track = 1; track <= 4; ++track)
            EXPECT_EQ (strip (track).getArmButton().getToggleState(), blinker.isBlinkOn()) << track;

        now += 500;
        blinker.update();
    }

    processor.getTransport().toggleRecord (true);
}

namespace
{
    /** The same with input bus 1 on, so that a track can record. */
    struct RecordingStrip : TrackStrip
    {
        void SetUp() override
        {
            auto layout = processor.getBusesLayout();
            // Input bus 0 becomes stereo before the base SetUp runs, and the layout must be
            // accepted.
            layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
            ASSERT_TRUE (processor.setBusesLayout (layout));
            TrackStrip::SetUp();
        }
    };
} // namespace

TEST_F (RecordingStrip, PitchAndReverseAreLockedWhileTheTrackRecords)
{
    openEditor();
    // Input 1 is routed and track 1 armed; rendering is then pumped until the track is actually
    // recording.
    set ("rec_input_1", 1.0f);
    processor.setRecordEnabled (1, true);
    auto& transport = processor.getTransport();
    transport.toggleRecord (true);
    transport.requestPlay (true);
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                render();
                                return processor.isTrackRecording (1); }));
    // The strip disables its controls asynchronously, so the test also waits for that.
    ASSERT_TRUE (pumpUntil ([this]
                            { return !strip (1).getPitchWidget().isEnabled(); }));

    EXPECT_FALSE (strip (1).getReverseButton().isEnabled());
    // Only the recording track is locked; track 2 stays editable.
    EXPECT_TRUE (strip (2).getPitchWidget().isEnabled());

    // Presses on them change nothing.
    auto& widget = strip (1).getPitchWidget();
    widget.mouseDown (at (widget, 10.0f, 30.0f));
    widget.mouseDrag (at (widget, 10.0f, 10.0f));
    widget.mouseUp (at (widget, 10.0f, 10.0f));
    auto& button = strip (1).getReverseButton();
    button.mouseDown (at (button, 5.0f, 5.0f));
    button.mouseUp (at (button, 5.0f, 5.0f));
    EXPECT_FLOAT_EQ (processor.getTrack (1).getPitch(), 1.0f);
    EXPECT_FALSE (processor.getTrack (1).isReversed());

    transport.toggleRecord (true);
    transport.requestPlay (false);
    // Stopping is pumped with a limit of 20000 until no track records and the strip is enabled
    // again.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                render();
                                return !processor.isAnyTrackRecording() && strip (1).getPitchWidget().isEnabled(); },
                            20000));
    EXPECT_TRUE (strip (1).getReverseButton().isEnabled());
}
