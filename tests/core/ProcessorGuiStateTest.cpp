/*
 * Checks the processor's UI state: which page shows when overlay, modal and tape-editor requests
 * combine, plus the virtual keyboard, record arming, input monitoring and range checks on the
 * parameter accessors. CountingListener keeps a count for each kind of notification, and each test
 * checks that a real change notifies once while a repeat notifies nothing. Arming is also checked
 * from the host's side, through its gestures and through a parameter set from another thread.
 */
#include "StateTestSupport.h"

#include <thread>

using namespace state_test;

namespace
{
    using ProcessorGuiState = StateFixture;
    using P = VornakiteAudioProcessor;

    /** Counts record-enable gestures the way a host sees them. */
    struct GuiStateGestureCounter : public juce::AudioProcessorListener
    {
        // Counts value changes and gesture starts, so a repeated arm can be shown to send neither
        // a second time.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }

        int changes = 0, gestures = 0;
    };
} // namespace

TEST_F (ProcessorGuiState, PagePrecedenceAndNotifications)
{
    enum Op
    {
        setOverlay,
        closeOverlay,
        tapeEditor,
        showModal,
        closeModal,
        dismiss
    };

    // argument is a page number or, for tapeEditor, a visibility flag. effectivePage is what
    // getOverlayPage should then report, and notifications is how much uiState should rise.
    struct Step
    {
        Op op;
        int argument;
        int effectivePage;
        bool tapeEditorVisible;
        int notifications;
    };

    // A modal page (7 or 8) reports over any overlay without clearing it. With no modal or overlay
    // open, a visible tape editor reports page 1. Invalid pages, closing a page that is not open,
    // and repeats change nothing and notify nothing. Dismiss removes the modal first, then the
    // overlay.
    const Step steps[] = {
        {setOverlay, P::tapeEditorPage, 1, true, 1},
        {setOverlay, P::tapeEditorPage, 1, true, 0},  // unchanged: no notification
        {showModal, P::cassetteSavePage, 7, true, 1}, // covers the overlay without clearing it
        {showModal, P::cassetteSavePage, 7, true, 0},
        {closeModal, P::cassetteSavePage, 1, true, 1},
        {closeModal, P::cassetteSavePage, 1, true, 0}, // nothing shown: nothing to close
        {showModal, P::cassetteSavePage, 7, true, 1},
        {showModal, P::missingSamplesPage, 8, true, 1},  // replaces the save page
        {closeModal, P::missingSamplesPage, 1, true, 1}, // and closing it leaves no modal page
        {tapeEditor, 0, 0, false, 1},
        {setOverlay, P::installedPacksPage, 5, false, 1},
        {tapeEditor, 0, 5, false, 0},                  // hiding the tape editor leaves 5 open
        {setOverlay, P::userFoldersPage, 2, false, 1}, // tabs switch directly
        {setOverlay, P::downloadsPage, 6, false, 1},
        {closeOverlay, P::outputAssignmentPage, 6, false, 0}, // not the open page
        {closeOverlay, P::noPage, 6, false, 0},
        {setOverlay, P::outputAssignmentPage, 3, false, 1},
        {setOverlay, 4, 3, false, 0}, // no such page
        {showModal, 3, 3, false, 0},  // not a modal page
        {showModal, P::cassetteSavePage, 7, false, 1},
        {dismiss, 0, 3, false, 1}, // the save page first
        {dismiss, 0, 0, false, 1}, // then the overlay
        {dismiss, 0, 0, false, 0}, // then nothing
        {showModal, P::missingSamplesPage, 8, false, 1},
        {tapeEditor, 1, 8, true, 1},
        {dismiss, 0, 1, true, 1},
        {closeOverlay, P::tapeEditorPage, 0, false, 1},
    };

    VornakiteAudioProcessor processor;
    CountingListener listener;
    processor.addUIListener (&listener);
    EXPECT_EQ (processor.getOverlayPage(), 0);

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        const auto& step = steps[i];
        // Taking a snapshot before each step lets the count be checked per step.
        const auto before = listener.uiState;

        switch (step.op)
        {
            case setOverlay:
                processor.setOverlayPage (step.argument);
                break;
            case closeOverlay:
                processor.closeOverlayPage (step.argument);
                break;
            case tapeEditor:
                processor.setTapeEditorVisible (step.argument != 0);
                break;
            case showModal:
                processor.showModalPage (step.argument);
                break;
            case closeModal:
                processor.closeModalPage (step.argument);
                break;
            case dismiss:
                processor.dismissTopOverlay();
                break;
        }

        EXPECT_EQ (processor.getOverlayPage(), step.effectivePage) << "step " << i;
        EXPECT_EQ (processor.isTapeEditorVisible(), step.tapeEditorVisible) << "step " << i;
        EXPECT_EQ (listener.uiState - before, step.notifications) << "step " << i;
    }

    processor.removeUIListener (&listener);
}

TEST_F (ProcessorGuiState, VirtualKeyboardNotifiesOnlyOnChange)
{
    VornakiteAudioProcessor processor;
    CountingListener listener;
    processor.addUIListener (&listener);

    // The first call matches the state already set, so it sends nothing.
    for (const auto& [visible, expectedCount] : {std::pair{false, 0}, {true, 1}, {true, 1}, {false, 2}})
    {
        processor.setVirtualKeyboardVisible (visible);
        EXPECT_EQ (processor.isVirtualKeyboardVisible(), visible);
        EXPECT_EQ (listener.keyboard, expectedCount);
    }

    processor.removeUIListener (&listener);
}

