/*
 * Tests of the editor window against a real processor and the resource archive. They cover its
 * size under the shared window-scale preference, the layout and stacking of its content wrapper,
 * and the undo, redo and escape keys. They also check how a state of newer format locks the
 * editor, which file drags it accepts, how an invalid cassette is reported, and that a knob drag
 * shows exactly one value display. Each test opens its own editor, and shared preferences a test
 * changes are put back by ScopedWindowScale or by hand.
 */
#include "EditorTestSupport.h"

#include "editor/VornakiteAudioProcessorEditor.h"
#include "widgets/GUIAssets.h"
#include "widgets/HMKnob.h"
#include "widgets/ParameterEdits.h"

using namespace editor_testing;

namespace
{
    // The archive override is a member of the derived fixture, so it is built after the base
    // fixture's processor. It covers the editors that tests open.
    struct EditorWindow : EditorFixture
    {
        GUIAssets::ScopedArchiveOverride archive{juce::File (DRAVOLUNE_RESOURCE_ARCHIVE)};

        std::unique_ptr<VornakiteAudioProcessorEditor> open()
        {
            // The tests rely on createEditor returning this editor type and use the result
            // directly.
            return std::unique_ptr<VornakiteAudioProcessorEditor> (
                dynamic_cast<VornakiteAudioProcessorEditor*> (processor.createEditor()));
        }

        /** A document of a format newer than this version understands. */
        juce::MemoryBlock newerState (int version)
        {
            // Takes the processor's current state and rewrites only its stateFormatVersion, so the
            // version alone makes the document unsupported. newerState (3) gives the current patch
            // labelled format 3.
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
            // This is EXPECT rather than ASSERT because gtest's fatal assertions only compile in
            // functions returning void.
            EXPECT_NE (xml, nullptr);
            xml->setAttribute ("stateFormatVersion", version);
            juce::MemoryBlock newer;
            juce::AudioProcessor::copyXmlToBinary (*xml, newer);
            return newer;
        }
    };

    // Sets the shared window scale for a scope and restores the value found on entry, so one
    // test's scale does not carry into the next.
    struct ScopedWindowScale
    {
        explicit ScopedWindowScale (float scale)
            : previous (getSharedPreferences()->getWindowScale())
        {
            getSharedPreferences()->setWindowScale (scale);
        }
        ~ScopedWindowScale() { getSharedPreferences()->setWindowScale (previous); }
        float previous;
    };
} // namespace

TEST_F (EditorWindow, SizeFollowsTheScaleBeyondOneHundredth)
{
    struct Case
    {
        float scale;
        int width, height;
        float contentScale;
    };
    // 1.005 is within a hundredth of 1, so size and content scale stay at 1. At 1.25, 950 × 1.25 =
    // 1187.5 rounds to 1188 and 679 × 1.25 = 848.75 rounds to 849. At 0.5, 679 × 0.5 = 339.5
    // rounds to 340.
    const Case cases[] = {{1.0f, 950, 679, 1.0f}, {1.005f, 950, 679, 1.0f}, {1.25f, 1188, 849, 1.25f}, {0.5f, 475, 340, 0.5f}};

    for (const auto& c : cases)
    {
        // Declared before the editor, so the scale is set before the editor opens and restored
        // only after the editor is destroyed.
        ScopedWindowScale scale (c.scale);
        auto editor = open();
        SCOPED_TRACE (c.scale);
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        EXPECT_NEAR (editor->getContentScale(), c.contentScale, 1.0e-4f);
        // Only the content scale changes; the wrapper keeps its unscaled 950 by 679 bounds in
        // every case.
        EXPECT_EQ (editor->getContentWrapper().getBounds(), juce::Rectangle<int> (0, 0, 950, 679));
    }
}

TEST_F (EditorWindow, RescalesWhenThePreferenceChanges)
{
    ScopedWindowScale scale (1.0f);
    auto editor = open();
    ASSERT_EQ (editor->getWidth(), 950);
    getSharedPreferences()->setWindowScale (1.25f);
    // The editor takes up the new preference through the message loop, not at once, so the test
    // pumps until the width matches.
    ASSERT_TRUE (pumpUntil ([&]
                            { return editor->getWidth() == 1188; }));
    EXPECT_EQ (editor->getHeight(), 849);
}

TEST_F (EditorWindow, WrapperHoldsMenuBarOverMainArea)
{
    ScopedWindowScale scale (1.0f);
    auto editor = open();
    // The menu bar is 29 pixels on top and the main area fills the remaining 650 of 679. The drop
    // overlay covers the whole wrapper.
    EXPECT_EQ (editor->getMenuArea().getBounds(), juce::Rectangle<int> (0, 0, 950, 29));
    EXPECT_EQ (editor->getMainArea().getBounds(), juce::Rectangle<int> (0, 29, 950, 650));
    EXPECT_EQ (editor->getSampleDropOverlay().getBounds(), juce::Rectangle<int> (0, 0, 950, 679));
    EXPECT_FALSE (editor->getUnsupportedStateOverlay().isVisible());

    // Children later in the list are drawn on top, so the menu sits over the main area and the
    // drop overlay over both.
    const auto& children = editor->getContentWrapper().getChildren();
    EXPECT_LT (children.indexOf (&editor->getMainArea()), children.indexOf (&editor->getMenuArea()));
    EXPECT_LT (children.indexOf (&editor->getMenuArea()), children.indexOf (&editor->getSampleDropOverlay()));
}

