/*
 * Tests the menu bar against a live processor. Each fixture test builds a MenuArea on the
 * fixture's processor and parameter tree inside a sized ContentWrapper. It drives the bar through
 * simulated button presses or direct processor calls. Because many of the bar's updates arrive
 * asynchronously, it pumps the message loop until the expected state shows. A second fixture,
 * built on the recording fixture, checks which controls recording disables and which stay usable.
 */
#include "EditorTestSupport.h"
#include "MenuTestSupport.h"

#include "core/RecordingFixture.h"
#include "editor/MenuArea.h"
#include "widgets/ContentWrapper.h"
#include "widgets/EditorDefaultLookAndFeel.h"
#include "widgets/GUIAssets.h"

using namespace editor_testing;

namespace
{
    using Control = MenuArea::Control;

    // Sends a mouse down and then a mouse up at the same point two pixels inside the button, so
    // the button sees one complete click.
    void press (HMButton& button)
    {
        button.mouseDown (mouseAt (button, {2.0f, 2.0f}));
        button.mouseUp (mouseAt (button, {2.0f, 2.0f}));
    }

    // Only direct children of the wrapper are searched. An alert is found only if it was added to
    // the wrapper itself; otherwise the result is null.
    juce::AlertWindow* findAlert (juce::Component& wrapper)
    {
        for (auto* child : wrapper.getChildren())
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (child))
                return alert;

        return nullptr;
    }

    struct MenuBar : EditorFixture
    {
        // As a member initializer, the archive override exists before SetUp builds the bar and
        // lasts until the fixture itself is destroyed, after TearDown.
        GUIAssets::ScopedArchiveOverride archive{juce::File (DRAVOLUNE_RESOURCE_ARCHIVE)};
        ContentWrapper wrapper;
        std::unique_ptr<MenuArea> bar;

        void SetUp() override
        {
            EditorFixture::SetUp();
            wrapper.setSize (950, 679);
            bar = std::make_unique<MenuArea> (processor, tree());
            wrapper.addAndMakeVisible (*bar);
        }

        void TearDown() override
        {
            // Menus or alerts a test left open are cancelled while the bar still exists. The bar
            // is then destroyed, and a short message-loop run delivers callbacks queued during the
            // test.
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            bar.reset();
            testing_support::runMessageLoop (5);
        }

        HMButton& button (Control c) { return bar->getButton (c); }
    };
} // namespace

