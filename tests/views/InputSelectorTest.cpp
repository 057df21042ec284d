/*
 * Exercises InputSelector, the per-track record-source button, along with the free functions that
 * build its menu, apply a menu choice and toggle arming. Tests set the rec_input_, rec_input_mode_
 * and rec_enabled_ parameters directly and read back the selector's text, tooltip, warning and
 * drawing alpha. Most checks pump the message loop because the selector picks up parameter and bus
 * changes through it. Each menu lists one item per input bus, with ids from 1, followed by the
 * three modes with ids 100 to 102. The parameters hold 1-based bus numbers, while getRecordInput
 * returns zero-based indices.
 */
#include "ViewsTestSupport.h"

#include "views/InputSelector.h"
#include "widgets/MenuLookAndFeel.h"

using namespace editor_testing;
using namespace views_testing;

namespace
{
    struct InputSelectorTest : ViewsFixture
    {
        PopupLookAndFeel buttonLook;
        MenuLookAndFeel menuLook;

        std::unique_ptr<InputSelector> make (int track, int style = 1)
        {
            // Each test builds its own selector after setting parameters, so the selector starts
            // from the values already in place.
            auto selector = std::make_unique<InputSelector> (processor, buttonLook, menuLook, style, track, true);
            selector->setSize (34, 22);
            return selector;
        }

        void setInput (int track, int bus, int mode)
        {
            // Both values are written as floats: the 1-based bus number and the mode, where 0 is
            // stereo, 1 is mono left and 2 is mono right.
            setRealValue ("rec_input_" + juce::String (track), (float) bus);
            setRealValue ("rec_input_mode_" + juce::String (track), (float) mode);
        }
    };
} // namespace

TEST_F (InputSelectorTest, ShowsTicksAndDescribesTheInput)
{
    ASSERT_TRUE (setActiveBuses (4, 7));

    struct Case
    {
        int bus, mode;
        const char* text;
        const char* busItem;
        const char* modeItem;
        const char* tooltip;
    };
    // Worked mapping: bus 3 with mode 1 shows "IN 3L". Stereo adds no suffix, giving "IN 1", and
    // mode 2 adds "R", giving "IN 4R".
    const Case cases[] = {
        {3, 1, "IN 3L", "Input Bus 3", "Mono Left", "Channel 2 Rec Source: Input Bus 3, Mono Left"},
        {1, 0, "IN 1", "Input Bus 1", "Stereo", "Channel 2 Rec Source: Input Bus 1, Stereo"},
        {4, 2, "IN 4R", "Input Bus 4", "Mono Right", "Channel 2 Rec Source: Input Bus 4, Mono Right"},
    };

    for (const auto& c : cases)
    {
        setInput (2, c.bus, c.mode);
        auto selector = make (2);
        EXPECT_EQ (selector->getInputText(), c.text);
        EXPECT_EQ (selector->getTooltipText(), c.tooltip);

        const auto items = listItems (createRecordingInputMenu (processor, 2));
        // Seven items: four bus entries for the four active buses plus three modes.
        ASSERT_EQ (items.size(), 7u);

        for (const auto& item : items)
            EXPECT_EQ (item.ticked, item.text == c.busItem || item.text == c.modeItem) << c.text << ": " << item.text;
    }
}

TEST_F (InputSelectorTest, UnavailableBusesStaySelectableAndDim)
{
    ASSERT_TRUE (setActiveBuses (4, 7));
    auto selector = make (1);
    // The full-brightness alpha is measured while all four buses are active, as the reference for
    // the dimmed check.
    const int brightAlpha = maximumAlpha (*selector);

    ASSERT_TRUE (setActiveBuses (1, 7));
    const auto items = listItems (createRecordingInputMenu (processor, 1));
    const juce::String expected[] = {"Input Bus 1", "Input Bus 2 (unavailable)", "Input Bus 3 (unavailable)",
                                     "Input Bus 4 (unavailable)", "Stereo", "Mono Left", "Mono Right"};
    const int ids[] = {1, 2, 3, 4, 100, 101, 102};

    ASSERT_EQ (items.size(), 7u);
    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ (items[i].text, expected[i]);
        EXPECT_EQ (items[i].id, ids[i]);
        // The buses beyond the first gain an "(unavailable)" suffix but stay enabled, so they can
        // still be chosen.
        EXPECT_TRUE (items[i].enabled);
    }

    // Choosing item id 3 while bus 1 was current selects Input Bus 3, which getRecordInput reports
    // as zero-based index 2.
    applyRecordingInputChoice (processor, 1, 1, 3);
    EXPECT_EQ (processor.getRecordInput (1), 2);
    ASSERT_TRUE (pumpUntil ([&]
                            { return selector->getTooltipText() == "Channel 1 Rec Source: Input Bus 3, Stereo (unavailable)"; }));
    EXPECT_EQ (selector->getInputText(), "IN 3");
    EXPECT_FALSE (selector->isCurrentBusAvailable());
    // Dimmed drawing is about half the bright alpha, within a tolerance of 2.
    EXPECT_NEAR (maximumAlpha (*selector), brightAlpha / 2, 2);
}