TEST_F (EditorWindow, UndoRedoKeys)
{
    auto editor = open();
    auto& speed = parameter ("tape_speed");
    const float before = speed.getValue();

    // Opening a change step makes the write one undoable transaction, which is what Ctrl+Z takes
    // back.
    beginChangeStep (&undo(), speed);
    writeParameter (speed, 0.9f, &tree(), &undo());
    ASSERT_NEAR (speed.getValue(), 0.9f, 1.0e-3f);

    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_NEAR (speed.getValue(), before, 1.0e-3f);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('Y', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_NEAR (speed.getValue(), 0.9f, 1.0e-3f);

    // Keys the editor does not handle return false, so they pass on. This includes z without Ctrl,
    // Ctrl+Q, and Escape when MIDI learn is off.
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('z', {}, 0)));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('q', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));

    // While a track records, the keys are left to the host.
    processor.prepareToPlay (44100.0, 256);
    juce::AudioBuffer<float> buffer (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), 256);
    // Returns true so it can sit in a pump predicate: each poll renders one block, and that moves
    // the transport toward recording.
    auto render = [&]
    {
        juce::MidiBuffer midi;
        buffer.clear();
        processor.processBlock (buffer, midi);
        return true;
    };
    // Track 1 is record-enabled and recording is armed before play is requested. Recording itself
    // starts only as blocks are rendered.
    processor.setRecordEnabled (1, true);
    processor.getTransport().toggleRecord (true);
    processor.getTransport().requestPlay (true);
    ASSERT_TRUE (pumpUntil ([&]
                            { return render() && processor.isAnyTrackRecording(); }));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_NEAR (speed.getValue(), 0.9f, 1.0e-3f);

    // The second toggle ends recording. The track and resources are then reset so the processor is
    // left idle.
    processor.getTransport().toggleRecord (true);
    ASSERT_TRUE (pumpUntil ([&]
                            { return render() && !processor.isAnyTrackRecording(); }));
    processor.setRecordEnabled (1, false);
    processor.releaseResources();
}

TEST_F (EditorWindow, EscapeEndsMidiLearn)
{
    auto editor = open();
    processor.setMidiLearnActive (true);
    ASSERT_TRUE (processor.isMidiLearnActive());
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (processor.isMidiLearnActive());
}

TEST_F (EditorWindow, NewerStateShowsTheNoticeAndSwallowsEverything)
{
    auto editor = open();
    // 3 is beyond the format 2 the notice says this version supports.
    const auto newer = newerState (3);
    processor.setStateInformation (newer.getData(), (int) newer.getSize());
    ASSERT_TRUE (processor.isStateUnsupported());

    ASSERT_TRUE (pumpUntil ([&]
                            { return editor->getUnsupportedStateOverlay().isVisible(); }));
    EXPECT_EQ (editor->getUnsupportedStateOverlay().stateFormatVersion, 3);
    EXPECT_TRUE (UnsupportedStateOverlay::makeMessage (3).startsWith ("This session uses state format 3, while this version of Dravolune supports formats up to 2."));
    EXPECT_FALSE (editor->getMainArea().isEnabled());
    EXPECT_FALSE (editor->getMenuArea().isEnabled());
    // As the last child, the overlay is drawn over everything and takes the clicks.
    EXPECT_EQ (editor->getContentWrapper().getChildren().getLast(), &editor->getUnsupportedStateOverlay());

    // With the overlay up, the editor consumes every key, but Escape no longer ends MIDI learn,
    // and cassette drags are refused.
    processor.setMidiLearnActive (true);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (processor.isMidiLearnActive());
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('a', {}, 0)));
    EXPECT_FALSE (editor->isInterestedInFileDrag ({"/tmp/SONG.cassette"}));

    // An editor opened on an instance that is already unsupported starts so.
    auto second = open();
    EXPECT_TRUE (second->getUnsupportedStateOverlay().isVisible());
}

