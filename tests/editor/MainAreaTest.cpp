/*
 * Checks MainArea against its layout and its processor. The tests cover where each named child
 * sits, which children show for given switch parameters and overlay pages, and how clicks on the
 * bare panel close pages. They also cover how the auto-fader button, Alt and track-fader drags
 * drive crossfades, the order of MIDI learn targets, and a parameter shared by two controls. The
 * fixture builds a fresh MainArea over the processor and tree and finds children by component
 * name. Parameters are set through the host-notifying call, and some visibility changes are waited
 * for by pumping the message loop.
 */
#include "EditorTestSupport.h"

#include "editor/MainArea.h"
#include "editor/MainAreaLayout.h"
#include "widgets/GUIAssets.h"

using namespace editor_testing;

namespace
{
    struct MainAreaTest : EditorFixture
    {
        GUIAssets::ScopedArchiveOverride archive{juce::File (DRAVOLUNE_RESOURCE_ARCHIVE)};

        std::unique_ptr<MainArea> make() { return std::make_unique<MainArea> (processor, tree()); }

        // Converts a child's bounds into the area's coordinates, so nested children such as the
        // tape speed knob are checked against the same origin as top-level ones.
        static juce::Rectangle<int> boundsIn (MainArea& area, juce::Component& child)
        {
            return area.getLocalArea (&child, child.getLocalBounds());
        }

        juce::Component& child (MainArea& area, const juce::String& name)
        {
            auto* c = area.findChild (name);
            EXPECT_NE (c, nullptr) << name;
            // A missing name fails the expectation above, and the shared empty component returned
            // in its place lets the caller keep chaining calls instead of dereferencing null.
            static juce::Component none;
            return c != nullptr ? *c : none;
        }

        // The value is JUCE's normalised 0 to 1 parameter value.
        void set (const juce::String& id, float value)
        {
            parameter (id).setValueNotifyingHost (value);
        }
    };
} // namespace