// The monitor button starts hidden and only appears once a track is armed for recording.
TEST_F (MenuBar, FollowsArmingMonitoringTheSavePageAndMidiLearn)
{
    auto& monitor = button (Control::monitor);
    EXPECT_FALSE (monitor.isVisible());
    EXPECT_FALSE (bar->getBlocker().isVisible());
    EXPECT_FALSE (bar->getMidiLearnBanner().isVisible());
    EXPECT_EQ (button (Control::tapeEditor).getTooltip(), "Show Tape Editor");

    // Arming is reflected asynchronously, so the visibility change is waited for rather than
    // checked at once.
    processor.setRecordEnabled (1, true);
    ASSERT_TRUE (pumpUntil ([&]
                            { return monitor.isVisible(); }));

    // Lit while monitoring is off; the press switches it.
    for (const bool monitoring : {true, false, true})
    {
        // A press happens only when the state differs, so from monitoring off the sequence true,
        // false, true costs three presses. Each time, the button is lit exactly when monitoring is
        // off, and the tooltip names what the next press would do.
        if (processor.isMonitoringInput() != monitoring)
            press (monitor);

        ASSERT_TRUE (pumpUntil ([&]
                                { return processor.isMonitoringInput() == monitoring && monitor.isOn() == !monitoring; }))
            << monitoring;
        EXPECT_EQ (monitor.getTooltip(), monitoring ? "Disable Monitoring" : "Enable Monitoring");
    }

    processor.setRecordEnabled (1, false);
    ASSERT_TRUE (pumpUntil ([&]
                            { return !monitor.isVisible(); }));

    // Pressing save opens the cassette save page as the overlay, shows the blocker and lights the
    // button. Closing the page is checked without pumping, so the bar must react within
    // closeModalPage itself.
    press (button (Control::save));
    EXPECT_EQ (processor.getOverlayPage(), VornakiteAudioProcessor::cassetteSavePage);
    EXPECT_TRUE (bar->getBlocker().isVisible());
    EXPECT_TRUE (button (Control::save).isOn());
    processor.closeModalPage (VornakiteAudioProcessor::cassetteSavePage);
    EXPECT_FALSE (bar->getBlocker().isVisible());
    EXPECT_FALSE (button (Control::save).isOn());

    // The banner shows at once when learn mode starts. Its exit button takes no keyboard focus,
    // and clicking it leaves learn mode once the loop has run.
    processor.setMidiLearnActive (true);
    EXPECT_TRUE (bar->getMidiLearnBanner().isVisible());
    EXPECT_EQ (bar->getMidiLearnExitButton().getButtonText(), "Exit");
    EXPECT_FALSE (bar->getMidiLearnExitButton().getWantsKeyboardFocus());
    bar->getMidiLearnExitButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return !processor.isMidiLearnActive(); }));
    EXPECT_FALSE (bar->getMidiLearnBanner().isVisible());

    // The tape editor button toggles the editor, stays lit while it is shown, and its tooltip then
    // offers to hide it.
    press (button (Control::tapeEditor));
    EXPECT_TRUE (processor.isTapeEditorVisible());
    EXPECT_TRUE (button (Control::tapeEditor).isOn());
    EXPECT_EQ (button (Control::tapeEditor).getTooltip(), "Hide Tape Editor");
}

TEST_F (MenuBar, UndoAndRedoFollowTheHistory)
{
    auto& undoButton = button (Control::undo);
    auto& redoButton = button (Control::redo);
    EXPECT_FALSE (undoButton.isEnabled());
    EXPECT_EQ (undoButton.getTooltip(), "");

    // Each call opens a new named transaction and changes one property through the undo manager,
    // so every call is exactly one undo step named after the edit.
    const auto edit = [&] (const char* name, int value)
    {
        undo().beginNewTransaction (name);
        tree().state.setProperty ("menuBarTest", value, &undo());
    };

    struct Step
    {
        std::function<void()> act;
        bool undoEnabled, redoEnabled;
        const char *undoTip, *redoTip;
    };
    // The first name ends in a space, but its expected tooltips do not, so the text is trimmed on
    // its way to the tooltip. Trace: after both edits, undo offers Pan 2. One undo offers Drive 1
    // and redo offers Pan 2. A second undo empties and disables undo. Redo reapplies Drive 1.
    const Step steps[] = {
        {[&]
         { edit ("Change Drive 1 ", 1); },
         true, false, "Undo Change Drive 1", ""},
        {[&]
         { edit ("Change Pan 2", 2); },
         true, false, "Undo Change Pan 2", ""},
        {[&]
         { press (undoButton); },
         true, true, "Undo Change Drive 1", "Redo Change Pan 2"},
        {[&]
         { press (undoButton); },
         false, true, "", "Redo Change Drive 1"},
        {[&]
         { press (redoButton); },
         true, true, "Undo Change Drive 1", "Redo Change Pan 2"},
    };

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        const auto& step = steps[i];
        step.act();
        // Tooltips update asynchronously, so the loop waits on both tooltips first and only then
        // checks the enabled states.
        ASSERT_TRUE (pumpUntil ([&]
                                { return undoButton.getTooltip() == step.undoTip && redoButton.getTooltip() == step.redoTip; }))
            << i << ": " << undoButton.getTooltip() << " / " << redoButton.getTooltip();
        EXPECT_EQ (undoButton.isEnabled(), step.undoEnabled) << i;
        EXPECT_EQ (redoButton.isEnabled(), step.redoEnabled) << i;
    }
}

