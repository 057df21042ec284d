#include "TapeEditorTestSupport.h"

using namespace tape_editor_testing;

namespace
{
    using TapeEditorPageTimers = TapeEditorFixture;
} // namespace

TEST_F (TapeEditorPageTimers, PlayHeadAndLocatorKeysPollOnlyWhileThePageIsShown)
{
    openEditor();
    auto& playHead = editor->getTimeLine().getPlayHead();
    auto& locators = editor->getLocatorDisplay();

    // Added hidden, as the main area adds its pages.
    juce::Component area;
    area.addChildComponent (*editor);
    EXPECT_FALSE (playHead.isTimerRunning());
    EXPECT_FALSE (locators.isFollowingParameters());

    // A key's state changed while hidden shows as soon as the page does.
    processor.getGoToLocatorParameter (1)->setValueNotifyingHost (1.0f);
    editor->setVisible (true);
    EXPECT_TRUE (playHead.isTimerRunning());
    EXPECT_TRUE (locators.isFollowingParameters());
    EXPECT_TRUE (locators.getButton (2).getToggleState());

    editor->setVisible (false);
    EXPECT_FALSE (playHead.isTimerRunning());
    EXPECT_FALSE (locators.isFollowingParameters());
    area.removeChildComponent (editor.get());
}