TEST_F (InputSelectorTest, AChoiceIsOneNamedStepThatUndoRestores)
{
    ASSERT_TRUE (setActiveBuses (4, 7));
    setInput (3, 2, 0);
    auto selector = make (3);
    auto& mode = parameter ("rec_input_mode_3");

    applyRecordingInputChoice (processor, 3, 2, 102);
    EXPECT_EQ (processor.getRecordInputMode (3), 2);
    // The undo step is named after the parameter's name shortened to 30 characters, and the choice
    // records exactly one action.
    EXPECT_EQ (undo().getUndoDescription(), "Change " + mode.getName (30));
    EXPECT_EQ (undo().getNumActionsInCurrentTransaction(), 1);
    ASSERT_TRUE (pumpUntil ([&]
                            { return selector->getTooltipText().endsWith ("Mono Right"); }));

    // A single undo restores stereo and leaves nothing more to undo.
    ASSERT_TRUE (undo().undo());
    EXPECT_EQ (processor.getRecordInputMode (3), 0);
    EXPECT_FALSE (undo().canUndo());
    ASSERT_TRUE (pumpUntil ([&]
                            { return selector->getTooltipText().endsWith ("Stereo"); }));
    EXPECT_EQ (selector->getInputText(), "IN 2");
}

TEST_F (InputSelectorTest, TheCurrentEntryOrADismissedMenuChangesNothing)
{
    setInput (4, 3, 1);
    undo().clearUndoHistory();

    struct Case
    {
        int busWhenOpened, result;
    };
    // Bus 3 in mono left is current. Item 3 re-picks the same bus and 101 re-picks mono left,
    // while 0 and -1 are dismissed menus. None of them may change a value or add an undo step.
    for (const auto c : {Case{3, 3}, Case{3, 101}, Case{3, 0}, Case{3, -1}})
    {
        applyRecordingInputChoice (processor, 4, c.busWhenOpened, c.result);
        EXPECT_EQ (processor.getRecordInput (4), 2) << c.result;
        EXPECT_EQ (processor.getRecordInputMode (4), 1) << c.result;
        EXPECT_FALSE (undo().canUndo()) << c.result;
    }
}

TEST_F (InputSelectorTest, ChoicesBecomeTheDefaultsOfNewInstances)
{
    setInput (2, 1, 0);
    applyRecordingInputChoice (processor, 2, 1, 4);
    applyRecordingInputChoice (processor, 2, 4, 101);

    // Preferences keep the 1-based bus number and the mode, so "4" comes back as index 3 in a
    // fresh processor.
    EXPECT_EQ (storedPreference ("input_2"), "4");
    EXPECT_EQ (storedPreference ("input_mode_2"), "1");

    VornakiteAudioProcessor next;
    EXPECT_EQ (next.getRecordInput (2), 3);
    EXPECT_EQ (next.getRecordInputMode (2), 1);
}

TEST_F (InputSelectorTest, ChangesFromOtherThreadsReachTheSelectorOnTheMessageThread)
{
    ASSERT_TRUE (setActiveBuses (4, 7));
    setInput (1, 2, 0);
    auto selector = make (1);
    ASSERT_EQ (selector->getTooltipText(), "Channel 1 Rec Source: Input Bus 2, Stereo");

    // Both changes come from outside the message thread, and the selector's text updates only
    // after the message loop has been pumped.
    ASSERT_TRUE (setActiveBusesOnAnotherThread (1, 7));
    ASSERT_TRUE (pumpUntil ([&]
                            { return selector->getTooltipText().endsWith (" (unavailable)"); }));

    std::thread automation ([&]
                            { setRealValue ("rec_input_mode_1", 2.0f); });
    automation.join();
    ASSERT_TRUE (pumpUntil ([&]
                            { return selector->getTooltipText() == "Channel 1 Rec Source: Input Bus 2, Mono Right (unavailable)"; }));
}

