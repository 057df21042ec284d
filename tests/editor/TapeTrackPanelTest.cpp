/*
 * Checks one TapeTrackPanel at a time: arming and the recording warning blink, which dropped files
 * it takes, how far a knob drags for its full range, that it ignores drops and clicks while its
 * track records, and that malformed dropped names change nothing. PanelRig gives the panel a
 * ParameterInteractionController for the track's level parameter and a RecordingWarningBlinker
 * whose clock reads rig.now, so blink timing is stepped by hand. TrackPanel runs on a PackFixture
 * processor, and RecordingTrackPanel on a RecordingFixture that can start and stop real takes.
 */
#include "PackFixture.h"

#include "core/RecordingFixture.h"
#include "editor/TapeTrackPanel.h"
#include "support/DroppedNames.h"
#include "widgets/ParameterInteractionController.h"
#include "widgets/RecordingWarningBlinker.h"

using namespace editor_testing;

namespace
{
    /** One panel with what the main area would give it. */
    struct PanelRig
    {
        // Member order matters: controller and warning are declared before panel, so both exist
        // when the panel is given references to them.
        PanelRig (VornakiteAudioProcessor& p, int track)
            : controller (*p.getParameterTree().getParameter ("level_" + juce::String (track)))
            , warning (p, p.getTransport())
            , panel (p, p.getParameterTree(), track, nullptr, &controller, warning)
        {
            // The lambda captures this, so the blinker's time is whatever the test writes to now.
            warning.clock = [this]
            { return now; };
        }

        juce::uint32 now = 0;
        ParameterInteractionController controller;
        RecordingWarningBlinker warning;
        TapeTrackPanel panel;
    };

    void pressPanelButton (HMButton& button)
    {
        // A press and a release at (2, 2), inside the button, act as one click.
        button.mouseDown (mouseAt (button, {2.0f, 2.0f}));
        button.mouseUp (mouseAt (button, {2.0f, 2.0f}));
    }

    struct TrackPanel : PackFixture
    {
    };
} // namespace

TEST_F (TrackPanel, ArmButtonTogglesTheTrackAndBlinksWithTheWarning)
{
    PanelRig rig (*processor, 3);
    auto& arm = rig.panel.getArmButton();
    auto* armed = processor->getRecordEnableParameter (3);
    ASSERT_NE (armed, nullptr);
    EXPECT_EQ (armed->getParameterID(), "rec_enabled_3");
    EXPECT_EQ (arm.getTooltip(), "Arm Track 3 for Recording");
    EXPECT_FALSE (arm.isOn());

    pressPanelButton (arm);
    EXPECT_TRUE (processor->isRecordEnabled (3));
    EXPECT_EQ (armed->getValue(), 1.0f);
    EXPECT_TRUE (arm.isOn());
    EXPECT_EQ (arm.getTooltip(), "Disarm Track 3");

    pressPanelButton (arm);
    EXPECT_FALSE (processor->isRecordEnabled (3));
    EXPECT_EQ (armed->getValue(), 0.0f);
    EXPECT_FALSE (arm.isOn());
    EXPECT_EQ (arm.getTooltip(), "Arm Track 3 for Recording");

    // Recording asked for with no track armed: the arm buttons blink.
    processor->getTransport().toggleRecord (true);
    ASSERT_TRUE (processor->getTransport().isRecordPending() || processor->getTransport().isRecording());
    // With no track armed, asking to record sets the arm warning. The button is lit at the first
    // update and dark 500 later, so arm.isOn follows the blink, not only the arm state.
    rig.warning.update();
    ASSERT_TRUE (rig.warning.isArmWarningOn());
    EXPECT_TRUE (arm.isOn());
    rig.now += 500;
    rig.warning.update();
    EXPECT_FALSE (arm.isOn());

    // Once armed, the button stays lit.
    pressPanelButton (arm);
    // Arming track 3 while the warning runs keeps its button lit through every further 500 step.
    for (int i = 0; i < 3; ++i)
    {
        rig.now += 500;
        rig.warning.update();
        EXPECT_TRUE (arm.isOn()) << i;
    }

    processor->getTransport().toggleRecord (true);
}