TEST_F (MainAreaTest, EveryChildSitsAtItsPlace)
{
    auto area = make();
    namespace L = MainAreaLayout;
    ASSERT_EQ (area->getBounds(), juce::Rectangle<int> (0, 0, 950, 650));

    struct Case
    {
        const char* name;
        juce::Point<int> topLeft;
    };
    // Track panels start at x = 20 and step by 112, the width checked below. tapeSpeedKnob and
    // tapeSpeedTrimmer are given as offsets from the origin at (579, 459), which tapeControls and
    // trimmerPanel share.
    const Case cases[] = {
        {"Panel", {0, 0}},
        {"trackPanel1", {20, 0}},
        {"trackPanel2", {132, 0}},
        {"trackPanel3", {244, 0}},
        {"trackPanel4", {356, 0}},
        {"delay_on", {9, 561}},
        {"delay_time", {77, 581}},
        {"delay_sync", {148, 609}},
        {"delay_feedback", {220, 581}},
        {"delay_tilt", {296, 581}},
        {"delay_level", {363, 581}},
        {"delayDisplay", {131, 585}},
        {"delayDisplayDark", {130, 578}},
        {"reverb_on", {483, 561}},
        {"reverb_predelay", {552, 581}},
        {"reverb_decay", {621, 581}},
        {"reverb_cutoff", {692, 581}},
        {"reverb_tilt", {763, 581}},
        {"reverb_level", {835, 581}},
        {"autoFadeButton", {486, 361}},
        {"masterFader", {505, 405}},
        {"mainMeter", {546, 422}},
        {"mainMeterShineLeft", {545, 421}},
        {"mainMeterShineRight", {557, 421}},
        {"delayMeter", {37, 569}},
        {"reverbMeter", {511, 569}},
        {"delayMeterShine", {35, 567}},
        {"reverbMeterShine", {509, 567}},
        {"tapeControls", {579, 459}},
        {"trimmerPanel", {579, 459}},
        {"tapeSpeedKnob", {579 + 268, 459 + 13}},
        {"tapeSpeedTrimmer", {579 + 287, 459 + 31}},
        {"tapeCounter", {605, 213}},
        {"rtzButton", {768, 208}},
        {"locator1Button", {850, 209}},
        {"locator2Button", {875, 209}},
        {"locator3Button", {898, 209}},
        {"setLocator1Button", {850, 231}},
        {"setLocator2Button", {875, 231}},
        {"setLocator3Button", {898, 231}},
        {"cueButton", {592, 417}},
        {"stopButton", {631, 417}},
        {"playButton", {666, 417}},
        {"rewindButton", {701, 417}},
        {"ffButton", {736, 417}},
        {"reverseButton", {771, 417}},
        {"recordButton", {806, 417}},
        {"retrig", {851, 271}},
        {"on_bar", {887, 271}},
        {"bars", {856, 320}},
        {"tape_type", {856, 370}},
        {"artwork", {607, 258}},
        {"CassetteLid", {595, 255}},
        {"tapeReel", {630, 280}},
        {"screenPixels", {-2, 0}},
        {"TapeEditor", {0, 0}},
        {"MidiLearnOverlay", {0, 0}},
        {"trimmerPanelToggle1", {579, 459}},
    };

    for (const auto& c : cases)
        EXPECT_EQ (boundsIn (*area, child (*area, c.name)).getTopLeft(), c.topLeft) << c.name;

    EXPECT_EQ (boundsIn (*area, child (*area, "trackPanel2")).getWidth(), 112);
    EXPECT_EQ (boundsIn (*area, child (*area, "trackPanel2")).getHeight(), 550);
    EXPECT_EQ (boundsIn (*area, child (*area, "delayDisplay")), juce::Rectangle<int> (131, 585, 54, 19));
    EXPECT_EQ (boundsIn (*area, child (*area, "MidiLearnOverlay")), area->getLocalBounds());
    EXPECT_EQ (child (*area, "mainMeter").getWidth(), 21);
    EXPECT_EQ (child (*area, "mainMeter").getHeight(), 102);

    // The corners of the trimmer panel, wherever its picture puts them.
    auto& trimmers = child (*area, "trimmerPanel");
    // The fourth corner toggle is 20 by 20 at the panel's bottom right: w + 559 = 579 + w − 20 and
    // h + 439 = 459 + h − 20.
    const int w = trimmers.getWidth(), h = trimmers.getHeight();
    EXPECT_GT (w, 0);
    EXPECT_EQ (boundsIn (*area, child (*area, "trimmerPanelToggle4")), juce::Rectangle<int> (w + 559, h + 439, 20, 20));

    // Track panel children.
    auto& strip = area->getTrackPanel (3);
    // Children of track panel 3 sit at the track layout's positions in the panel's own
    // coordinates, and its pan knob is bound to pan_3.
    EXPECT_EQ (strip.getKnob (TapeTrackPanel::drive).getPosition(), MainAreaLayout::Track::driveKnob);
    EXPECT_EQ (strip.getLevelFader().getPosition(), MainAreaLayout::Track::levelFader);
    EXPECT_EQ (strip.getMuteButton().getPosition(), MainAreaLayout::Track::muteButton);
    EXPECT_EQ (strip.getKnob (TapeTrackPanel::pan).getParameter(), processor.findParameter ("pan_3"));
}