TEST_F (InputSelectorTest, ArmTogglesRecordEnable)
{
    juce::Component source;
    // Track 3 starts disarmed, so the first toggle arms it and the second disarms it.
    for (const bool expected : {true, false})
    {
        toggleRecordEnabled (processor, 3, source);
        EXPECT_EQ (processor.isRecordEnabled (3), expected);
    }
}

TEST_F (InputSelectorTest, ArmingATrackOnAnUnavailableBusSaysSoBesideItsSelector)
{
    ASSERT_TRUE (setActiveBuses (1, 7));
    setInput (2, 2, 0);
    setRealValue ("rec_enabled_2", 0.0f);

    juce::Component window;
    window.setSize (200, 120);
    auto selector = make (2);
    window.addAndMakeVisible (*selector);
    // The window is put on the desktop so the selector is showing and can display its warning
    // bubble.
    window.addToDesktop (0);
    window.setVisible (true);

    EXPECT_TRUE (selector->getWarningText().isEmpty());

    // Armed on "Input Bus 2", which is not given: the words come before any take.
    setRealValue ("rec_enabled_2", 1.0f);
    const juce::String expected = "Track 2 is armed on Input Bus 2, which the audio input does not give: it would record silence. "
                                  "Choose another input here.";
    // The warning text is available at once after arming, and the bubble follows after pumping.
    EXPECT_EQ (selector->getWarningText(), expected);
    ASSERT_TRUE (pumpUntil ([&]
                            { return selector->getTooltip() != nullptr && selector->getTooltip()->getText() == expected; }));

    // Another input it is given: no more words.
    selector->hidePopupDisplay();
    setInput (2, 1, 1);
    EXPECT_TRUE (selector->getWarningText().isEmpty());
    testing_support::runMessageLoop (50);
    EXPECT_EQ (selector->getTooltip(), nullptr);

    // The bus going while the track is armed on it says so again.
    setInput (2, 2, 0);
    ASSERT_TRUE (pumpUntil ([&]
                            { return selector->getTooltip() != nullptr; }));
    selector->hidePopupDisplay();
    setRealValue ("rec_enabled_2", 0.0f);
    setInput (2, 1, 0);
    testing_support::runMessageLoop (50);
    ASSERT_TRUE (setActiveBuses (2, 7));
    setInput (2, 2, 0);
    setRealValue ("rec_enabled_2", 1.0f);
    testing_support::runMessageLoop (50);
    EXPECT_EQ (selector->getTooltip(), nullptr) << "a bus that is given says nothing";
    ASSERT_TRUE (setActiveBuses (1, 7));
    ASSERT_TRUE (pumpUntil ([&]
                            { return selector->getTooltip() != nullptr && selector->getTooltip()->getText() == expected; }));

    window.removeChildComponent (selector.get());
}

// While any modal component is open, the warning text is still computed but no bubble is shown
// over it.
TEST_F (InputSelectorTest, NoBubbleComesWhileAMenuIsOpen)
{
    ASSERT_TRUE (setActiveBuses (1, 7));
    setInput (1, 2, 0);
    setRealValue ("rec_enabled_1", 0.0f);

    juce::Component window;
    window.setSize (200, 200);
    auto selector = make (1);
    window.addAndMakeVisible (*selector);
    window.addToDesktop (0);
    window.setVisible (true);

    // A menu open (a modal component of the desktop, as the input menu is):
    // the track armed on a bus it is not given brings no bubble over it.
    juce::Component menu;
    menu.setSize (100, 100);
    menu.addToDesktop (0);
    menu.setVisible (true);
    // enterModalState gives the modal component manager an active entry, standing for the open
    // input menu.
    menu.enterModalState (false);
    ASSERT_GT (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    setRealValue ("rec_enabled_1", 1.0f);
    ASSERT_TRUE (pumpUntil ([&]
                            { return selector->getWarningText().isNotEmpty(); }));
    testing_support::runMessageLoop (50);
    EXPECT_EQ (selector->getTooltip(), nullptr) << "a bubble covers the open menu";

    // Leaves modal state so later tests do not start with a modal component open.
    menu.exitModalState (0);
    window.removeChildComponent (selector.get());
}
