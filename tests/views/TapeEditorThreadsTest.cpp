#include "TapeEditorTestSupport.h"

#include <thread>

using namespace tape_editor_testing;

namespace
{
    using TapeEditorThreads = TapeEditorFixture;
} // namespace

TEST_F (TapeEditorThreads, TapeLengthChangesFromAWorkerGiveOneDeferredUpdate)
{
    loopOf (30.0f);
    openEditor();
    auto& pane = editor->getTimeLine();
    flushMessages();
    const int before = pane.getTapeLengthUpdateCount();

    std::thread worker ([this]
                        {
                            auto* p = tree().getParameter ("tape_length");

                            for (int i = 0; i < 50; ++i)
                                p->setValueNotifyingHost (p->convertTo0to1 (40.0f + (float) i)); });
    worker.join();

    EXPECT_EQ (pane.getTapeLengthUpdateCount(), before); // nothing ran on the worker
    ASSERT_TRUE (pumpUntil ([&]
                            { return pane.getTapeLengthUpdateCount() > before; }));
    flushMessages();
    EXPECT_EQ (pane.getTapeLengthUpdateCount(), before + 1);
    EXPECT_FLOAT_EQ (pane.getCachedTapeLength(), processor.getTransport().getTapeLength());

    // The editor took the longer tape into its timeline on the message thread.
    ASSERT_TRUE (pumpUntil ([&]
                            { return editor->getTimelineLength() >= 89.0f; }));
}

TEST_F (TapeEditorThreads, EditorDestroyedWithCallsPendingIsClean)
{
    loopOf (30.0f);
    openEditor();

    // Host-thread notifications and the posted zooms, then the editor goes.
    std::thread host ([this]
                      {
                          VornakiteAudioProcessor::UIListener& pane = editor->getTimeLine();
                          pane.effectiveTapeLengthChanged();
                          pane.tapeLengthModeChanged();
                          auto* p = tree().getParameter ("tape_length");
                          p->setValueNotifyingHost (p->convertTo0to1 (500.0f)); });
    host.join();
    editor->patchChanged();
    editor->tapeLengthSetFromContent();
    editor->getLoopButton().triggerClick();
    editor->getTimeLine().getLocatorWidget (0).parameterValueChanged (0, 0.5f);
    editor.reset();

    flushMessages();
    testing_support::runMessageLoop (100); // any timer or call left over runs against nothing
}

TEST_F (TapeEditorThreads, ClicksReachThePageAboveTheDeckOnly)
{
    openEditor();
    EXPECT_EQ (editor->getWidth(), 950);
    EXPECT_EQ (editor->getHeight(), 443);
    EXPECT_EQ (editor->getViewport().getBounds(), juce::Rectangle<int> (163, 59, 752, 314));

    EXPECT_TRUE (editor->hitTest (500, 404));
    EXPECT_FALSE (editor->hitTest (500, 405));

    // Through the component tree as the main area asks it.
    editor->setVisible (true);
    EXPECT_NE (editor->getComponentAt (500, 404), nullptr);
    EXPECT_EQ (editor->getComponentAt (500, 405), nullptr);
}

TEST_F (TapeEditorThreads, LocatorKeysSendTheTapeOnlyWhenPressed)
{
    set ("locator_pos_2", 12.5f);
    openEditor();
    auto& display = editor->getLocatorDisplay();
    EXPECT_EQ (display.getButton (0).getButtonText(), "RTZ");

    auto& l2 = display.getButton (2);
    l2.setBounds (0, 0, 20, 20);
    juce::Component& key = l2; // the handlers are protected in Button
    key.mouseDown (eventOn (l2, 5.0f, 5.0f));
    key.mouseUp (eventOn (l2, 5.0f, 5.0f));
    render();
    EXPECT_NEAR (processor.getTransport().getPosition(), 12.5f, 0.01f);

    // Automation of the go-to-locator parameter, on the host's thread, lights
    // the key once the message thread looks.
    std::thread host ([this]
                      { processor.getGoToLocatorParameter (1)->setValueNotifyingHost (1.0f); });
    host.join();
    ASSERT_TRUE (pumpUntil ([&]
                            { return l2.getToggleState(); }));
    processor.getGoToLocatorParameter (1)->setValueNotifyingHost (0.0f);
    ASSERT_TRUE (pumpUntil ([&]
                            { return !l2.getToggleState(); }));
}
