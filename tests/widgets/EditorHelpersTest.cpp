/*
 * Tests small editor helpers: byte sizes as text, an alert raised from a widget inside a scaled
 * content wrapper, value display requests that depend on the tooltip preference, and the
 * overridable modifier-key and mouse-movement seams. Tests that change a global preference put it
 * back before asserting.
 */
#include "editor/EditorTestSupport.h"

#include "widgets/ContentWrapper.h"
#include "widgets/PopupLookAndFeel.h"
#include "widgets/ValueHudHost.h"

using namespace editor_testing;

TEST (EditorHelpers, FormatByteSize)
{
    // The cases pin the unit steps: 1000 bytes is already 1.0 KB, and 999999 stays 1000.0 KB
    // instead of becoming MB, so units step by 1000 and one decimal is kept.
    const std::pair<juce::int64, const char*> cases[] = {
        {0, "0 B"},
        {999, "999 B"},
        {1000, "1.0 KB"},
        {999999, "1000.0 KB"},
        {1234567, "1.2 MB"},
        {5000000000LL, "5.0 GB"},
    };

    for (const auto& [bytes, text] : cases)
        EXPECT_EQ (formatByteSize (bytes), juce::String (text)) << bytes;
}

TEST (EditorHelpers, AlertAtScaleOneAndAHalfIsTheWrappersChild)
{
    EditorDefaultLookAndFeel::Scope fonts;
    PopupLookAndFeel lookAndFeel;

    juce::Component editor;
    ContentWrapper wrapper;
    juce::Component panel, widget;

    editor.setSize (1425, 1019);
    editor.addAndMakeVisible (wrapper);
    wrapper.setLookAndFeel (&lookAndFeel);
    // 950 x 679 scaled by 1.5 fills the 1425 x 1019 editor, so the alert must be laid out in the
    // wrapper's unscaled coordinates.
    wrapper.setSize (950, 679);
    wrapper.setTransform (juce::AffineTransform::scale (1.5f));
    wrapper.addAndMakeVisible (panel);
    panel.setBounds (0, 29, 950, 650);
    panel.addAndMakeVisible (widget);
    widget.setBounds (10, 10, 20, 20);

    showAlert ("Invalid Cassette file", "It can not be opened.", &widget);

    juce::AlertWindow* alert = nullptr;
    // Only the wrapper's direct children are searched, so this passes only if the alert is placed
    // inside the wrapper and not on the desktop.
    for (auto* child : wrapper.getChildren())
        if (auto* a = dynamic_cast<juce::AlertWindow*> (child))
            alert = a;

    ASSERT_NE (alert, nullptr);
    EXPECT_FALSE (alert->isOnDesktop());
    EXPECT_TRUE (wrapper.getLocalBounds().contains (alert->getBounds()));
    // Drawn through the wrapper's transform: 1.5 times its own size on screen.
    const auto onEditor = editor.getLocalArea (alert, alert->getLocalBounds());
    EXPECT_NEAR (onEditor.getWidth(), alert->getWidth() * 1.5, 1.0);

    alert->exitModalState (0);
    // The alert goes away asynchronously; the panel is then the only child left.
    EXPECT_TRUE (pumpUntil ([&]
                            { return wrapper.getNumChildComponents() == 1; }));
    wrapper.setLookAndFeel (nullptr);
}

namespace
{
    // Logs each value display call as text; the source sits two levels below it, so the helpers
    // must reach it through the parent chain.
    struct RecordingHost : ContentWrapper, ValueHudHost
    {
        void showValue (juce::Component&, const juce::String& text) override { events.add ("show " + text); }
        void updateValue (juce::Component&, const juce::String& text) override { events.add ("update " + text); }
        void hideValue (juce::Component&) override { events.add ("hide"); }
        juce::StringArray events;
    };
} // namespace

TEST (EditorHelpers, ValueDisplayFollowsTheTooltipPreference)
{
    RecordingHost host;
    juce::Component inner, source;
    host.addChildComponent (inner);
    inner.addChildComponent (source);

    auto preferences = Preferences::getInstance();
    const bool before = preferences->areTooltipsEnabled();

    preferences->setTooltipsEnabled (true);
    showValueHud (source, "Level: 0 dB");
    updateValueHud (source, "Level: 1 dB");
    hideValueHud (source);

    // With tooltips off, show and update are dropped but hide still arrives, which is why the
    // expected list ends with two hide entries.
    preferences->setTooltipsEnabled (false);
    showValueHud (source, "Level: 2 dB");
    updateValueHud (source, "Level: 3 dB");
    hideValueHud (source);

    // Restored before the check so a failure cannot leave tooltips changed for later tests.
    preferences->setTooltipsEnabled (before);

    EXPECT_EQ (host.events, juce::StringArray ({"show Level: 0 dB", "update Level: 1 dB", "hide", "hide"}));
}

TEST (EditorHelpers, ModifierKeysAndPointerSeams)
{
    {
        ScopedModifierKeysOverride keys (juce::ModifierKeys::shiftModifier);
        EXPECT_TRUE (getCurrentModifierKeys().isShiftDown());
        keys.set (juce::ModifierKeys::ctrlModifier);
        EXPECT_TRUE (getCurrentModifierKeys().isCtrlDown());
    }
    {
        ScopedUnboundedMouseMovementOverride off (false);
        EXPECT_FALSE (canUseUnboundedMouseMovement());
    }
    EXPECT_TRUE (canUseUnboundedMouseMovement()); // the test runner is no Apple host
}