// Cassettes in the loaded cassette's folder are stepped through in name order, wrapping at both
// ends.
TEST_F (MenuBar, PreviousAndNextStepThroughTheCassettesAndWrap)
{
    juce::TemporaryFile folderFile;
    const auto folder = folderFile.getFile();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto first = folder.getChildFile ("A.cassette");
    ASSERT_TRUE (processor.saveCassette (first));

    struct Case
    {
        std::vector<const char*> others; // besides "A", which is loaded
        bool removeLoaded;               // then no entry is current
        Control button;
        const char* expected;
    };
    // With A loaded among A, b and c, previous wraps to c and next gives b. With A moved away from
    // A, b, c, d, previous gives the last entry d and next gives c. Alone in the folder, next
    // reloads A itself.
    const Case cases[] = {
        {{"b", "c"}, false, Control::previousPatch, "c"},
        {{"b", "c"}, false, Control::nextPatch, "b"},
        {{"b", "c", "d"}, true, Control::previousPatch, "d"},
        {{"b", "c", "d"}, true, Control::nextPatch, "c"},
        {{}, false, Control::nextPatch, "A"},
    };

    for (const auto& c : cases)
    {
        // Each case starts from a folder holding only A.cassette, so copies made by earlier cases
        // are deleted first.
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.cassette"))
            if (f != first)
                f.deleteFile();

        for (const auto* name : c.others)
            ASSERT_TRUE (first.copyFileTo (folder.getChildFile (juce::String (name) + ".cassette")));

        // Reloading A before every press makes it the current cassette again, whatever the
        // previous case loaded.
        ASSERT_EQ (processor.loadCassette (first).status, LoadResult::loaded);
        ASSERT_EQ (processor.getProgramName (0), "A");

        const auto backup = folder.getChildFile ("A.keep");
        // A.keep does not end in .cassette, so the loaded cassette is gone from the folder's
        // cassettes while the press runs. It is moved back afterwards so the next case can load
        // it.
        if (c.removeLoaded)
        {
            ASSERT_TRUE (first.moveFileTo (backup));
        }

        press (button (c.button));
        EXPECT_EQ (processor.getProgramName (0), c.expected) << c.expected;

        if (c.removeLoaded)
        {
            ASSERT_TRUE (backup.moveFileTo (first));
        }
    }

    // After a new cassette there is nothing to step through.
    processor.newCassette();
    // After a new cassette, the browser lists nothing, so next leaves the program name unchanged.
    const auto name = processor.getProgramName (0);
    press (button (Control::nextPatch));
    EXPECT_EQ (processor.getProgramName (0), name);
    EXPECT_TRUE (bar->getPresetBrowser().getPresetList().empty());
}

// Choosing a directory still turns the load button off but leaves the location type at 0. Choosing
// the file sets type 1 with the file's full path as base.
TEST_F (MenuBar, ChosenCassetteLoadsAndTheLoadButtonGoesDark)
{
    juce::TemporaryFile cassette (".cassette");
    ASSERT_TRUE (processor.saveCassette (cassette.getFile()));
    processor.newCassette();

    auto& load = button (Control::load);
    load.setOn (true);
    bar->cassetteChosen (cassette.getFile().getParentDirectory());
    EXPECT_FALSE (load.isOn());
    EXPECT_EQ (processor.getPatchLocationType(), 0);

    load.setOn (true);
    bar->cassetteChosen (cassette.getFile());
    EXPECT_FALSE (load.isOn());
    EXPECT_EQ (processor.getPatchLocationType(), 1);
    EXPECT_EQ (processor.getPatchLocationBase(), cassette.getFile().getFullPathName());
}