TEST_F (EditorWindow, AcceptsOneCassetteFileOnly)
{
    auto editor = open();
    struct Case
    {
        juce::StringArray files;
        bool accepted;
    };
    // The extension is matched regardless of case. Exactly one file is required, so two cassettes
    // or an empty list are refused.
    const Case cases[] = {
        {{"/tmp/SONG.CASSETTE"}, true},
        {{"/tmp/song.cassette"}, true},
        {{"/tmp/take.wav"}, false},
        {{"/tmp/a.cassette", "/tmp/b.cassette"}, false},
        {{}, false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (editor->isInterestedInFileDrag (c.files), c.accepted) << c.files.joinIntoString (",");

    editor->fileDragEnter ({"/tmp/SONG.CASSETTE"}, 0, 0);
    EXPECT_TRUE (editor->getSampleDropOverlay().isHighlighted());
    editor->fileDragExit ({"/tmp/SONG.CASSETTE"});
    EXPECT_FALSE (editor->getSampleDropOverlay().isHighlighted());
}

TEST_F (EditorWindow, InvalidCassetteLeavesThePatch)
{
    auto editor = open();
    // A file with the cassette extension but no zip inside. loadCassette reports it invalid
    // directly, then the same file goes through a drop.
    juce::TemporaryFile bogus (".cassette");
    ASSERT_TRUE (bogus.getFile().replaceWithText ("not a zip"));
    const auto result = processor.loadCassette (bogus.getFile());
    EXPECT_EQ (result.status, LoadResult::invalid);

    editor->fileDragEnter ({bogus.getFile().getFullPathName()}, 10, 10);
    editor->filesDropped ({bogus.getFile().getFullPathName()}, 10, 10);
    EXPECT_FALSE (editor->getSampleDropOverlay().isHighlighted());

    // The alert is looked for among the wrapper's children, and the last one found is kept.
    juce::AlertWindow* alert = nullptr;
    for (auto* child : editor->getContentWrapper().getChildren())
        if (auto* window = dynamic_cast<juce::AlertWindow*> (child))
            alert = window;

    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Invalid Cassette file");
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    // Cancelling the modal components dismisses the alert. The loop waits up to 2 s for the
    // wrapper to be back to five children.
    pumpUntil ([&]
               { return editor->getContentWrapper().getNumChildComponents() == 5; },
               2000);
}

TEST_F (EditorWindow, AKnobDragShowsItsValueOnce)
{
    const bool tooltipsBefore = getSharedPreferences()->areTooltipsEnabled();
    getSharedPreferences()->setTooltipsEnabled (true);
    auto editor = open();
    auto& wrapper = editor->getContentWrapper();
    auto& stack = wrapper.getValueHudOverlay();

    // Every value display the musician sees: bubbles beside widgets and rows of the stack.
    const auto visibleDisplays = [&]
    {
        int count = 0;
        std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
        {
            for (auto* child : c.getChildren())
            {
                if (dynamic_cast<Tooltip*> (child) != nullptr && child->isVisible())
                    ++count;
                visit (*child);
            }
        };
        visit (wrapper);

        if (stack.isVisible())
            count += (int) stack.getEntries().size();

        return count;
    };

    struct Case
    {
        const char* knob;
        bool ownBubble; // the knob's value bubble, else the stack, shows the value
    };

    const Case cases[] = {
        {"tapeSpeedKnob", true},
        {"delay_feedback", true},
        {"delay_time", false}, // no bubble of its own
    };

    for (const auto& c : cases)
    {
        auto* knob = dynamic_cast<HMKnob*> (editor->getMainArea().findChild (c.knob));
        ASSERT_NE (knob, nullptr) << c.knob;
        knob->setVisible (true);
        // Ticking is turned off because the real pointer never hovers the knob, and its tick would
        // take the bubble away mid-test.
        knob->setTicking (false); // the real pointer never hovers it; its tick would take the bubble away

        // Drags up by 10 pixels inside the knob, from y 20 to y 10.
        knob->mouseDown (mouseAt (*knob, {5.0f, 20.0f}));
        knob->mouseDrag (mouseAt (*knob, {5.0f, 10.0f}));

        if (c.ownBubble)
        {
            ASSERT_TRUE (pumpUntil ([&]
                                    { return knob->getTooltipComponent() != nullptr; }))
                << c.knob;
        }

        // More message-loop time, so a second display has a chance to appear before counting.
        testing_support::runMessageLoop (20);
        EXPECT_EQ (visibleDisplays(), 1) << c.knob;
        EXPECT_EQ (knob->getTooltipComponent() != nullptr, c.ownBubble) << c.knob;
        EXPECT_EQ (stack.getEntries().size(), c.ownBubble ? 0u : 1u) << c.knob;

        // Releases the knob, hides its bubble, restores ticking, and waits up to 3 s for the stack
        // to empty, so the next case starts with nothing shown.
        knob->mouseUp (mouseAt (*knob, {5.0f, 10.0f}));
        knob->hidePopupDisplay();
        knob->setTicking (true);
        ASSERT_TRUE (pumpUntil ([&]
                                { return stack.getEntries().empty(); },
                                3000))
            << c.knob;
    }

    // Restores the tooltip setting found at the start, since it is a shared preference.
    getSharedPreferences()->setTooltipsEnabled (tooltipsBefore);
}
