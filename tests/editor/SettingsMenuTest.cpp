/*
 * Checks the settings menu that MenuArea builds: its items and ticks, what each action changes in
 * the processor and the preferences, window rescaling, and New Cassette. KnownPreferences saves
 * the shared preferences, sets known values and puts the saved ones back when destroyed. The
 * SettingsMenu fixture creates it after PackFixture's set-up, builds the MenuArea, and tears down
 * in reverse order. withWindowSizes gives the expected description of the whole menu for one
 * ticked window size, which describe results are compared against.
 */
#include "PackFixture.h"

#include "core/Preferences.h"
#include "editor/MenuArea.h"
#include "editor/VornakiteAudioProcessorEditor.h"
#include "widgets/GUIAssets.h"

using namespace editor_testing;
using namespace menu_testing;

namespace
{
    /** Puts the shared preferences in a known state and restores them afterwards. */
    struct KnownPreferences
    {
        // Known starting values are automatic switching, input only, vertical drag, snap and
        // tooltips on, and scale 1.0; withWindowSizes ticks its items to match.
        KnownPreferences()
        {
            prefs->setMonitorSwitchingMode (1);
            prefs->setMonitorTapeMode (0);
            prefs->setCircularMode (false);
            prefs->setSnapEnabled (true);
            prefs->setTooltipsEnabled (true);
            prefs->setWindowScale (1.0f);
        }

        ~KnownPreferences()
        {
            // The switching and tape modes are set as 1 or 0 but were saved as flags, so they are
            // mapped back here.
            prefs->setMonitorSwitchingMode (automatic ? 1 : 0);
            prefs->setMonitorTapeMode (withTape ? 1 : 0);
            prefs->setCircularMode (circular);
            prefs->setSnapEnabled (snap);
            prefs->setTooltipsEnabled (tooltips);
            prefs->setWindowScale (scale);
        }

        // Declared before the saved flags, so prefs is set when they are read. All these
        // initialisers run before the constructor body, so they hold the values from before the
        // known ones are applied.
        std::shared_ptr<Preferences> prefs = getSharedPreferences();
        bool automatic = prefs->isMonitorSwitchingAutomatic(), withTape = prefs->isMonitoringInputWithTape();
        bool circular = prefs->isCircularMode(), snap = prefs->isSnapEnabled(), tooltips = prefs->areTooltipsEnabled();
        float scale = prefs->getWindowScale();
    };

    /** Preferences of its own (the fixture's data folders), so that other
        test processes never read the settings these tests switch. */
    struct SettingsMenu : PackFixture
    {
        std::optional<KnownPreferences> known;
        std::unique_ptr<MenuArea> bar;

        void SetUp() override
        {
            PackFixture::SetUp();
            // Emplaced only after PackFixture::SetUp, so it saves and changes the preferences that
            // fixture provides. TearDown resets the bar before restoring them.
            known.emplace();
            bar = std::make_unique<MenuArea> (*processor, processor->getParameterTree());
        }

        void TearDown() override
        {
            bar.reset();
            known.reset();
            PackFixture::TearDown();
        }
    };

    // '>' opens a submenu whose items are indented by two spaces, '---' is a separator and '*'
    // marks a ticked item. Only the size whose text equals ticked gets a mark, so an empty ticked
    // string leaves every size unmarked.
    std::vector<std::string> withWindowSizes (const char* ticked)
    {
        std::vector<std::string> lines{
            "New Cassette",
            "---",
            "Show Trimmer Panel",
            "MIDI Learn Mode",
            "Virtual Keyboard",
            "Assign Outputs...",
            "Monitoring >",
            "  *Automatic",
            "  Manual",
            "  ---",
            "  *Hear Input Only",
            "  Hear Input and Tape Together",
            "---",
            "*Show Tooltips",
            "*Snap to Objects",
            "Knob Control >",
            "  *Vertical Drag",
            "  Circular Drag",
            "Window Size >",
        };

        for (const auto* size : {"50%", "75%", "100%", "125%", "150%", "175%", "200%"})
            lines.push_back (std::string ("  ") + (std::string (size) == ticked ? "*" : "") + size);

        for (const auto* line : {"---", "Dravopacks...", "---", "~Version: 2.0.0"})
            lines.push_back (line);

        return lines;
    }
} // namespace

TEST_F (SettingsMenu, ListsEveryItemWithItsTickAtTheMomentOfOpening)
{
    struct Case
    {
        float scale;
        const char* ticked;
    };
    // A scale of 1.05 still ticks 100%, while 1.125, halfway between 100% and 125%, ticks no size
    // at all.
    const Case cases[] = {{1.0f, "100%"}, {1.05f, "100%"}, {1.125f, ""}, {0.5f, "50%"}, {2.0f, "200%"}};

    for (const auto& c : cases)
    {
        known->prefs->setWindowScale (c.scale);
        EXPECT_EQ (describe (bar->createSettingsMenu()), withWindowSizes (c.ticked)) << c.scale;
    }

    // Ticks follow the settings.
    known->prefs->setCircularMode (true);
    known->prefs->setMonitorTapeMode (1);
    processor->setVirtualKeyboardVisible (true);
    const auto lines = describe (bar->createSettingsMenu());
    for (const auto* line : {"  *Circular Drag", "  Vertical Drag", "  *Hear Input and Tape Together", "*Virtual Keyboard"})
        EXPECT_NE (std::find (lines.begin(), lines.end(), line), lines.end()) << line;
}

