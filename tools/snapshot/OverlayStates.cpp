// Snapshot states of the output page, the on-screen keyboard and the value display.

#include "OverlayStates.h"

#include "editor/VornakiteAudioProcessorEditor.h"
#include "views/AssignOutputsComponent.h"
#include "views/VirtualKeyboard.h"
#include "widgets/EditorHelpers.h"
#include "widgets/HMKnob.h"

namespace
{
    // Builds the overlay snapshot states: each maker sets processor state, opens the editor, then
    // looks up a widget by component name and drives it directly. findDescendant walks depth first
    // and returns the first child whose name matches and whose type casts. A child with the
    // matching name but the wrong type is skipped, but its subtree is still searched. pressAt
    // builds a left-button event at a point in the target component's own coordinates, with that
    // component as both event and originator.
    template <typename Type>
    Type* findDescendant (juce::Component& root, const juce::String& name)
    {
        for (auto* child : root.getChildren())
        {
            if (child->getName() == name)
                if (auto* found = dynamic_cast<Type*> (child))
                    return found;

            if (auto* found = findDescendant<Type> (*child, name))
                return found;
        }

        return nullptr;
    }

    juce::MouseEvent pressAt (juce::Component& c, juce::Point<float> position)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                                 juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                                 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, position, now, 1, false);
    }
} // namespace

std::unique_ptr<juce::Component> makeOutputsState (SnapshotContext& context)
{
    auto& processor = context.processor;

    // A host that offers the main pair and the first two track pairs only.
    auto layout = processor.getBusesLayout();
    // Output buses from index 3 upward are disabled, and indices 0 to 2 stay as they were: with
    // nine output buses, for example, three remain.
    for (int i = 3; i < layout.outputBuses.size(); ++i)
        layout.outputBuses.getReference (i) = juce::AudioChannelSet::disabled();
    processor.setBusesLayout (layout);

    processor.setOverlayPage (3);
    auto editor = openEditor (context);

    if (auto* page = findDescendant<AssignOutputsComponent> (*editor, "AssignOutputsComponent"))
    {
        // The page's display clock always returns the context's fixed millisecond value, so
        // anything it derives from the clock draws the same on every run.
        page->getDisplayLookAndFeel().millisecondClock = [ms = context.clockMilliseconds]
        { return ms; };
        // These assignments set up the state whose row 1 conflict button is pressed next. Only
        // mouseDown is sent, never mouseUp, so the press stays held in the picture.
        page->setOutputAssignment (1, {0, 1}, false);
        page->setOutputAssignment (5, {0, 3}, false);
        page->setOutputAssignment (6, {2, 0}, false);
        juce::Component& mark = page->getRow (1).conflictButton;
        mark.mouseDown (pressAt (mark, {5.0f, 5.0f}));

        // The stripes take up their indeterminate value at the bars' first tick.
        const auto until = juce::Time::getMillisecondCounter() + 150;
        context.pumpUntil ([until]
                           { return juce::Time::getMillisecondCounter() >= until; },
                           1000);
    }

    return editor;
}

std::unique_ptr<juce::Component> makeKeyboardState (SnapshotContext& context)
{
    context.processor.setVirtualKeyboardVisible (true);
    auto editor = openEditor (context);

    if (auto* keyboard = findDescendant<VirtualKeyboard> (*editor, "VirtualKeyboard"))
    {
        // The keyboard width is split into 22 white-key widths. For a 660 px keyboard each width
        // is 30 px, so source 0 presses at x = 225 near the bottom edge and source 1 at x = 270,
        // 10 px from the top. Two sources keep both keys down together.
        const float white = (float) keyboard->getWidth() / 22.0f;
        keyboard->pressSource (0, {white * 7.5f, (float) keyboard->getHeight() - 10.0f}); // C4
        keyboard->pressSource (1, {white * 9.0f, 10.0f});                                 // D#4
    }

    return editor;
}

std::unique_ptr<juce::Component> makeValueDisplayState (SnapshotContext& context)
{
    auto editor = openEditor (context);

    // A knob that is not found by name is skipped; each knob that is found gets its own value
    // bubble showing its current text.
    for (const auto* name : {"tapeSpeedKnob", "delay_feedback"})
        if (auto* knob = findDescendant<HMKnob> (*editor, name))
            showValueHud (*knob, knob->getValueText());

    return editor;
}