// The patch declares a state format the processor reports as newer. The load is refused and the
// program name stays, and an alert with the fixed title appears in the wrapper asynchronously.
TEST_F (MenuBar, APatchOfANewerFormatIsReportedAndLeavesThePatch)
{
    const juce::String patch = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Vornakite stateFormatVersion=\"3\"/>";
    juce::MemoryInputStream stream (patch.toRawUTF8(), patch.getNumBytesAsUTF8(), false);
    const auto before = processor.getProgramName (0);
    EXPECT_EQ (processor.loadPatch (stream, "Future", "SomePack", 2, true, "Future.dravo").status, LoadResult::newerFormat);
    EXPECT_EQ (processor.getProgramName (0), before);

    ASSERT_TRUE (pumpUntil ([&]
                            { return findAlert (wrapper) != nullptr; }));
    EXPECT_EQ (findAlert (wrapper)->getName(), "Newer Dravolune version required");
}

//==============================================================================
namespace
{
    // The fonts scope and archive override live as members for the whole test. The bar itself is a
    // local of the test.
    struct RecordingMenuBar : recordingTests::RecordingFixture
    {
        EditorDefaultLookAndFeel::Scope fonts;
        GUIAssets::ScopedArchiveOverride archive{juce::File (DRAVOLUNE_RESOURCE_ARCHIVE)};
    };
} // namespace

TEST_F (RecordingMenuBar, RecordingDisablesEightControls)
{
    MenuArea bar (processor, processor.getParameterTree());
    // Two transactions followed by one undo leave both undo and redo available. This makes their
    // disabling under recording observable.
    processor.getUndoManager().beginNewTransaction ("Edit");
    processor.getParameterTree().state.setProperty ("menuBarTest", 1, &processor.getUndoManager());
    processor.getUndoManager().beginNewTransaction ("Edit");
    processor.getParameterTree().state.setProperty ("menuBarTest", 2, &processor.getUndoManager());
    processor.getUndoManager().undo();
    ASSERT_TRUE (pumpUntil ([&]
                            { return bar.getButton (Control::undo).isEnabled() && bar.getButton (Control::redo).isEnabled(); }));

    // These are the eight controls recording must disable; the vector is rebuilt on each call.
    const auto controls = [&]
    {
        return std::vector<juce::Component*>{&bar.getButton (Control::load), &bar.getButton (Control::save),
                                             &bar.getPresetBrowser(), &bar.getButton (Control::library),
                                             &bar.getButton (Control::previousPatch), &bar.getButton (Control::nextPatch),
                                             &bar.getButton (Control::undo), &bar.getButton (Control::redo)};
    };

    for (auto* c : controls())
        EXPECT_TRUE (c->isEnabled()) << c->getName();

    // Disabling happens asynchronously, so the loop waits for the load button before all eight are
    // checked.
    startRecording ({1});
    ASSERT_TRUE (processor.isAnyTrackRecording());
    ASSERT_TRUE (pumpUntil ([&]
                            { return !bar.getButton (Control::load).isEnabled(); }));

    for (auto* c : controls())
        EXPECT_FALSE (c->isEnabled()) << c->getName();

    // The settings menu and tape editor buttons stay usable while recording.
    EXPECT_TRUE (bar.getButton (Control::menu).isEnabled());
    EXPECT_TRUE (bar.getButton (Control::tapeEditor).isEnabled());

    // A '~' marks a disabled item. Every line must carry it exactly when it is one of these three
    // items, and the first two must each appear once.
    const auto menu = menu_testing::describe (bar.createSettingsMenu());
    for (const auto& line : menu)
        EXPECT_EQ (line.find ('~') != std::string::npos,
                   line == "~New Cassette" || line == "~MIDI Learn Mode" || line == "~Version: 2.0.0")
            << line;
    EXPECT_EQ (std::count (menu.begin(), menu.end(), "~New Cassette"), 1);
    EXPECT_EQ (std::count (menu.begin(), menu.end(), "~MIDI Learn Mode"), 1);

    // Recording on track 1 is stopped and waited for before the fixture tears down.
    stopRecordingAndWait ({1});
}