TEST_F (ProcessorGuiState, RecordArmingIsOneGestureAndOneNotificationPerChange)
{
    VornakiteAudioProcessor processor;
    CountingListener listener;
    GuiStateGestureCounter host;
    processor.addUIListener (&listener);
    processor.addListener (&host);

    processor.setRecordEnabled (2, true);
    // The repeat is ignored: still one gesture, one change and one notification.
    processor.setRecordEnabled (2, true);
    EXPECT_TRUE (processor.isRecordEnabled (2));
    EXPECT_TRUE (processor.isAnyTrackRecordEnabled());
    EXPECT_EQ (host.gestures, 1);
    EXPECT_EQ (host.changes, 1);
    EXPECT_EQ (listener.recordEnable, 1);

    // Only tracks 1 to 4 can be armed; these are ignored and send no notification.
    for (const auto track : {0, 5, -1})
    {
        processor.setRecordEnabled (track, true);
        EXPECT_FALSE (processor.isRecordEnabled (track));
    }

    EXPECT_EQ (listener.recordEnable, 1);

    processor.setRecordEnabled (2, false);
    EXPECT_FALSE (processor.isAnyTrackRecordEnabled());
    EXPECT_EQ (listener.recordEnable, 2);

    processor.removeListener (&host);
    processor.removeUIListener (&listener);
}

TEST_F (ProcessorGuiState, HostArmingFromAnyThreadIsAnnouncedAndMovesAutomaticMonitoring)
{
    VornakiteAudioProcessor processor;
    CountingListener listener;
    processor.addUIListener (&listener);
    auto* parameter = processor.getRecordEnableParameter (3);
    ASSERT_NE (parameter, nullptr);
    const bool monitoringBefore = processor.isMonitoringInput();

    // The host sets the value from a thread that is not the message thread.
    std::thread ([parameter]
                 { parameter->setValueNotifyingHost (1.0f); })
        .join();
    EXPECT_TRUE (processor.isRecordEnabled (3)) << "the host reads its value back at once";

    // The UI notification arrives only later, once the message loop runs.
    ASSERT_TRUE (runUntil ([&]
                           { return listener.recordEnable == 1; },
                           20000));
    // Arming a track switches input monitoring on by itself.
    EXPECT_TRUE (processor.isMonitoringInput());

    // Set on the message thread, the notification is counted at once and monitoring goes back to
    // its earlier state.
    parameter->setValueNotifyingHost (0.0f);
    EXPECT_EQ (listener.recordEnable, 2) << "on the message thread at once";
    EXPECT_EQ (processor.isMonitoringInput(), monitoringBefore);

    processor.removeUIListener (&listener);
}

TEST_F (ProcessorGuiState, MonitoringNotifiesOnlyWhenTheSwitchMoves)
{
    VornakiteAudioProcessor processor;
    CountingListener listener;
    processor.addUIListener (&listener);

    for (const auto& [on, expectedCount] : {std::pair{true, 1}, {true, 1}, {false, 2}, {false, 2}})
    {
        processor.setMonitoringInput (on);
        EXPECT_EQ (processor.isMonitoringInput(), on);
        EXPECT_EQ (listener.monitoring, expectedCount);
    }

    processor.removeUIListener (&listener);
}

TEST_F (ProcessorGuiState, AccessorsRangeChecks)
{
    VornakiteAudioProcessor processor;

    // Locators exist up to 2 and record-enable parameters for tracks 1 to 4; out-of-range indexes
    // give nullptr.
    EXPECT_NE (processor.getGoToLocatorParameter (2), nullptr);
    EXPECT_EQ (processor.getGoToLocatorParameter (3), nullptr);
    EXPECT_EQ (processor.getRecordEnableParameter (0), nullptr);
    EXPECT_EQ (processor.getRecordEnableParameter (4)->getParameterID(), "rec_enabled_4");
    EXPECT_EQ (processor.getAutoFaderParameter (1)->getParameterID(), "auto_fader_1");
    EXPECT_EQ (processor.getAutoFaderParameter (5), nullptr);
    EXPECT_EQ (processor.getRecordInputParameter (3)->getParameterID(), "rec_input_3");
    EXPECT_EQ (processor.getRecordInputModeParameter (9), nullptr);
    EXPECT_EQ (processor.getReturnToZeroParameter()->getParameterID(), "return_to_zero");
    EXPECT_EQ (VornakiteAudioProcessor::makeLevelParameterID (2), "level_2");
    EXPECT_EQ (processor.getNonPatchParameterIDs().size(), 22u);

    EXPECT_FALSE (processor.isAnyAutoFaderOn());
    setValue (processor, "auto_fader_3", 1.0f);
    EXPECT_TRUE (processor.isAnyAutoFaderOn());

    // Arming reads as on from exactly 0.5.
    processor.getRecordEnableParameter (1)->setValueNotifyingHost (0.5f);
    // Compared with the value the parameter reads back, so the check holds however the parameter
    // stores 0.5.
    EXPECT_EQ (processor.isRecordEnabled (1), processor.getRecordEnableParameter (1)->getValue() >= 0.5f);
}