TEST_F (MainAreaTest, SwitchesShowTheirSections)
{
    // Set before make(), so the area's first state already reflects them.
    set ("trimmers", 1.0f);
    set ("delay_on", 0.0f);
    set ("delay_sync", 1.0f);
    auto area = make();

    EXPECT_TRUE (child (*area, "trimmerPanel").isVisible());
    EXPECT_FALSE (child (*area, "tapeControls").isVisible());
    EXPECT_FALSE (child (*area, "delayDisplay").isVisible());
    EXPECT_FALSE (child (*area, "delayMeter").isVisible());
    EXPECT_TRUE (child (*area, "delayDisplayDark").isVisible());
    EXPECT_FALSE (child (*area, "delay_time").isVisible());
    EXPECT_TRUE (child (*area, "delay_time_synced").isVisible());
    auto& sync = dynamic_cast<HMButton&> (child (*area, "delay_sync"));
    EXPECT_TRUE (sync.getFilmstrip().image == GUIAssets::get ("SyncButtonDark.png"));

    set ("trimmers", 0.0f);
    set ("delay_on", 1.0f);
    set ("reverb_on", 0.0f);
    // Waits until the message loop has brought the switch changes to the area, then checks the
    // rest of the new state.
    ASSERT_TRUE (pumpUntil ([&]
                            { return child (*area, "tapeControls").isVisible(); }));
    EXPECT_FALSE (child (*area, "trimmerPanel").isVisible());
    EXPECT_TRUE (child (*area, "delayDisplay").isVisible());
    EXPECT_FALSE (child (*area, "delayDisplayDark").isVisible());
    EXPECT_FALSE (child (*area, "reverbMeter").isVisible());
    EXPECT_TRUE (sync.getFilmstrip().image == GUIAssets::get ("SyncButton.png"));

    // A picture of another size is never swapped in: the button keeps its own.
    const auto shown = sync.getFilmstrip().image;
    // setFilmstrip refuses a 10 by 30 image in three frames and returns false, and the image shown
    // before stays.
    EXPECT_FALSE (sync.setFilmstrip (makeFilmstrip (makeImage (10, 30), 3)));
    EXPECT_TRUE (sync.getFilmstrip().image == shown);

    // The hidden corner toggles open the trimmer panel; the fourth says so on hover.
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ (dynamic_cast<HiddenToggleButton&> (child (*area, "trimmerPanelToggle" + juce::String (n))).getTooltipText(),
                   n == 4 ? "Show Trimmer Panel" : "")
            << n;

    // A press and release on toggle 2 is enough to turn trimmers on, even though only toggle 4
    // carries a tooltip.
    auto& toggle = dynamic_cast<HiddenToggleButton&> (child (*area, "trimmerPanelToggle2"));
    toggle.mouseDown (mouseAt (toggle, {5, 5}));
    toggle.mouseUp (mouseAt (toggle, {5, 5}));
    EXPECT_GT (parameter ("trimmers").getValue(), 0.5f);
    ASSERT_TRUE (pumpUntil ([&]
                            { return child (*area, "trimmerPanel").isVisible(); }));
}

TEST_F (MainAreaTest, OverlayPagesFollowTheProcessor)
{
    auto area = make();
    struct Case
    {
        int page;
        const char* visible;
    };
    const Case cases[] = {
        {0, ""},
        {1, "TapeEditor"},
        {2, "DravoPackDisplay"},
        {3, "AssignOutputsComponent"},
        {5, "DravoPackDisplay"},
        {6, "DravoPackDisplay"},
        {7, "RenameSamples"},
        {8, "MissingSamplesComponent"},
    };
    const char* pages[] = {"TapeEditor", "DravoPackDisplay", "AssignOutputsComponent", "RenameSamples", "MissingSamplesComponent"};

    for (const auto& c : cases)
    {
        // Every case starts with no overlay and neither modal page, so a page left by the case
        // before cannot show.
        processor.setOverlayPage (0);
        processor.closeModalPage (7);
        processor.closeModalPage (8);

        // Pages 7 and 8 are opened as modal pages, the rest as overlay pages; pages 5 and 6 show
        // the same pack display as page 2.
        if (c.page == 7 || c.page == 8)
            processor.showModalPage (c.page);
        else
            processor.setOverlayPage (c.page);

        // Called directly, so the check does not depend on when the area would hear of the change.
        area->uiStateChanged();

        for (auto* name : pages)
            EXPECT_EQ (child (*area, name).isVisible(), juce::String (name) == c.visible) << c.page << " " << name;

        // screenPixels shows exactly when some page does; page 0 shows none.
        EXPECT_EQ (child (*area, "screenPixels").isVisible(), juce::String (c.visible).isNotEmpty()) << c.page;
    }
}