TEST_F (TrackPanel, TakesOneAudioFileDroppedOntoIt)
{
    PanelRig rig (*processor, 2);
    auto& panel = rig.panel;

    struct Case
    {
        juce::StringArray files;
        bool interested;
    };
    // Only a single file with an audio extension is taken, in any letter case (.AIFF). Two files
    // are refused even though each is audio, as are text and cassette files.
    const Case cases[] = {
        {{"/tmp/Loop.AIFF"}, true},
        {{"/tmp/loop.wav"}, true},
        {{"/tmp/loop.flac"}, true},
        {{"/tmp/loop.aif"}, true},
        {{"/tmp/a.wav", "/tmp/b.wav"}, false},
        {{"/tmp/notes.txt"}, false},
        {{"/tmp/song.cassette"}, false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (panel.isInterestedInFileDrag (c.files), c.interested) << c.files[0];

    const auto sample = writeSample ("Dropped.wav");
    // The drop highlight follows enter and exit, and a drop clears it as well.
    panel.fileDragEnter ({sample.getFullPathName()}, 5, 5);
    EXPECT_TRUE (panel.getDropHighlight().isHighlighted());
    panel.fileDragExit ({sample.getFullPathName()});
    EXPECT_FALSE (panel.getDropHighlight().isHighlighted());

    panel.fileDragEnter ({sample.getFullPathName()}, 5, 5);
    panel.filesDropped ({sample.getFullPathName()}, 5, 5);
    EXPECT_FALSE (panel.getDropHighlight().isHighlighted());
    // The load finishes while the processor is pumped, so the check waits until the track points
    // at the file and is no longer loading. The shown name is the file name without its extension.
    ASSERT_TRUE (pumpUntil (*processor, [&]
                            { return processor->getTrack (2).getLocation().path == sample.getFullPathName() && !processor->getTrack (2).isLoading(); }));
    EXPECT_EQ (processor->getTrack (2).getLocation().scheme, SampleLocation::file);
    EXPECT_EQ (panel.getNameDisplay().getShownText(), "Dropped");
}

TEST_F (TrackPanel, KnobsTake150PixelsForTheirFullRange)
{
    PanelRig rig (*processor, 1);

    // A detent adds its 15 px of hold to the sweep.
    struct Case
    {
        TapeTrackPanel::KnobIndex index;
        float pixels;
    };
    // Each knob starts at 0 and is dragged up from y = 200. At 2 px short of its range it stays
    // below 1; at the full range it reaches exactly 1. Drive takes 150 px, while pan and
    // reverbSend take 150 + 15 = 165.
    for (const auto& c : {Case{TapeTrackPanel::drive, 150.0f}, Case{TapeTrackPanel::pan, 165.0f}, Case{TapeTrackPanel::reverbSend, 165.0f}})
    {
        auto& knob = rig.panel.getKnob (c.index);
        knob.getParameter()->setValueNotifyingHost (0.0f);
        knob.mouseDown (mouseAt (knob, {10.0f, 200.0f}));
        knob.mouseDrag (mouseAt (knob, {10.0f, 200.0f - (c.pixels - 2.0f)}));
        EXPECT_LT (knob.getParameter()->getValue(), 1.0f) << c.index;
        knob.mouseDrag (mouseAt (knob, {10.0f, 200.0f - c.pixels}));
        EXPECT_FLOAT_EQ (knob.getParameter()->getValue(), 1.0f) << c.index;
        knob.mouseUp (mouseAt (knob, {10.0f, 200.0f - c.pixels}));
    }
}

//==============================================================================
namespace
{
    struct RecordingTrackPanel : recordingTests::RecordingFixture
    {
        // Fonts, the asset archive and an empty set of held modifier keys stay in force for each
        // recording test.
        EditorDefaultLookAndFeel::Scope fonts;
        GUIAssets::ScopedArchiveOverride archive{juce::File (DRAVOLUNE_RESOURCE_ARCHIVE)};
        ScopedModifierKeysOverride modifiers{{}};
    };
} // namespace

TEST_F (RecordingTrackPanel, WhileTheTrackRecordsDropsAndClicksDoNothing)
{
    PanelRig rig (processor, 1);
    auto& panel = rig.panel;
    auto& display = panel.getNameDisplay();
    juce::TemporaryFile sample (".wav");
    testing_support::writeSineWav (sample.getFile(), 440.0, 0.25, 48000.0);

    startRecording ({1});
    ASSERT_TRUE (processor.getTrack (1).isRecordingTake());

    // While track 1 records a take, the panel refuses the file, and a drop onto it still clears a
    // highlight that was left on.
    EXPECT_FALSE (panel.isInterestedInFileDrag ({sample.getFile().getFullPathName()}));
    panel.getDropHighlight().setHighlighted (true);
    panel.filesDropped ({sample.getFile().getFullPathName()}, 5, 5);
    EXPECT_FALSE (panel.getDropHighlight().isHighlighted());

    // Neither a Ctrl-click nor a plain click on the name display opens a modal component while the
    // track records.
    display.mouseDown (mouseAt (display, {40.0f, 5.0f}, juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier));
    display.mouseDown (mouseAt (display, {40.0f, 5.0f}));
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    stopRecordingAndWait ({1});
    // The take, not the dropped file; the Ctrl-click removed nothing.
    EXPECT_FALSE (processor.getTrack (1).getLocation().isEmpty());
    EXPECT_NE (processor.getTrack (1).getLocation().path, sample.getFile().getFullPathName());
}

TEST_F (TrackPanel, DroppedNamesThatAreNotStrictUtf8AreIgnored)
{
    PanelRig rig (*processor, 2);
    auto& panel = rig.panel;
    // Every malformed name is refused by the drag check and by filesDropped: track 2 starts no
    // load and keeps an empty location.
    const auto names = testing_support::malformedDroppedNames (".wav");

    for (size_t i = 0; i < names.size(); ++i)
    {
        EXPECT_FALSE (panel.isInterestedInFileDrag ({names[i]})) << i;
        panel.filesDropped ({names[i]}, 5, 5);
        EXPECT_FALSE (processor->getTrack (2).isLoading()) << i;
        EXPECT_TRUE (processor->getTrack (2).getLocation().isEmpty()) << i;
    }

    // The panel still takes a good name.
    const auto sample = writeSample ("AfterBadNames.wav");
    panel.filesDropped ({sample.getFullPathName()}, 5, 5);
    ASSERT_TRUE (pumpUntil (*processor, [&]
                            { return processor->getTrack (2).getLocation().path == sample.getFullPathName() && !processor->getTrack (2).isLoading(); }));
}