TEST_F (SettingsMenu, ActionsReachTheProcessorAndThePreferences)
{
    struct Case
    {
        std::initializer_list<const char*> path;
        std::function<bool()> done;
    };
    // The cases run in order on one fixture, each choosing a path and checking its effect. The
    // toggles start from the KnownPreferences values, so choosing Snap or Tooltips turns it off.
    const Case cases[] = {
        {{"Snap to Objects"}, [&]
         { return !known->prefs->isSnapEnabled(); }},
        {{"Show Tooltips"}, [&]
         { return !known->prefs->areTooltipsEnabled(); }},
        {{"Monitoring", "Manual"}, [&]
         { return !known->prefs->isMonitorSwitchingAutomatic(); }},
        {{"Monitoring", "Hear Input and Tape Together"}, [&]
         { return known->prefs->isMonitoringInputWithTape(); }},
        {{"Knob Control", "Circular Drag"}, [&]
         { return known->prefs->isCircularMode(); }},
        {{"Window Size", "150%"}, [&]
         { return std::abs (known->prefs->getWindowScale() - 1.5f) < 0.001f; }},
        {{"Virtual Keyboard"}, [&]
         { return processor->isVirtualKeyboardVisible(); }},
        {{"Assign Outputs..."}, [&]
         { return processor->getOverlayPage() == VornakiteAudioProcessor::outputAssignmentPage; }},
        {{"Dravopacks..."}, [&]
         { return processor->getOverlayPage() == VornakiteAudioProcessor::installedPacksPage; }},
        {{"MIDI Learn Mode"}, [&]
         { return processor->isMidiLearnActive(); }},
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (choose (bar->createSettingsMenu(), c.path)) << *c.path.begin();
        EXPECT_TRUE (c.done()) << *c.path.begin();
    }

    // The settings reached the preferences file at once.
    {
        // A separately constructed Preferences must already see every choice made above.
        Preferences stored;
        EXPECT_FALSE (stored.isSnapEnabled());
        EXPECT_FALSE (stored.areTooltipsEnabled());
        EXPECT_FALSE (stored.isMonitorSwitchingAutomatic());
        EXPECT_TRUE (stored.isMonitoringInputWithTape());
        EXPECT_TRUE (stored.isCircularMode());
        EXPECT_NEAR (stored.getWindowScale(), 1.5f, 0.001f);
    }

    // The ticked size has no action.
    EXPECT_FALSE (choose (bar->createSettingsMenu(), {"Window Size", "150%"}));
    // Turns off the MIDI learn that the last case switched on.
    processor->setMidiLearnActive (false);

    // The trimmer panel switches without an undo step.
    auto& trimmers = *processor->getParameterTree().getParameter ("trimmers");
    processor->getUndoManager().clearUndoHistory();
    // The panel starts hidden: the first choice sets trimmers to 1.0, the second back to 0.0, and
    // neither leaves anything to undo.
    for (const float expected : {1.0f, 0.0f})
    {
        ASSERT_TRUE (choose (bar->createSettingsMenu(), {"Show Trimmer Panel"}));
        EXPECT_EQ (trimmers.getValue(), expected);
        EXPECT_FALSE (processor->getUndoManager().canUndo());
    }
}

TEST_F (SettingsMenu, ChoosingAWindowSizeRescalesTheEditor)
{
    // At scale 1.0 the editor is 950 wide; at 150% it must reach 950 × 1.5 = 1425. The new width
    // arrives later on the message loop, hence the polling.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    ASSERT_EQ (editor->getWidth(), 950);
    ASSERT_TRUE (choose (bar->createSettingsMenu(), {"Window Size", "150%"}));
    EXPECT_TRUE (editor_testing::pumpUntil ([&]
                                            { return editor->getWidth() == 1425; }));
}

TEST_F (SettingsMenu, NewCassetteClearsThePatchLocation)
{
    juce::TemporaryFile cassette (".cassette");
    // Saving and loading first gives the processor a patch location, so the reset to type 0
    // afterwards is a real change.
    ASSERT_TRUE (processor->saveCassette (cassette.getFile()));
    ASSERT_EQ (processor->loadCassette (cassette.getFile()).status, LoadResult::loaded);
    ASSERT_TRUE (choose (bar->createSettingsMenu(), {"New Cassette"}));
    EXPECT_EQ (processor->getPatchLocationType(), 0);
}