TEST_F (MainAreaTest, BarePanelClickClosesTheTopPage)
{
    auto area = make();
    processor.setOverlayPage (1);
    processor.showModalPage (7);
    area->uiStateChanged();

    // With modal page 7 over overlay 1, the first click closes only the modal page; the second
    // click, at the same point, closes the overlay and leaves page 0.
    area->mouseDown (mouseAt (*area, {500, 100}));
    EXPECT_EQ (processor.getOverlayPage(), 1);
    area->mouseDown (mouseAt (*area, {500, 100}));
    EXPECT_EQ (processor.getOverlayPage(), 0);
}

TEST_F (MainAreaTest, AutoFadeButtonSwitchesAllTracksInOneStep)
{
    // Only track 2's switch is on, and that alone turns the shared button on.
    set ("auto_fader_2", 1.0f);
    auto area = make();
    // History is cleared, so the description checked below belongs to the click.
    undo().clearUndoHistory();
    auto& button = dynamic_cast<HMButton&> (child (*area, "autoFadeButton"));
    EXPECT_TRUE (button.isOn());

    button.mouseDown (mouseAt (button, {5, 5}));
    button.mouseUp (mouseAt (button, {5, 5}));

    for (int track = 1; track <= 4; ++track)
        EXPECT_LT (parameter ("auto_fader_" + juce::String (track)).getValue(), 0.5f) << track;

    // All four switches go off in one undoable step, so one undo restores each track as it was:
    // track 2 on, track 1 off.
    EXPECT_EQ (undo().getUndoDescription(), "Disable Automatic Faders");
    EXPECT_FALSE (button.isOn());

    undo().undo();
    EXPECT_GT (parameter ("auto_fader_2").getValue(), 0.5f);
    EXPECT_LT (parameter ("auto_fader_1").getValue(), 0.5f);
}

TEST_F (MainAreaTest, AltPreviewAndCrossfadeOverAllHeldTracks)
{
    for (int t = 1; t <= 4; ++t)
    {
        // All switches off and every level at 0.707945, so the Alt crossfade starts from equal
        // levels.
        set ("auto_fader_" + juce::String (t), 0.0f);
        set ("level_" + juce::String (t), 0.707945f);
    }

    auto area = make();
    auto& button = dynamic_cast<HMButton&> (child (*area, "autoFadeButton"));

    {
        // With Alt held from the start of the drag, every switch previews on, on the shared button
        // and on each track panel.
        ScopedModifierKeysOverride alt (juce::ModifierKeys::altModifier);
        area->trackFaderDragStarted (2);
        EXPECT_TRUE (button.isOn());
        for (int t = 1; t <= 4; ++t)
            EXPECT_TRUE (area->getTrackPanel (t).getAutoFaderButton().isOn()) << t;

        // With no switch on, Alt crossfades over every track, switches ignored.
        auto* handler = area->getAutoCrossfade();
        ASSERT_NE (handler, nullptr);
        for (int t : {1, 3, 4})
            EXPECT_TRUE (handler->isManagingTrack (t)) << t;
        EXPECT_FALSE (handler->isManagingTrack (2));

        // The expectation keeps the sum of squared levels: 4 × 0.707945² shared by the three
        // unheld tracks gives each 0.707945 × √(4/3) ≈ 0.817.
        parameter ("level_2").setValueNotifyingHost (0.0f);
        for (int t : {1, 3, 4})
            EXPECT_NEAR (parameter ("level_" + juce::String (t)).getValue(), 0.707945f * std::sqrt (4.0f / 3.0f), 1.0e-3f) << t;

        area->trackFaderDragEnded (2);
    }

    // After the drag ends the crossfade is gone and the switches read off again, so Alt only
    // previewed them.
    EXPECT_EQ (area->getAutoCrossfade(), nullptr);
    EXPECT_FALSE (button.isOn());
    for (int t = 1; t <= 4; ++t)
        EXPECT_FALSE (area->getTrackPanel (t).getAutoFaderButton().isOn()) << t;
}

TEST_F (MainAreaTest, AltStopsASwitchedCrossfadeAndItsReleaseStartsItAgain)
{
    for (int t = 1; t <= 4; ++t)
    {
        // Tracks 1 and 2 are switched on, 3 and 4 off, all at 0.707945.
        set ("auto_fader_" + juce::String (t), t <= 2 ? 1.0f : 0.0f);
        set ("level_" + juce::String (t), 0.707945f);
    }

    auto area = make();
    auto& button = dynamic_cast<HMButton&> (child (*area, "autoFadeButton"));
    // Dragging track 1 crossfades only the other switched track, 2; track 3 is off and stays out.
    area->trackFaderDragStarted (1);
    ASSERT_NE (area->getAutoCrossfade(), nullptr);
    EXPECT_EQ (area->getHeldAutoFaderTracks(), (std::set<int>{1}));
    EXPECT_TRUE (area->getAutoCrossfade()->isManagingTrack (2));
    EXPECT_FALSE (area->getAutoCrossfade()->isManagingTrack (3));

    {
        // Alt previews every switch off and ends the crossfade.
        ScopedModifierKeysOverride alt (juce::ModifierKeys::altModifier);
        // Called with Alt held mid-drag: the crossfade ends and every switch previews off, so
        // moving level_1 to 0.5 leaves level_2 at 0.707945.
        area->trackFaderModifiersChanged (1);
        EXPECT_EQ (area->getAutoCrossfade(), nullptr);
        EXPECT_FALSE (button.isOn());
        EXPECT_FALSE (area->getTrackPanel (2).getAutoFaderButton().isOn());

        parameter ("level_1").setValueNotifyingHost (0.5f);
        EXPECT_NEAR (parameter ("level_2").getValue(), 0.707945f, 1.0e-6f);
    }

    // Released, it starts again from the levels as they are now.
    area->trackFaderModifiersChanged (1);
    ASSERT_NE (area->getAutoCrossfade(), nullptr);
    EXPECT_TRUE (button.isOn());
    EXPECT_TRUE (area->getTrackPanel (2).getAutoFaderButton().isOn());
    parameter ("level_1").setValueNotifyingHost (0.0f);
    // Moving level_1 from 0.5 to 0 hands its squared level to track 2: weight = 1 + (0.5 /
    // 0.707945)² ≈ 1.499, so level_2 ≈ 0.707945 × 1.224 ≈ 0.867, capped at 1.
    const float weight = 1.0f + std::pow (0.5f / 0.707945f, 2.0f);
    EXPECT_NEAR (parameter ("level_2").getValue(), std::min (1.0f, 0.707945f * std::sqrt (weight)), 1.0e-3f);

    area->trackFaderDragEnded (1);
    EXPECT_EQ (area->getAutoCrossfade(), nullptr);
}

TEST_F (MainAreaTest, SeventySixLearnTargetsInOrder)
{
    auto area = make();
    // 40 targets for the area, then nine for each of four tracks: 40 + 36 = 76.
    const auto targets = area->makeMidiLearnTargets();
    ASSERT_EQ (targets.size(), 76u);

    // tape_speed to dropouts appear twice, from index 0 for the main controls and again from index
    // 5 for the trimmers; indexes 0 and 5 are tapeSpeedKnob and tapeSpeedTrimmer, as checked
    // below.
    const char* ids[] = {"tape_speed", "tape_lag", "wobble", "noise_level", "dropouts", "tape_speed", "tape_lag",
                         "wobble", "noise_level", "dropouts", "wow", "flutter", "drift", "wow_frequency",
                         "flutter_frequency", "delay_on", "delay_sync", "delay_time", "delay_time_synced",
                         "delay_feedback", "delay_tilt", "delay_level", "reverb_on", "reverb_predelay",
                         "reverb_decay", "reverb_cutoff", "reverb_tilt", "reverb_level", "master_level", "retrig",
                         "on_bar", "bars", "tape_type", "return_to_zero", "locator_state_1", "locator_state_2",
                         "locator_state_3", "locator_set_1", "locator_set_2", "locator_set_3"};

    for (size_t i = 0; i < std::size (ids); ++i)
    {
        EXPECT_EQ (targets[i].targetID, ids[i]) << i;
        EXPECT_NE (targets[i].component, nullptr) << i;
    }

    // Then each track panel's strip, tracks 1 to 4.
    const char* prefixes[] = {"level_", "pan_", "drive_", "low_eq_", "high_eq_", "delay_amount_", "reverb_amount_", "mute_", "solo_"};
    const int trims[] = {0, 8, 8, 8, 8, 8, 8, 3, 3};

    // For i ≥ 40, track = (i − 40) / 9 + 1 and k = (i − 40) % 9: i = 58 gives track 3 and k = 0,
    // so the target is level_3.
    for (size_t i = 40; i < targets.size(); ++i)
    {
        const auto track = (int) (i - 40) / 9 + 1;
        const auto k = (i - 40) % 9;
        EXPECT_EQ (targets[i].targetID, prefixes[k] + juce::String (track)) << i;
        EXPECT_EQ (targets[i].widthReduction, trims[k]) << i;
        // Height trims are 0 for the level fader, 4 for mute and solo (k = 7 and 8) and 8 for the
        // knobs in between.
        EXPECT_EQ (targets[i].heightReduction, k == 0 ? 0 : k >= 7 ? 4
                                                                   : 8)
            << i;
        ASSERT_NE (targets[i].component, nullptr) << i;
        EXPECT_EQ (targets[i].component->getParentComponent(), &area->getTrackPanel (track)) << i;
    }

    EXPECT_EQ (targets[0].component, area->findChild ("tapeSpeedKnob"));
    EXPECT_EQ (targets[5].component, area->findChild ("tapeSpeedTrimmer"));
    EXPECT_EQ (targets[34].component, area->findChild ("locator1Button"));
    EXPECT_EQ (targets[34].heightReduction, -1);
    EXPECT_EQ (targets[39].widthReduction, 2);
    EXPECT_EQ (targets[39].heightReduction, 6);
    EXPECT_EQ (targets[0].widthReduction, 6);
    EXPECT_EQ (targets[0].heightReduction, 4);

    auto* overlay = dynamic_cast<MidiLearnOverlay*> (area->findChild ("MidiLearnOverlay"));
    ASSERT_NE (overlay, nullptr);
    EXPECT_EQ (overlay->getTargets().size(), 76u);
}

TEST_F (MainAreaTest, SpeedKnobAndPotentiometerShareTheParameter)
{
    auto area = make();
    auto& knob = dynamic_cast<HMKnob&> (child (*area, "tapeSpeedKnob"));
    auto& pot = dynamic_cast<HMKnob&> (child (*area, "tapeSpeedTrimmer"));
    EXPECT_EQ (knob.getParameter(), pot.getParameter());
    // Both controls share tape_speed, so setting it to the normalised maximum 1.0 moves both to
    // the same frame, 126.
    set ("tape_speed", 1.0f);
    EXPECT_EQ (knob.getCurrentFrame(), 126);
    EXPECT_EQ (pot.getCurrentFrame(), 126);
}
